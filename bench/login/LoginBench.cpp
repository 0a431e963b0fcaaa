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
template <class T> T* findControl(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

constexpr int kLoginRows = 10000;
constexpr int kHideRows = 1000;
constexpr int kRepetitions = 5;
constexpr int kLatencyRepetitions = 3;
const char* const Password = "bench";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Empties both tables and lists `rows` account sets in ztdb.
void fillCatalogue(tds_test_server::Server& server, int rows) {
    server.run("DELETE FROM ztdb");
    server.run("DELETE FROM ztdbbk");
    constexpr int kChunk = 500;
    for (int first = 1; first <= rows; first += kChunk) {
        std::string sql = "INSERT INTO ztdb (ztname, dbname) VALUES ";
        for (int i = first; i < first + kChunk && i <= rows; ++i) {
            if (i != first)
                sql += ", ";
            sql += "('" + QStringLiteral("演示帐套%1").arg(i, 6, 10, QLatin1Char('0')).toStdString() +
                   "', 'AIS" + std::to_string(100000 + i) + "')";
        }
        server.run(sql);
    }
}

// The plainest client of the same driver: one environment, one connection, one statement at a time,
// text read and bound as UTF-8, every error an exception.
class RawOdbc {
public:
    explicit RawOdbc(const QString& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        const QByteArray utf8 = connectionString.toUtf8();
        if (!SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr,
                                            reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8.constData())),
                                            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            fail(SQL_HANDLE_DBC, m_dbc);
    }
    ~RawOdbc() {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    RawOdbc(const RawOdbc&) = delete;
    RawOdbc& operator=(const RawOdbc&) = delete;

    using Rows = std::vector<std::pair<QString, QString>>;
    // Runs a request with its parameters; the first two columns of every row of every result.
    Rows exec(const QString& sql, const std::vector<QString>& params = {}) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        std::vector<QByteArray> values;
        std::vector<SQLLEN> lengths(params.size());
        for (const QString& p : params)
            values.push_back(p.toUtf8());
        for (std::size_t i = 0; i < values.size(); ++i) {
            lengths[i] = values[i].size();
            SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             std::max<SQLULEN>(values[i].size(), 1), 0, values[i].data(), lengths[i],
                             &lengths[i]);
        }
        const QByteArray text = sql.toUtf8();
        Rows out;
        SQLRETURN rc =
            SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.constData())), SQL_NTS);
        while (rc != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc))
                fail(SQL_HANDLE_STMT, stmt);
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            while (columns >= 2 && SQL_SUCCEEDED(SQLFetch(stmt))) {
                char a[256], b[256];
                SQLLEN la = 0, lb = 0;
                SQLGetData(stmt, 1, SQL_C_CHAR, a, sizeof a, &la);
                SQLGetData(stmt, 2, SQL_C_CHAR, b, sizeof b, &lb);
                out.emplace_back(QString::fromUtf8(a), QString::fromUtf8(b));
            }
            rc = SQLMoreResults(stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return out;
    }

private:
    [[noreturn]] static void fail(SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
        throw std::runtime_error(std::string(reinterpret_cast<char*>(state)) + " " +
                                 reinterpret_cast<char*>(text));
    }
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

class Bench {
public:
    explicit Bench(std::chrono::milliseconds latency = {}) {
        tds_test_server::Options options;
        options.password = Password;
        options.latency = latency;
        server = std::make_unique<tds_test_server::Server>(options);
        server->start();
        server->run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                    "ztname varchar(50) NULL)");
        ServerName = QStringLiteral("127.0.0.1,%1").arg(server->port());
        OdbcString = database::odbc::connectionString({ServerName, "sa", Password});
    }

    // A logged-in window; the time of the login (until both grids are filled) in milliseconds.
    std::unique_ptr<AccountSetWindow> windowLogin(double& ms) {
        auto window = std::make_unique<AccountSetWindow>(store::LocalStore(dir.path()), QString());
        window->show();
        findControl<QComboBox>(*window, "familyComboBox")->setCurrentIndex(0);
        findControl<QLineEdit>(*window, "serverEdit")->setText(ServerName);
        findControl<QLineEdit>(*window, "userNameEdit")->setText("sa");
        findControl<QLineEdit>(*window, "passwordEdit")->setText(Password);
        auto* loginButton = findControl<QPushButton>(*window, "loginButton");
        QElapsedTimer timer;
        timer.start();
        loginButton->click();
        ms = timer.nsecsElapsed() / 1e6;
        if (loginButton->isEnabled() || !recorder.calls().empty())
            throw std::runtime_error("the window did not log in");
        return window;
    }

    double windowHideAll() {
        double loginMs = 0;
        auto window = windowLogin(loginMs);
        return windowMoveAll(*window, true);
    }

    // Hide all (or restore all) in a logged-in window, reload included; counts the requests it sent.
    double windowMoveAll(AccountSetWindow& window, bool hide) {
        server->clearStatementLog();
        QElapsedTimer timer;
        timer.start();
        findControl<QToolButton>(window, hide ? "hideAllButton" : "restoreAllButton")->click();
        const double ms = timer.nsecsElapsed() / 1e6;
        requests = server->statementLog().size();
        AccountGrid* emptied = findControl<AccountGrid>(window, hide ? "currentSetsGrid" : "hiddenSetsGrid");
        AccountGrid* filled = findControl<AccountGrid>(window, hide ? "hiddenSetsGrid" : "currentSetsGrid");
        if (!emptied->cell(0, 1).isEmpty() || filled->cell(0, kHideRows).isEmpty() ||
            !recorder.calls().empty())
            throw std::runtime_error("the window did not move every account set");
        return ms;
    }

    // Hide one (or restore one) of the first row in a logged-in window, reload included.
    double windowMoveOne(AccountSetWindow& window, bool hide) {
        AccountGrid* from = findControl<AccountGrid>(window, hide ? "currentSetsGrid" : "hiddenSetsGrid");
        const int before = from->rowCount();
        from->setRow(1);
        QElapsedTimer timer;
        timer.start();
        findControl<QToolButton>(window, hide ? "hideOneButton" : "restoreOneButton")->click();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!recorder.calls().empty() || (before > 18 && from->rowCount() != before - 1))
            throw std::runtime_error("the window did not move the account set");
        return ms;
    }

    // Requests the server received since the last call, pre-login and login included.
    int newRequests() {
        const std::uint64_t now = server->requestCount();
        const int since = int(now - m_counted);
        m_counted = now;
        return since;
    }

    // The fewest requests that move the listed rows: one begin, one DELETE ... OUTPUT INTO per chunk
    // with bound values, one commit, then both listings.
    double directFloorMove(const char* from, const char* to) {
        catalogue::FamilyTables tables;
        catalogue::selectFamilyTables(0, tables);
        return directMove(from, [&](RawOdbc& db, const Listed& shown) {
            db.exec("BEGIN TRANSACTION");
            for (std::size_t first = 0; first < shown.size(); first += catalogue::kMoveChunk) {
                const std::size_t count = std::min(catalogue::kMoveChunk, shown.size() - first);
                std::vector<QString> values;
                for (std::size_t i = first; i < first + count; ++i) {
                    values.push_back(shown[i].first);
                    values.push_back(shown[i].second);
                }
                db.exec(catalogue::moveStatement(tables, from, to, int(count)), values);
            }
            db.exec("COMMIT TRANSACTION");
        });
    }

    // Per row a transaction with the delete and the insert, then both listings.
    double directPairsMove(const char* from, const char* to) {
        return directMove(from, [&](RawOdbc& db, const Listed& shown) {
            const QString deleteStatement =
                QStringLiteral("delete from %1 where ztname=? and dbname=?").arg(from);
            const QString insertStatement =
                QStringLiteral("insert into %1 (ztname, dbname) values (?, ?)").arg(to);
            for (const auto& [name, dbName] : shown) {
                db.exec("BEGIN TRANSACTION");
                db.exec(deleteStatement, {name, dbName});
                db.exec(insertStatement, {name, dbName});
                db.exec("COMMIT TRANSACTION");
            }
        });
    }

    using Listed = RawOdbc::Rows;

    // Times `moves` over the rows of `from`, then both listings, on a connection of its own; counts
    // the requests sent.
    template <typename Moves> double directMove(const char* from, Moves&& moves) {
        RawOdbc db(OdbcString);
        const Listed shown = db.exec(QStringLiteral("select ztname, dbname from %1").arg(from));
        server->clearStatementLog();
        QElapsedTimer timer;
        timer.start();
        moves(db, shown);
        m_names = db.exec("select * from ztdb");
        const Listed hidden = db.exec("select * from ztdbbk");
        m_names.insert(m_names.end(), hidden.begin(), hidden.end());
        const double ms = timer.nsecsElapsed() / 1e6;
        requests = server->statementLog().size();
        return ms;
    }

    std::size_t requests = 0;

    // The same statements straight through the ODBC API: connect, the two existence queries, both
    // listings.
    double directLogin() {
        QElapsedTimer timer;
        timer.start();
        RawOdbc db(OdbcString);
        for (const char* table : {"ztdb", "ztdbbk"})
            db.exec(QStringLiteral("select * from sysobjects where type='U' and name='%1'").arg(table));
        m_names = db.exec("select * from ztdb");
        db.exec("select * from ztdbbk");
        return timer.nsecsElapsed() / 1e6;
    }

    double directHideAll() {
        const double ms = directPairsMove("ztdb", "ztdbbk");
        if (m_names.size() != std::size_t(kHideRows))
            throw std::runtime_error("the direct hide all did not move every account set");
        return ms;
    }

    std::unique_ptr<tds_test_server::Server> server;
    QTemporaryDir dir;
    MessageBoxRecorder recorder;

private:
    QString ServerName;
    QString OdbcString;
    Listed m_names;
    std::uint64_t m_counted = 0;
};

// The user actions of the round-trip comparison, as medians, with the requests each took.
struct Actions {
    static constexpr int kCount = 6;
    static constexpr const char* kNames[kCount] = {"(f) login + first listing of 1,000",
                                                   "(g) login + first listing of 10,000",
                                                   "(h) hide one of 1,000",
                                                   "(i) restore one of 1,000",
                                                   "(j) hide all of 1,000",
                                                   "(k) restore all of 1,000"};
    // TCP, pre-login, login and one batch; one request; one request a chunk.
    static int requestFloor(int action) {
        const int chunks = int((kHideRows + catalogue::kMoveChunk - 1) / catalogue::kMoveChunk);
        return action < 2 ? 4 : action < 4 ? 1 : chunks;
    }
    std::vector<double> ms[kCount];
    int requests[kCount] = {};
    double median(int action) const { return ::median(ms[action]); }
};

Actions measureActions(std::chrono::milliseconds latency, int reps) {
    Bench b(latency);
    Actions a;
    for (int i = 0; i < reps; ++i) {
        for (int rows : {kHideRows, kLoginRows}) {
            const int action = rows == kHideRows ? 0 : 1;
            fillCatalogue(*b.server, rows);
            double ms = 0;
            b.newRequests();
            b.windowLogin(ms);
            a.requests[action] = b.newRequests();
            a.ms[action].push_back(ms);
        }
        fillCatalogue(*b.server, kHideRows);
        double loginMs = 0;
        auto window = b.windowLogin(loginMs);
        const auto step = [&](int action, double ms) {
            a.ms[action].push_back(ms);
            a.requests[action] = b.newRequests();
        };
        b.newRequests();
        step(2, b.windowMoveOne(*window, true));
        step(3, b.windowMoveOne(*window, false));
        step(4, b.windowMoveAll(*window, true));
        step(5, b.windowMoveAll(*window, false));
    }
    return a;
}

void report(const char* what, const std::vector<double>& window, const std::vector<double>& direct,
            double target) {
    const double w = median(window), d = median(direct);
    std::printf("%-44s window %9.1f ms   raw ODBC %9.1f ms   ratio %.2f (target <= %.1f)\n", what, w, d,
                w / d, target);
}

// The window's login with the first listing of LoginRows, and the same statements through plain ODBC
// calls, in turn.
void timeLogins(Bench& b, int reps, std::vector<double>& window, std::vector<double>& direct) {
    fillCatalogue(*b.server, kLoginRows);
    for (int i = 0; i < reps; ++i) {
        double ms = 0;
        b.windowLogin(ms);
        window.push_back(ms);
        direct.push_back(b.directLogin());
    }
}

} // namespace

// The comparisons on loopback and with a 5 ms round trip, against plain ODBC calls.
void runLoopbackAnd5Ms() {
    Bench b;
    std::vector<double> loginWindow, loginDirect, hideWindow, hideDirect;

    timeLogins(b, kRepetitions, loginWindow, loginDirect);
    for (int i = 0; i < kRepetitions; ++i) {
        fillCatalogue(*b.server, kHideRows);
        hideWindow.push_back(b.windowHideAll());
        fillCatalogue(*b.server, kHideRows);
        hideDirect.push_back(b.directHideAll());
    }
    std::printf("median of %d repetitions, TDS test server on loopback\n", kRepetitions);
    report("(a) login + first listing of 10,000", loginWindow, loginDirect, 1.5);
    report("(b) hide all over 1,000", hideWindow, hideDirect, 1.3);
    b.server.reset();

    Bench withLatency(std::chrono::milliseconds(5));
    std::vector<double> latencyLoginWindow, latencyLoginDirect, hide, restore, hideFloor, restoreFloor;
    timeLogins(withLatency, kLatencyRepetitions, latencyLoginWindow, latencyLoginDirect);
    std::size_t hideRequests = 0, restoreRequests = 0, floorRequests = 0;
    for (int i = 0; i < kLatencyRepetitions; ++i) {
        fillCatalogue(*withLatency.server, kHideRows);
        double loginMs = 0;
        auto window = withLatency.windowLogin(loginMs);
        hide.push_back(withLatency.windowMoveAll(*window, true));
        hideRequests = withLatency.requests;
        restore.push_back(withLatency.windowMoveAll(*window, false));
        restoreRequests = withLatency.requests;
        window.reset();
        hideFloor.push_back(withLatency.directFloorMove("ztdb", "ztdbbk"));
        floorRequests = withLatency.requests;
        restoreFloor.push_back(withLatency.directFloorMove("ztdbbk", "ztdb"));
    }
    fillCatalogue(*withLatency.server, kHideRows);
    const double hidePairs = withLatency.directPairsMove("ztdb", "ztdbbk");
    const std::size_t pairRequests = withLatency.requests;
    const double restorePairs = withLatency.directPairsMove("ztdbbk", "ztdb");

    std::printf(
        "\nmedian of %d repetitions (one-row pairs: one run), TDS test server with a 5 ms round trip\n",
        kLatencyRepetitions);
    report("(c) login + first listing of 10,000", latencyLoginWindow, latencyLoginDirect, 1.5);
    report("(d) hide all over 1,000, against the floor", hide, hideFloor, 1.5);
    report("(e) restore all over 1,000, against the floor", restore, restoreFloor, 1.5);
    std::printf("%-44s one-row pairs %9.1f ms   window %9.1f ms   %.0fx faster (target >= 30)\n",
                "(d) hide all, against one-row pairs", hidePairs, median(hide), hidePairs / median(hide));
    std::printf("%-44s one-row pairs %9.1f ms   window %9.1f ms   %.0fx faster (target >= 30)\n",
                "(e) restore all, against one-row pairs", restorePairs, median(restore),
                restorePairs / median(restore));
    std::printf("requests: hide all %zu, restore all %zu, floor %zu, one-row pairs %zu\n", hideRequests,
                restoreRequests, floorRequests, pairRequests);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::setErrorReport([](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    // "--round-trip" runs only the comparison at 50 ms.
    const bool roundTripOnly = argc > 1 && std::string(argv[1]) == "--round-trip";
    try {
        if (!roundTripOnly)
            runLoopbackAnd5Ms();

        // Each action with no latency gives its own time; at 50 ms it is compared with that plus the
        // round trips it cannot do without.
        constexpr int kRoundTripMs = 50;
        const Actions own = measureActions(std::chrono::milliseconds(0), kRepetitions);
        const Actions far = measureActions(std::chrono::milliseconds(kRoundTripMs), kRepetitions);
        std::printf(
            "\nmedian of %d repetitions, TDS test server with a %d ms round trip; floor = round trips x "
            "%d ms + the action's own time with no latency\n",
            kRepetitions, kRoundTripMs, kRoundTripMs);
        for (int a = 0; a < Actions::kCount; ++a) {
            const double floorMs = Actions::requestFloor(a) * kRoundTripMs + own.median(a);
            std::printf("%-38s window %8.1f ms   floor %d round trips + %6.1f ms = %8.1f ms   ratio %.2f "
                        "(target <= %s)   requests %d\n",
                        Actions::kNames[a], far.median(a), Actions::requestFloor(a), own.median(a), floorMs,
                        far.median(a) / floorMs, a < 4 ? "1.25" : "-", far.requests[a]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_login: %s\n", e.what());
        return 1;
    }
    return 0;
}
