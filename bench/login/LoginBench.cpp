// Times user actions of the tool window against the TDS test server and compares each with the same
// work issued directly through Qt SQL in a minimal loop on the same server.
//
// On loopback:
//  (a) the login with the first listing of 10,000 account sets (until both grids are filled);
//  (b) hide all over 1,000 account sets, against one-row pairs (a transaction each).
// With a 5 ms round trip (the server waits that long before every answer):
//  (c) the login with the first listing of 10,000;
//  (d) hide all over 1,000 and (e) restore all back, each against the floor (one begin, one
//      DELETE ... OUTPUT INTO per chunk, one commit, both listings) and against one-row pairs.
// Prints medians of several repetitions (one-row pairs at 5 ms once: they take tens of seconds), the
// ratios and the requests each way sent.

#include "forms/LoginServer/LoginServer.h"

#include "catalogue/CatalogueMove.h"
#include "catalogue/CatalogueStatements.h"

#include "common/t_comm.h"
#include "controls/New_grid.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/ConnectionString.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
        OdbcString =
            platform::odbc::fromOleDb(platform::oledb::loginConnectionString(Password, "sa", ServerName));
    }

    // A logged-in window; the time of the login (until both grids are filled) in milliseconds.
    std::unique_ptr<TLoginServerFm> WindowLogin(double& Ms) {
        AppDir = Dir.path();
        auto Fm = std::make_unique<TLoginServerFm>();
        Fm->show();
        Fm->ComboBox1->setCurrentIndex(0);
        Fm->Edit2->setText(ServerName);
        Fm->UserName_Edit->setText("sa");
        Fm->Edit1->setText(Password);
        QElapsedTimer Timer;
        Timer.start();
        Fm->BitBtn1Click();
        Ms = Timer.nsecsElapsed() / 1e6;
        if (Fm->BitBtn1->isEnabled() || !Recorder.calls().empty())
            throw std::runtime_error("the window did not log in");
        return Fm;
    }

    double WindowHideAll() {
        double LoginMs = 0;
        auto Fm = WindowLogin(LoginMs);
        return WindowMoveAll(*Fm, true);
    }

    // Hide all (or restore all) in a logged-in window, reload included; counts the requests it sent.
    double WindowMoveAll(TLoginServerFm& Fm, bool Hide) {
        Server->clearStatementLog();
        QElapsedTimer Timer;
        Timer.start();
        if (Hide)
            Fm.SpeedButton3Click();
        else
            Fm.SpeedButton4Click();
        const double Ms = Timer.nsecsElapsed() / 1e6;
        Requests = Server->statementLog().size();
        TSupGrids* Emptied = Hide ? Fm.SupGrids1 : Fm.SupGrids2;
        TSupGrids* Filled = Hide ? Fm.SupGrids2 : Fm.SupGrids1;
        if (!Emptied->cell(0, 1).isEmpty() || Filled->cell(0, HideRows).isEmpty() ||
            !Recorder.calls().empty())
            throw std::runtime_error("the window did not move every account set");
        return Ms;
    }

    // The fewest requests that move the listed rows: one begin, one DELETE ... OUTPUT INTO per chunk
    // with bound values, one commit, then both listings.
    double DirectFloorMove(const char* From, const char* To) {
        catalogue::FamilyTables Tables;
        catalogue::selectFamilyTables(0, Tables);
        return DirectMove(From, [&](QSqlDatabase& Db, const Listed& Shown) {
            QSqlQuery Plain(Db), Move(Db);
            for (QSqlQuery* Q : {&Plain, &Move})
                Q->setForwardOnly(true);
            Check(Plain.exec("BEGIN TRANSACTION"), Plain);
            for (std::size_t First = 0; First < Shown.size(); First += catalogue::MoveChunk) {
                const std::size_t Count = std::min(catalogue::MoveChunk, Shown.size() - First);
                // Bound values in one request, as the layer sends them.
                Check(Move.prepare(catalogue::moveStatement(Tables, From, To, int(Count))), Move);
                for (std::size_t i = First; i < First + Count; ++i) {
                    Move.addBindValue(Shown[i].first);
                    Move.addBindValue(Shown[i].second);
                }
                Check(Move.exec(), Move);
            }
            Check(Plain.exec("COMMIT TRANSACTION"), Plain);
        });
    }

    // Today's way: per row a transaction with the delete and the insert, then both listings; prepared
    // statements reused.
    double DirectPairsMove(const char* From, const char* To) {
        return DirectMove(From, [&](QSqlDatabase& Db, const Listed& Shown) {
            QSqlQuery Plain(Db), Delete(Db), Insert(Db);
            for (QSqlQuery* Q : {&Plain, &Delete, &Insert})
                Q->setForwardOnly(true);
            Delete.prepare(QStringLiteral("delete from %1 where ztname=? and dbname=?").arg(From));
            Insert.prepare(QStringLiteral("insert into %1 (ztname, dbname) values (?, ?)").arg(To));
            for (const auto& [Name, DbName] : Shown) {
                Check(Plain.exec("BEGIN TRANSACTION"), Plain);
                Delete.bindValue(0, Name);
                Delete.bindValue(1, DbName);
                Check(Delete.exec(), Delete);
                const int Removed = Delete.numRowsAffected();
                Insert.bindValue(0, Name);
                Insert.bindValue(1, DbName);
                for (int i = 0; i < Removed; ++i)
                    Check(Insert.exec(), Insert);
                Check(Plain.exec("COMMIT TRANSACTION"), Plain);
            }
        });
    }

    using Listed = std::vector<std::pair<QString, QString>>;

    // Times `Moves` over the rows of `From`, then both listings, on a connection of its own; counts
    // the requests sent.
    template <typename Moves> double DirectMove(const char* From, Moves&& Moves_) {
        QSqlDatabase Db = Connect();
        const Listed Shown = List(Db, From);
        Server->clearStatementLog();
        QElapsedTimer Timer;
        Timer.start();
        Moves_(Db, Shown);
        Names.clear();
        Read(Db, "select * from ztdb");
        Read(Db, "select * from ztdbbk");
        const double Ms = Timer.nsecsElapsed() / 1e6;
        Requests = Server->statementLog().size();
        Close(Db);
        return Ms;
    }

    std::size_t Requests = 0;

    // The same statements straight through Qt SQL: connect, the two existence queries, both listings.
    double DirectLogin() {
        QElapsedTimer Timer;
        Timer.start();
        {
            QSqlDatabase Db = Connect();
            for (const char* Table : {"ztdb", "ztdbbk"})
                Read(Db, QStringLiteral("select * from sysobjects where type='U' and name='%1'").arg(Table));
            Names.clear();
            Read(Db, "select * from ztdb");
            Read(Db, "select * from ztdbbk");
            Db.close();
        }
        QSqlDatabase::removeDatabase("direct");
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
    SuperMsgRecorder Recorder;

private:
    QSqlDatabase Connect() {
        QSqlDatabase Db = QSqlDatabase::addDatabase("QODBC", "direct");
        Db.setDatabaseName(OdbcString);
        Db.setConnectOptions("SQL_ATTR_LOGIN_TIMEOUT=5");
        if (!Db.open())
            throw std::runtime_error(Db.lastError().text().toStdString());
        return Db;
    }
    std::vector<std::pair<QString, QString>> List(const QSqlDatabase& Db, const char* Table) {
        std::vector<std::pair<QString, QString>> Shown;
        QSqlQuery Q(Db);
        Q.setForwardOnly(true);
        Check(Q.exec(QStringLiteral("select ztname, dbname from %1").arg(Table)), Q);
        while (Q.next())
            Shown.emplace_back(Q.value(0).toString(), Q.value(1).toString());
        return Shown;
    }
    static void Close(QSqlDatabase& Db) {
        Db.close();
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase("direct");
    }
    static void Check(bool Ok, const QSqlQuery& Q) {
        if (!Ok)
            throw std::runtime_error(Q.lastError().text().toStdString());
    }
    // Reads a result to its end, keeping the account-set rows' two values as text.
    void Read(const QSqlDatabase& Db, const QString& Sql) {
        QSqlQuery Q(Db);
        Q.setForwardOnly(true);
        Check(Q.exec(Sql), Q);
        const bool Catalogue = Sql.startsWith("select * from ztdb");
        while (Q.next())
            if (Catalogue)
                Names.emplace_back(Q.value(0).toString(), Q.value(1).toString());
        Q.finish();
    }

    QString ServerName;
    QString OdbcString;
    std::vector<std::pair<QString, QString>> Names;
};

void Report(const char* What, const std::vector<double>& Window, const std::vector<double>& Direct,
            double Target) {
    const double W = Median(Window), D = Median(Direct);
    std::printf("%-44s window %9.1f ms   Qt SQL %9.1f ms   ratio %.2f (target <= %.1f)\n", What, W, D, W / D,
                Target);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    platform::setErrorReport(
        [](const QString& Text) { std::fprintf(stderr, "error: %s\n", qPrintable(Text)); });
    try {
        Bench B;
        std::vector<double> LoginWindow, LoginDirect, HideWindow, HideDirect;

        FillCatalogue(*B.Server, LoginRows);
        for (int i = 0; i < Repetitions; ++i) {
            double Ms = 0;
            B.WindowLogin(Ms);
            LoginWindow.push_back(Ms);
            LoginDirect.push_back(B.DirectLogin());
        }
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
        FillCatalogue(*L.Server, LoginRows);
        for (int i = 0; i < LatencyRepetitions; ++i) {
            double Ms = 0;
            L.WindowLogin(Ms);
            LLoginWindow.push_back(Ms);
            LLoginDirect.push_back(L.DirectLogin());
        }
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
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_login: %s\n", E.what());
        return 1;
    }
    return 0;
}
