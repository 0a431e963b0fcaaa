// Times user actions of the tool window against the TDS test server and compares each with the same
// work issued directly through the ODBC API in a minimal loop on the same server.
//
// On loopback:
//  (a) the login with the first listing of 10,000 account sets (until both grids are filled);
//  (b) hide all over 1,000 account sets, against one-row pairs (a transaction each).
// With a 5 ms round trip (the server waits that long before every answer):
//  (c) the login with the first listing of 10,000;
//  (d) hide all over 1,000 and (e) restore all back, each against the floor (one begin, one
//      DELETE ... OUTPUT INTO per chunk, one commit, both listings) and against one-row pairs.
// With a 50 ms round trip, as over a VPN (the server waits that long before every answer and once
// at each connection, for the TCP handshake), each user action against its floor: the fewest round
// trips it can take, times 50 ms, plus the same action's own time with no latency at all:
//  (f) login with the first listing of 1,000 and (g) of 10,000: TCP, pre-login, login, one batch;
//  (h) hide one and (i) restore one of 1,000: one request;
//  (j) hide all and (k) restore all of 1,000: one request a chunk of catalogue::kMoveChunk sets.
// Prints medians of several repetitions (one-row pairs at 5 ms once: they take tens of seconds), the
// ratios and the requests each way sent.

#include "gui/windows/AccountSetWindow.h"

#include "core/catalogue/CatalogueMove.h"
#include "core/catalogue/CatalogueStatements.h"

#include "core/database/ConnectionString.h"
#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/grid/AccountGrid.h"
#include "gui/messagebox/MessageBox.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A control of the window by the name its form file gives it; the window has every one asked for.
template <class T> T* Control(const QObject& Fm, const char* Name) {
    T* Found = Fm.findChild<T*>(QString::fromLatin1(Name));
    if (!Found)
        throw std::runtime_error(std::string("no control ") + Name);
    return Found;
}

constexpr int LoginRows = 10000;
constexpr int HideRows = 1000;
constexpr int Repetitions = 5;
constexpr int LatencyRepetitions = 3;
const char* const Password = "bench";

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Empties both tables and lists `Rows` account sets in ztdb.
void FillCatalogue(tds_test_server::Server& Server, int Rows) {
    Server.run("DELETE FROM ztdb");
    Server.run("DELETE FROM ztdbbk");
    constexpr int Chunk = 500;
    for (int First = 1; First <= Rows; First += Chunk) {
        std::string Sql = "INSERT INTO ztdb (ztname, dbname) VALUES ";
        for (int i = First; i < First + Chunk && i <= Rows; ++i) {
            if (i != First)
                Sql += ", ";
            Sql += "('" + QStringLiteral("演示帐套%1").arg(i, 6, 10, QLatin1Char('0')).toStdString() +
                   "', 'AIS" + std::to_string(100000 + i) + "')";
        }
        Server.run(Sql);
    }
}

// The plainest client of the same driver: one environment, one connection, one statement at a time,
// text read and bound as UTF-8, every error an exception.
class RawOdbc {
public:
    explicit RawOdbc(const QString& ConnectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
        SQLSetConnectAttr(Dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        const QByteArray Utf8 = ConnectionString.toUtf8();
        if (!SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)Utf8.constData(), SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT)))
            Fail(SQL_HANDLE_DBC, Dbc);
    }
    ~RawOdbc() {
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    RawOdbc(const RawOdbc&) = delete;
    RawOdbc& operator=(const RawOdbc&) = delete;

    using Rows = std::vector<std::pair<QString, QString>>;
    // Runs a request with its parameters; the first two columns of every row of every result.
    Rows Exec(const QString& Sql, const std::vector<QString>& Params = {}) {
        SQLHSTMT Stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt);
        std::vector<QByteArray> Values;
        std::vector<SQLLEN> Lengths(Params.size());
        for (const QString& P : Params)
            Values.push_back(P.toUtf8());
        for (std::size_t i = 0; i < Values.size(); ++i) {
            Lengths[i] = Values[i].size();
            SQLBindParameter(Stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             std::max<SQLULEN>(Values[i].size(), 1), 0, Values[i].data(), Lengths[i],
                             &Lengths[i]);
        }
        const QByteArray Text = Sql.toUtf8();
        Rows Out;
        SQLRETURN Rc = SQLExecDirect(Stmt, (SQLCHAR*)Text.constData(), SQL_NTS);
        while (Rc != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(Rc))
                Fail(SQL_HANDLE_STMT, Stmt);
            SQLSMALLINT Columns = 0;
            SQLNumResultCols(Stmt, &Columns);
            while (Columns >= 2 && SQL_SUCCEEDED(SQLFetch(Stmt))) {
                char A[256], B[256];
                SQLLEN La = 0, Lb = 0;
                SQLGetData(Stmt, 1, SQL_C_CHAR, A, sizeof A, &La);
                SQLGetData(Stmt, 2, SQL_C_CHAR, B, sizeof B, &Lb);
                Out.emplace_back(QString::fromUtf8(A), QString::fromUtf8(B));
            }
            Rc = SQLMoreResults(Stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        return Out;
    }

private:
    [[noreturn]] static void Fail(SQLSMALLINT Type, SQLHANDLE Handle) {
        SQLCHAR State[6] = {}, Text[512] = {};
        SQLINTEGER Native = 0;
        SQLSMALLINT Length = 0;
        SQLGetDiagRec(Type, Handle, 1, State, &Native, Text, sizeof Text, &Length);
        throw std::runtime_error(std::string(reinterpret_cast<char*>(State)) + " " +
                                 reinterpret_cast<char*>(Text));
    }
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

class Bench {
public:
    explicit Bench(std::chrono::milliseconds Latency = {}) {
        tds_test_server::Options Options;
        Options.password = Password;
        Options.latency = Latency;
        Server = std::make_unique<tds_test_server::Server>(Options);
        Server->start();
        Server->run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        Server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                    "ztname varchar(50) NULL)");
        ServerName = QStringLiteral("127.0.0.1,%1").arg(Server->port());
        OdbcString = database::odbc::connectionString({ServerName, "sa", Password});
    }

    // A logged-in window; the time of the login (until both grids are filled) in milliseconds.
    std::unique_ptr<AccountSetWindow> WindowLogin(double& Ms) {
        auto Fm = std::make_unique<AccountSetWindow>(store::LocalStore(Dir.path()), QString());
        Fm->show();
        Control<QComboBox>(*Fm, "familyComboBox")->setCurrentIndex(0);
        Control<QLineEdit>(*Fm, "serverEdit")->setText(ServerName);
        Control<QLineEdit>(*Fm, "userNameEdit")->setText("sa");
        Control<QLineEdit>(*Fm, "passwordEdit")->setText(Password);
        auto* loginButton = Control<QPushButton>(*Fm, "loginButton");
        QElapsedTimer Timer;
        Timer.start();
        loginButton->click();
        Ms = Timer.nsecsElapsed() / 1e6;
        if (loginButton->isEnabled() || !Recorder.calls().empty())
            throw std::runtime_error("the window did not log in");
        return Fm;
    }

    double WindowHideAll() {
        double LoginMs = 0;
        auto Fm = WindowLogin(LoginMs);
        return WindowMoveAll(*Fm, true);
    }

    // Hide all (or restore all) in a logged-in window, reload included; counts the requests it sent.
    double WindowMoveAll(AccountSetWindow& Fm, bool Hide) {
        Server->clearStatementLog();
        QElapsedTimer Timer;
        Timer.start();
        Control<QToolButton>(Fm, Hide ? "hideAllButton" : "restoreAllButton")->click();
        const double Ms = Timer.nsecsElapsed() / 1e6;
        Requests = Server->statementLog().size();
        AccountGrid* Emptied = Control<AccountGrid>(Fm, Hide ? "currentSetsGrid" : "hiddenSetsGrid");
        AccountGrid* Filled = Control<AccountGrid>(Fm, Hide ? "hiddenSetsGrid" : "currentSetsGrid");
        if (!Emptied->cell(0, 1).isEmpty() || Filled->cell(0, HideRows).isEmpty() ||
            !Recorder.calls().empty())
            throw std::runtime_error("the window did not move every account set");
        return Ms;
    }

    // Hide one (or restore one) of the first row in a logged-in window, reload included.
    double WindowMoveOne(AccountSetWindow& Fm, bool Hide) {
        AccountGrid* From = Control<AccountGrid>(Fm, Hide ? "currentSetsGrid" : "hiddenSetsGrid");
        const int Before = From->rowCount();
        From->setRow(1);
        QElapsedTimer Timer;
        Timer.start();
        Control<QToolButton>(Fm, Hide ? "hideOneButton" : "restoreOneButton")->click();
        const double Ms = Timer.nsecsElapsed() / 1e6;
        if (!Recorder.calls().empty() || (Before > 18 && From->rowCount() != Before - 1))
            throw std::runtime_error("the window did not move the account set");
        return Ms;
    }

    // Requests the server received since the last call, pre-login and login included.
    int NewRequests() {
        const std::uint64_t Now = Server->requestCount();
        const int Since = int(Now - Counted);
        Counted = Now;
        return Since;
    }

    // The fewest requests that move the listed rows: one begin, one DELETE ... OUTPUT INTO per chunk
    // with bound values, one commit, then both listings.
    double DirectFloorMove(const char* From, const char* To) {
        catalogue::FamilyTables Tables;
        catalogue::selectFamilyTables(0, Tables);
        return DirectMove(From, [&](RawOdbc& Db, const Listed& Shown) {
            Db.Exec("BEGIN TRANSACTION");
            for (std::size_t First = 0; First < Shown.size(); First += catalogue::kMoveChunk) {
                const std::size_t Count = std::min(catalogue::kMoveChunk, Shown.size() - First);
                std::vector<QString> Values;
                for (std::size_t i = First; i < First + Count; ++i) {
                    Values.push_back(Shown[i].first);
                    Values.push_back(Shown[i].second);
                }
                Db.Exec(catalogue::moveStatement(Tables, From, To, int(Count)), Values);
            }
            Db.Exec("COMMIT TRANSACTION");
        });
    }

    // Per row a transaction with the delete and the insert, then both listings.
    double DirectPairsMove(const char* From, const char* To) {
        return DirectMove(From, [&](RawOdbc& Db, const Listed& Shown) {
            const QString Delete = QStringLiteral("delete from %1 where ztname=? and dbname=?").arg(From);
            const QString Insert = QStringLiteral("insert into %1 (ztname, dbname) values (?, ?)").arg(To);
            for (const auto& [Name, DbName] : Shown) {
                Db.Exec("BEGIN TRANSACTION");
                Db.Exec(Delete, {Name, DbName});
                Db.Exec(Insert, {Name, DbName});
                Db.Exec("COMMIT TRANSACTION");
            }
        });
    }

    using Listed = RawOdbc::Rows;

    // Times `Moves` over the rows of `From`, then both listings, on a connection of its own; counts
    // the requests sent.
    template <typename Moves> double DirectMove(const char* From, Moves&& Moves_) {
        RawOdbc Db(OdbcString);
        const Listed Shown = Db.Exec(QStringLiteral("select ztname, dbname from %1").arg(From));
        Server->clearStatementLog();
        QElapsedTimer Timer;
        Timer.start();
        Moves_(Db, Shown);
        Names = Db.Exec("select * from ztdb");
        const Listed Hidden = Db.Exec("select * from ztdbbk");
        Names.insert(Names.end(), Hidden.begin(), Hidden.end());
        const double Ms = Timer.nsecsElapsed() / 1e6;
        Requests = Server->statementLog().size();
        return Ms;
    }

    std::size_t Requests = 0;

    // The same statements straight through the ODBC API: connect, the two existence queries, both
    // listings.
    double DirectLogin() {
        QElapsedTimer Timer;
        Timer.start();
        RawOdbc Db(OdbcString);
        for (const char* Table : {"ztdb", "ztdbbk"})
            Db.Exec(QStringLiteral("select * from sysobjects where type='U' and name='%1'").arg(Table));
        Names = Db.Exec("select * from ztdb");
        Db.Exec("select * from ztdbbk");
        return Timer.nsecsElapsed() / 1e6;
    }

    double DirectHideAll() {
        const double Ms = DirectPairsMove("ztdb", "ztdbbk");
        if (Names.size() != std::size_t(HideRows))
            throw std::runtime_error("the direct hide all did not move every account set");
        return Ms;
    }

    std::unique_ptr<tds_test_server::Server> Server;
    QTemporaryDir Dir;
    MessageBoxRecorder Recorder;

private:
    QString ServerName;
    QString OdbcString;
    Listed Names;
    std::uint64_t Counted = 0;
};

// The user actions of the round-trip comparison, as medians, with the requests each took.
struct Actions {
    static constexpr int Count = 6;
    static constexpr const char* Names[Count] = {"(f) login + first listing of 1,000",
                                                 "(g) login + first listing of 10,000",
                                                 "(h) hide one of 1,000",
                                                 "(i) restore one of 1,000",
                                                 "(j) hide all of 1,000",
                                                 "(k) restore all of 1,000"};
    // TCP, pre-login, login and one batch; one request; one request a chunk.
    static int Floor(int Action) {
        const int Chunks = int((HideRows + catalogue::kMoveChunk - 1) / catalogue::kMoveChunk);
        return Action < 2 ? 4 : Action < 4 ? 1 : Chunks;
    }
    std::vector<double> Ms[Count];
    int Requests[Count] = {};
    double Median(int Action) const { return ::Median(Ms[Action]); }
};

Actions MeasureActions(std::chrono::milliseconds Latency, int Reps) {
    Bench B(Latency);
    Actions A;
    for (int i = 0; i < Reps; ++i) {
        for (int Rows : {HideRows, LoginRows}) {
            const int Action = Rows == HideRows ? 0 : 1;
            FillCatalogue(*B.Server, Rows);
            double Ms = 0;
            B.NewRequests();
            B.WindowLogin(Ms);
            A.Requests[Action] = B.NewRequests();
            A.Ms[Action].push_back(Ms);
        }
        FillCatalogue(*B.Server, HideRows);
        double LoginMs = 0;
        auto Fm = B.WindowLogin(LoginMs);
        const auto Step = [&](int Action, double Ms) {
            A.Ms[Action].push_back(Ms);
            A.Requests[Action] = B.NewRequests();
        };
        B.NewRequests();
        Step(2, B.WindowMoveOne(*Fm, true));
        Step(3, B.WindowMoveOne(*Fm, false));
        Step(4, B.WindowMoveAll(*Fm, true));
        Step(5, B.WindowMoveAll(*Fm, false));
    }
    return A;
}

void Report(const char* What, const std::vector<double>& Window, const std::vector<double>& Direct,
            double Target) {
    const double W = Median(Window), D = Median(Direct);
    std::printf("%-44s window %9.1f ms   raw ODBC %9.1f ms   ratio %.2f (target <= %.1f)\n", What, W, D,
                W / D, Target);
}

// The window's login with the first listing of LoginRows, and the same statements through plain ODBC
// calls, in turn.
void TimeLogins(Bench& B, int Reps, std::vector<double>& Window, std::vector<double>& Direct) {
    FillCatalogue(*B.Server, LoginRows);
    for (int i = 0; i < Reps; ++i) {
        double Ms = 0;
        B.WindowLogin(Ms);
        Window.push_back(Ms);
        Direct.push_back(B.DirectLogin());
    }
}

} // namespace

// The comparisons on loopback and with a 5 ms round trip, against plain ODBC calls.
void RunLoopbackAnd5Ms() {
    Bench B;
    std::vector<double> LoginWindow, LoginDirect, HideWindow, HideDirect;

    TimeLogins(B, Repetitions, LoginWindow, LoginDirect);
    for (int i = 0; i < Repetitions; ++i) {
        FillCatalogue(*B.Server, HideRows);
        HideWindow.push_back(B.WindowHideAll());
        FillCatalogue(*B.Server, HideRows);
        HideDirect.push_back(B.DirectHideAll());
    }
    std::printf("median of %d repetitions, TDS test server on loopback\n", Repetitions);
    Report("(a) login + first listing of 10,000", LoginWindow, LoginDirect, 1.5);
    Report("(b) hide all over 1,000", HideWindow, HideDirect, 1.3);
    B.Server.reset();

    Bench L(std::chrono::milliseconds(5));
    std::vector<double> LLoginWindow, LLoginDirect, Hide, Restore, HideFloor, RestoreFloor;
    TimeLogins(L, LatencyRepetitions, LLoginWindow, LLoginDirect);
    std::size_t HideRequests = 0, RestoreRequests = 0, FloorRequests = 0;
    for (int i = 0; i < LatencyRepetitions; ++i) {
        FillCatalogue(*L.Server, HideRows);
        double LoginMs = 0;
        auto Fm = L.WindowLogin(LoginMs);
        Hide.push_back(L.WindowMoveAll(*Fm, true));
        HideRequests = L.Requests;
        Restore.push_back(L.WindowMoveAll(*Fm, false));
        RestoreRequests = L.Requests;
        Fm.reset();
        HideFloor.push_back(L.DirectFloorMove("ztdb", "ztdbbk"));
        FloorRequests = L.Requests;
        RestoreFloor.push_back(L.DirectFloorMove("ztdbbk", "ztdb"));
    }
    FillCatalogue(*L.Server, HideRows);
    const double HidePairs = L.DirectPairsMove("ztdb", "ztdbbk");
    const std::size_t PairRequests = L.Requests;
    const double RestorePairs = L.DirectPairsMove("ztdbbk", "ztdb");

    std::printf(
        "\nmedian of %d repetitions (one-row pairs: one run), TDS test server with a 5 ms round trip\n",
        LatencyRepetitions);
    Report("(c) login + first listing of 10,000", LLoginWindow, LLoginDirect, 1.5);
    Report("(d) hide all over 1,000, against the floor", Hide, HideFloor, 1.5);
    Report("(e) restore all over 1,000, against the floor", Restore, RestoreFloor, 1.5);
    std::printf("%-44s one-row pairs %9.1f ms   window %9.1f ms   %.0fx faster (target >= 30)\n",
                "(d) hide all, against one-row pairs", HidePairs, Median(Hide), HidePairs / Median(Hide));
    std::printf("%-44s one-row pairs %9.1f ms   window %9.1f ms   %.0fx faster (target >= 30)\n",
                "(e) restore all, against one-row pairs", RestorePairs, Median(Restore),
                RestorePairs / Median(Restore));
    std::printf("requests: hide all %zu, restore all %zu, floor %zu, one-row pairs %zu\n", HideRequests,
                RestoreRequests, FloorRequests, PairRequests);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    gui::setErrorReport([](const QString& Text) { std::fprintf(stderr, "error: %s\n", qPrintable(Text)); });
    // "--round-trip" runs only the comparison at 50 ms.
    const bool RoundTripOnly = argc > 1 && std::string(argv[1]) == "--round-trip";
    try {
        if (!RoundTripOnly)
            RunLoopbackAnd5Ms();

        // Each action with no latency gives its own time; at 50 ms it is compared with that plus the
        // round trips it cannot do without.
        constexpr int RoundTripMs = 50;
        const Actions Own = MeasureActions(std::chrono::milliseconds(0), Repetitions);
        const Actions Far = MeasureActions(std::chrono::milliseconds(RoundTripMs), Repetitions);
        std::printf(
            "\nmedian of %d repetitions, TDS test server with a %d ms round trip; floor = round trips x "
            "%d ms + the action's own time with no latency\n",
            Repetitions, RoundTripMs, RoundTripMs);
        for (int a = 0; a < Actions::Count; ++a) {
            const double Floor = Actions::Floor(a) * RoundTripMs + Own.Median(a);
            std::printf("%-38s window %8.1f ms   floor %d round trips + %6.1f ms = %8.1f ms   ratio %.2f "
                        "(target <= %s)   requests %d\n",
                        Actions::Names[a], Far.Median(a), Actions::Floor(a), Own.Median(a), Floor,
                        Far.Median(a) / Floor, a < 4 ? "1.25" : "-", Far.Requests[a]);
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_login: %s\n", E.what());
        return 1;
    }
    return 0;
}
