// The whole client path: the layer's own ODBC calls, unixODBC, FreeTDS and TDS, against the test server
// started in this process on an ephemeral port.
#include "core/database/Database.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/StoppedProcess.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include <csignal>

using namespace database;

namespace {

// SQL Server's error number for a failed login.
constexpr int kLoginFailed = 18456;

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Each case in the last test starts its own server with its own user and password; the fixture
// uses "sa" and "Secret#1".
std::unique_ptr<tds_test_server::Server> startServer(const std::string& user, const std::string& password) {
    tds_test_server::Options options;
    options.user = user;
    options.password = password;
    auto server = std::make_unique<tds_test_server::Server>(options);
    server->start();
    return server;
}

QString serverName(quint16 port) {
    return QStringLiteral("127.0.0.1,%1").arg(port);
}

class DatabaseTest : public ::testing::Test {
protected:
    // Each test gets a new server with a ztdb of two nullable varchar(50) columns; the password's
    // "#" passes through the connection string.
    void SetUp() override {
        server = startServer("sa", "Secret#1");
        server->run("CREATE TABLE ztdb ([ztname] [varchar] (50) NULL, [dbname] [varchar] (50) NULL)");
    }

    void connect() {
        connection.setLoginDetails({serverName(server->port()), "sa", "Secret#1"});
        connection.open();
    }

    // Clears any parameters left on the shared query before binding the two values.
    void insertRow(const char* name, const char* db) {
        query.setSql("insert into ztdb (ztname, dbname) values (?, ?)");
        query.clearParameters();
        query.addParameter(q(name));
        query.addParameter(q(db));
        query.execSql();
    }

    // The rows of ztdb as the layer reads them, "name|db" with NULL as "<null>".
    std::vector<QString> listing() {
        // The order by dbname makes the listing's order stable for comparisons.
        query.setSql("select * from ztdb order by dbname");
        query.clearParameters();
        query.open();
        std::vector<QString> rows;
        for (query.first(); !query.eof(); query.next())
            rows.push_back(query.fieldValue("ztname").value_or("<null>") + u'|' +
                           query.fieldValue("dbname").value_or("<null>"));
        return rows;
    }

    std::unique_ptr<tds_test_server::Server> server;
    Connection connection;
    Query query{connection};
};

} // namespace

TEST_F(DatabaseTest, LoginsSucceedOrFailWithTheServersErrorQuickly) {
    struct Case {
        const char* password;
        const char* user;
        bool succeeds;
    };
    // Rejected cases: different case, a trailing blank, an empty password and a wrong user.
    const Case cases[] = {
        {"Secret#1", "sa", true}, {"secret#1", "sa", false}, {"Secret#1 ", "sa", false},
        {"", "sa", false},        {"Secret#1", "sb", false},
    };
    for (const Case& c : cases) {
        Connection conn;
        conn.setLoginDetails({serverName(server->port()), c.user, c.password});
        QElapsedTimer timer;
        timer.start();
        if (c.succeeds) {
            EXPECT_NO_THROW(conn.open()) << c.password << "/" << c.user;
            EXPECT_TRUE(conn.isOpen());
            // Calling open on a connection that is already open does nothing and does not throw.
            conn.open(); // opening an open connection does nothing
            EXPECT_TRUE(conn.isOpen());
        } else {
            try {
                conn.open();
                ADD_FAILURE() << c.password << "/" << c.user << " was accepted";
            } catch (const DatabaseError& e) {
                // A refused login carries error 18456 and a non-empty text.
                EXPECT_EQ(e.nativeError(), kLoginFailed) << e.what();
                EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
            }
            EXPECT_FALSE(conn.isOpen());
        }
        // Each attempt, accepted or refused, must end within three seconds.
        EXPECT_LT(timer.elapsed(), 3000) << c.password << "/" << c.user;
    }
}

TEST_F(DatabaseTest, ANewLoginTakesEffectAtTheNextOpen) {
    connect();
    const LoginDetails same = connection.loginDetails();
    // Setting the same details again leaves the connection open; different details close it, as
    // the next step shows.
    connection.setLoginDetails(same);
    EXPECT_TRUE(connection.isOpen());

    connection.setLoginDetails({serverName(server->port()), "sa", "wrong"});
    EXPECT_FALSE(connection.isOpen());
    query.setSql("select * from ztdb");
    // A query on a closed connection throws rather than reopening the connection by itself.
    EXPECT_THROW(query.open(), DatabaseError) << "no statement runs on a closed connection";
    EXPECT_THROW(connection.open(), DatabaseError);

    // The original details and an explicit open make the same query work again.
    connection.setLoginDetails(same);
    connection.open();
    EXPECT_NO_THROW(query.open());
}

TEST(DatabaseConnection, NoServerListeningFailsWithinTheLoginTimeout) {
    // Not "host\\instance": FreeTDS asks the SQL Server Browser 16 times a second apart, whatever the
    // login timeout says.
    for (const QString& source : {serverName(closedLoopbackPort()), QStringLiteral("nosuchhost.invalid")}) {
        Connection conn;
        conn.setLoginDetails({source, "sa", "pw"});
        QElapsedTimer timer;
        timer.start();
        EXPECT_THROW(conn.open(), DatabaseError) << source.toStdString();
        EXPECT_LT(timer.elapsed(), 8000) << source.toStdString();
        EXPECT_FALSE(conn.isOpen());
    }
}

TEST_F(DatabaseTest, ListingKeepsChineseTextAndTellsNullApart) {
    server->run("INSERT INTO ztdb (ztname, dbname) VALUES (N'测试帐套', 'db1')");
    server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'db2')");
    server->run("INSERT INTO ztdb (ztname, dbname) VALUES ('', 'db3')");
    connect();
    // The N-prefixed Chinese text arrives intact, NULL reads as nullopt and the empty string as an
    // empty value.
    EXPECT_EQ(listing(), (std::vector<QString>{q("测试帐套|db1"), q("<null>|db2"), q("|db3")}));
    // recordCount is the total number of rows even after the loop has reached the end.
    EXPECT_EQ(query.recordCount(), 3);
    EXPECT_TRUE(query.eof());
    EXPECT_THROW(query.fieldValue("dbname"), DatabaseError) << "at the end there is no current row";
    query.first();
    // The column lookup ignores case: "DbName" finds dbname.
    EXPECT_EQ(query.fieldValue("DbName"), QStringLiteral("db1"));
    EXPECT_THROW(query.fieldValue("nosuchcolumn"), DatabaseError);

    query.setSql("select * from ztdb where dbname = 'none'");
    query.open();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.recordCount(), 0);
    query.close();
    // After close, moving to the first row throws instead of reading stale data.
    EXPECT_THROW(query.first(), DatabaseError);
}

TEST_F(DatabaseTest, BoundParametersArriveAsTyped) {
    connect();
    server->clearStatementLog();
    // Fifty characters fill the varchar(50) column exactly; 51 are tried at the end.
    const QString fifty(50, u'x');
    // A quote, Chinese text, a full-width value, text shaped like SQL, a null QString and an empty
    // string.
    const QString values[] = {q("O'Brien"), q("测试帐套"), fifty, q("'; drop table ztdb --"),
                              QString(),    q("")};
    for (const QString& value : values) {
        insertRow("n", "d");
        query.setSql("update ztdb set ztname = ? where dbname = ?");
        query.clearParameters();
        query.addParameter(value);
        query.addParameter("d");
        EXPECT_EQ(query.execSql(), 1);

        query.setSql("select ztname from ztdb where ztname = ? and dbname = ?");
        query.clearParameters();
        query.addParameter(value);
        query.addParameter("d");
        query.open();
        ASSERT_EQ(query.recordCount(), 1) << value.toStdString();
        // A null QString is stored as an empty string, not NULL, so it reads back as "".
        EXPECT_EQ(query.fieldValue("ztname"), std::optional<QString>(value.isNull() ? q("") : value));
        server->run("DELETE FROM ztdb");
    }

    // No logged statement contains the values' text, so they reached the server as bound
    // parameters rather than spliced into the SQL.
    for (const std::string& statement : server->statementLog()) {
        EXPECT_EQ(statement.find("Brien"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("drop table"), std::string::npos) << statement;
    }

    insertRow("n", "d");
    query.setSql("update ztdb set ztname = ? where dbname = ?");
    query.clearParameters();
    query.addParameter(QString(51, u'x'));
    query.addParameter("d");
    // A value too long for the column is refused as a whole, and the row keeps its old value.
    EXPECT_THROW(query.execSql(), DatabaseError) << "51 characters do not fit a column of 50";
    EXPECT_EQ(listing(), std::vector<QString>{q("n|d")});
}

TEST_F(DatabaseTest, ExecuteGivesTheRowsAffected) {
    connect();
    insertRow("a", "1");
    insertRow("a", "2");
    insertRow("b", "3");
    struct Case {
        const char* sql;
        int affected;
    };
    // An update counts the rows it matches even when the values do not change, e.g. 2 for the two
    // "a" rows; a delete that matches nothing gives 0.
    const Case cases[] = {
        {"update ztdb set dbname = dbname where ztname = 'a'", 2},
        {"delete from ztdb where ztname = 'none'", 0},
        {"delete from ztdb where ztname = 'b'", 1},
        {"insert into ztdb (ztname, dbname) values ('c', '4')", 1},
    };
    for (const Case& c : cases) {
        query.setSql(c.sql);
        query.clearParameters();
        EXPECT_EQ(query.execSql(), c.affected) << c.sql;
    }
}

TEST(DatabaseConnection, RowsAffectedAreToldInATransactionAlsoWhereLoginsStartWithNocount) {
    tds_test_server::Options options;
    options.password = "pw";
    // The server starts each session with NOCOUNT on, which would otherwise hide the affected-row
    // counts.
    options.nocountAtLogin = true;
    tds_test_server::Server server(options);
    server.start();
    server.run("CREATE TABLE t (v varchar(10))");
    server.run("INSERT INTO t (v) VALUES ('a')");
    server.run("INSERT INTO t (v) VALUES ('a')");

    Connection connection;
    connection.setLoginDetails({serverName(server.port()), "sa", "pw"});
    connection.open();
    Query query(connection);
    query.setSql("select * from t");
    query.open();
    EXPECT_EQ(query.recordCount(), 2);
    // Only the select appears in the log, so the connection sends no setup statements of its own.
    EXPECT_EQ(server.statementLog().size(), 1u) << "no statement of the layer's own at connecting";
    connection.beginTransaction();
    query.setSql("delete from t where v = ?");
    query.addParameter("a");
    // Both "a" rows are counted, even inside a transaction and with NOCOUNT set at login.
    EXPECT_EQ(query.execSql(), 2);
    connection.commit();
}

TEST_F(DatabaseTest, RollbackLeavesTheDataAsItWasAndCommitKeepsIt) {
    connect();
    insertRow("a", "1");
    insertRow("b", "2");
    const auto before = listing();

    connection.beginTransaction();
    query.setSql("delete from ztdb where ztname = 'a'");
    EXPECT_EQ(query.execSql(), 1);
    insertRow("c", "3");
    // The rollback undoes both the delete and the insert, so the listing matches the one taken
    // before.
    connection.rollback();
    EXPECT_EQ(listing(), before);

    connection.beginTransaction();
    query.setSql("delete from ztdb where ztname = 'a'");
    query.execSql();
    connection.commit();
    EXPECT_EQ(listing(), std::vector<QString>{q("b|2")});

    // A rollback with no open transaction does nothing and does not throw.
    EXPECT_NO_THROW(connection.rollback()) << "without a transaction there is nothing to end";
}

TEST_F(DatabaseTest, ABatchGivesEachStatementsResultInOrderInOneRequest) {
    connect();
    insertRow("a", "1");
    insertRow("b", "2");
    // The count before the batch, so the difference shows how many requests the batch took.
    const std::uint64_t before = server->requestCount();
    // Rows, an empty result, a statement's error (too long for the column), then rows again.
    query.setSql("select * from ztdb order by dbname; select * from ztdb where ztname = 'none'; "
                 "insert into ztdb (ztname, dbname) values ('" +
                 QString(51, u'x') + "', 'x'); select ztname from ztdb where dbname = '2'");
    query.clearParameters();
    query.execBatch();
    EXPECT_EQ(server->requestCount() - before, 1u);
    EXPECT_FALSE(query.isOpen()) << "nothing open until taken";
    // Results are taken one at a time: two rows, then an empty but open result, then the insert's
    // error, then one row, then nothing.
    ASSERT_TRUE(query.nextResult());
    EXPECT_EQ(query.recordCount(), 2);
    ASSERT_TRUE(query.nextResult());
    EXPECT_TRUE(query.isOpen());
    EXPECT_TRUE(query.eof());
    EXPECT_THROW(query.nextResult(), DatabaseError) << "the insert's own error";
    // A result that failed leaves the query closed, yet the results after it can still be taken.
    EXPECT_FALSE(query.isOpen());
    ASSERT_TRUE(query.nextResult());
    ASSERT_EQ(query.recordCount(), 1);
    EXPECT_EQ(query.fieldValue("ztname"), QStringLiteral("b"));
    EXPECT_FALSE(query.nextResult());
    EXPECT_FALSE(query.isOpen());

    // With parameters the batch goes as one procedure call; a count of no rows of its own before rows.
    query.setSql(
        "delete from ztdb where ztname = ?; select * from ztdb; select * from ztdb where dbname = ?");
    query.clearParameters();
    query.addParameter("none");
    query.addParameter("1");
    query.execBatch();
    // The parameterised batch adds exactly one more request.
    EXPECT_EQ(server->requestCount() - before, 2u);
    // pendingResults counts the results not yet taken; skipping down to two leaves the two
    // selects.
    while (query.pendingResults() > 2)
        query.nextResult();
    ASSERT_TRUE(query.nextResult());
    EXPECT_EQ(query.recordCount(), 2);
    ASSERT_TRUE(query.nextResult());
    EXPECT_EQ(query.recordCount(), 1);

    // A first statement that fails throws at once; the connection works on.
    query.setSql("select * from nosuch; select * from ztdb");
    query.clearParameters();
    // When the first statement fails, execBatch itself throws and no results are left pending.
    EXPECT_THROW(query.execBatch(), DatabaseError);
    EXPECT_EQ(query.pendingResults(), 0);
    EXPECT_EQ(listing().size(), 2u);
}

TEST_F(DatabaseTest, AnOpenListingLeavesNothingHalfReadOnTheServer) {
    // 300 rows give a result large enough that a listing left half read would block other
    // statements on the connection.
    for (int i = 0; i < 300; ++i)
        server->run("INSERT INTO ztdb (ztname, dbname) VALUES ('n" + std::to_string(i) + "', 'd')");
    connect();
    query.setSql("select * from ztdb");
    query.open();
    ASSERT_EQ(query.recordCount(), 300);

    Query other(connection);
    other.setSql("delete from ztdb where ztname = 'n1'");
    // The delete runs while the listing is open on the same connection, so the listing must
    // already have been read in full.
    EXPECT_EQ(other.execSql(), 1);
    int seen = 0;
    for (query.first(); !query.eof(); query.next())
        ++seen;
    // All 300 rows are still seen, because they were read before the delete ran.
    EXPECT_EQ(seen, 300);
}

TEST_F(DatabaseTest, ServerErrorsCarryTheirTextAndNumber) {
    connect();
    // Every statement starting with "delete" is refused with error 1205 and this text.
    server->failStatementsMatching("^delete", 1205, "deadlock victim");
    query.setSql("delete from ztdb");
    try {
        query.execSql();
        ADD_FAILURE() << "the failing statement was accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.nativeError(), 1205);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("deadlock victim")) << e.what();
        // A refused statement is not reported as a lost connection.
        EXPECT_FALSE(e.connectionLost()) << "a refused statement leaves the connection as it was";
    }
    query.setSql("select * from nosuchtable");
    // A failed open leaves the query closed.
    EXPECT_THROW(query.open(), DatabaseError);
    EXPECT_FALSE(query.isOpen());
    server->clearFaults();
    EXPECT_TRUE(listing().empty()) << "the connection works on after an error";
}

TEST_F(DatabaseTest, ALostConnectionIsToldApartAndTheNextOpenConnectsAnew) {
    connect();
    // The server drops the connection after two requests; the loop runs up to four listings until
    // one of them throws.
    server->dropConnectionAfterRequests(2);
    QElapsedTimer timer;
    timer.start();
    std::optional<DatabaseError> lost;
    for (int i = 0; i < 4 && !lost; ++i) {
        try {
            listing();
        } catch (const DatabaseError& e) {
            lost = e;
        }
    }
    ASSERT_TRUE(lost.has_value());
    // The failure must be reported as a lost connection, within five seconds, and leave the
    // connection closed.
    EXPECT_TRUE(lost->connectionLost()) << lost->what() << " " << lost->sqlState().toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(connection.isOpen());
    // The connection does not reconnect by itself: the next statement also fails as lost.
    try {
        listing();
        ADD_FAILURE() << "a statement ran on a lost connection";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << "and it stays lost until opened again";
    }

    server->clearFaults();
    // An explicit open connects again, and the fresh connection works.
    connection.open();
    EXPECT_TRUE(connection.isOpen());
    EXPECT_TRUE(listing().empty());
}

TEST(DatabaseConnection, AServerThatStopsAnsweringEndsAtTheQueryTimeout) {
    tds_test_server::Options options;
    options.password = "pw";
    tds_test_server::Server server(options);
    server.start();
    server.run("CREATE TABLE t (v varchar(10))");
    ConnectionSettings settings;
    // A one-second query timeout, and every select is left unanswered.
    settings.driver.queryTimeoutSeconds = 1;
    Connection connection(settings);
    connection.setLoginDetails({serverName(server.port()), "sa", "pw"});
    connection.open();
    Query query(connection);
    server.hangStatementsMatching("^select");
    query.setSql("select * from t");
    QElapsedTimer timer;
    timer.start();
    try {
        query.open();
        ADD_FAILURE() << "a statement without an answer succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what() << " " << e.sqlState().toStdString();
        // The timeout state HYT00 counts as a lost connection, because the connection is closed
        // afterwards.
        EXPECT_EQ(e.sqlState(), "HYT00") << "an ODBC 3 state";
    }
    const qint64 waited = timer.elapsed();
    // Allows 100 ms below the one-second timeout for timer granularity.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000) << "the query timeout, and the cancel's own wait, end it";
    server.clearFaults();
    connection.open();
    query.open();
    EXPECT_EQ(query.recordCount(), 0);
}

// A server process stopped (SIGSTOP) in the middle of a session answers nothing, not even the driver's
// cancel, which the driver would wait for as long again as for the answer: the watch cuts the connection
// once the server has been silent for the query timeout and the grace.
TEST(DatabaseConnection, AStoppedServerProcessCostsTheQueryTimeoutAndTheGraceOnly) {
    // The server says when it listens; a port another test took first meanwhile ends it, and another
    // port is tried, so the connection below can only reach this process.
    QProcess process;
    quint16 port = 0;
    // Up to 20 tries: the server's first line contains "listening" only if it bound the candidate
    // port; otherwise it exits and another port is tried.
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const quint16 candidate = closedLoopbackPort();
        process.start(QStringLiteral(TDS_TEST_SERVER_DEMO),
                      {"--port", QString::number(candidate), "--user", "sa", "--password", "pw"});
        ASSERT_TRUE(process.waitForStarted());
        // Waits in 100 ms steps until a line can be read or the process ends.
        while (process.state() == QProcess::Running && !process.canReadLine())
            process.waitForReadyRead(100);
        if (process.readLine().contains("listening"))
            port = candidate;
        else
            process.waitForFinished();
    }
    ASSERT_NE(port, 0) << "the server did not start";
    ConnectionSettings settings;
    // Two seconds of timeout plus half a second of grace: the wait must be between 2000 and 4000
    // ms, while the driver alone would take four seconds or more.
    settings.driver.queryTimeoutSeconds = 2;
    settings.cancelGrace = std::chrono::milliseconds(500);
    Connection connection(settings);
    connection.setLoginDetails({serverName(port), "sa", "pw"});
    // Up to 100 tries, 50 ms apart, for the new process to accept logins.
    for (int attempt = 0; attempt < 100 && !connection.isOpen(); ++attempt) {
        try {
            connection.open();
        } catch (const DatabaseError&) {
            QThread::msleep(50);
        }
    }
    ASSERT_TRUE(connection.isOpen()) << "the server did not start";
    Query query(connection);
    query.setSql("select * from ztdb");
    query.open();
    // The server process starts with rows in ztdb, so this read shows the connection works before
    // it is stopped.
    ASSERT_GT(query.recordCount(), 0);

    ASSERT_EQ(::kill(pid_t(process.processId()), SIGSTOP), 0);
    // The query starts only once every thread of the server is stopped, so no answer can slip out.
    ASSERT_TRUE(waitUntilEveryThreadStopped(pid_t(process.processId()))) << "the server did not stop";
    QElapsedTimer timer;
    timer.start();
    try {
        query.open();
        ADD_FAILURE() << "a stopped server answered";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what() << " " << e.sqlState().toStdString();
    }
    const qint64 waited = timer.elapsed();
    ::kill(pid_t(process.processId()), SIGCONT);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 4000) << "the driver alone waits the timeout twice";

    connection.open();
    query.open();
    EXPECT_GT(query.recordCount(), 0) << "the server, going on, takes a new connection";
    process.terminate();
    process.waitForFinished();
}

// Every class of character that SQL Server's password policy allows (upper and lower case, digits,
// symbols, Chinese in GB2312), and the ODBC string's own syntax, reach the server exactly as typed
// through the real driver; only "};", which FreeTDS 1.3 cannot be given, is refused before connecting.
// A SQL Server login's name holds no backslash (FreeTDS would take it for a Windows domain login).
TEST(DatabaseConnectionString, TypedValuesReachTheServerExactlyOrAreRefusedBeforeConnecting) {
    struct Case {
        const char* user;
        const char* password;
        bool carried;
    };
    // Only the two values containing "};" are refused, one as a password and one as a user.
    const Case cases[] = {
        {"sa", "a;b", true},
        {"sa", "x}y", true},
        {"sa", "x}", true},
        {"sa", "{a;b", true},
        {"sa", "it's \"q\"", true},
        {"sa", " pad ", true},
        {"sa", "p=w;UID=other", true},
        {"sa", "密码;帐套", true},
        {"u;v", "pw", true},
        {"o'neil", "pw", true},
        {"sa", "Abc123xyZ", true},
        {"sa", "~!@#$%^&*_-+=`|\\(){}[]:;\"'<>,.?/", true},
        {"~!@#$%^&*_-+=`|(){}[]:;\"'<>,.?/", "pw", true},
        {"sa", "a;}b", true},
        {"sa", "{a}", true},
        {"sa", "a;b}", true},
        {"sa", "x.dsn1", true},
        {"my.dsn", "pw", true},
        {"sa", "in ner", true},
        {"管理员", "密码{}", true},
        {"u;}", "pw", true},
        {"sa", "x};UID=other", false},
        {"u};", "pw", false},
    };
    for (const Case& c : cases) {
        // Each case gets a server that accepts only this user and password, so a successful open
        // proves the values arrived unchanged.
        auto server = startServer(c.user, c.password);
        Connection conn;
        conn.setLoginDetails({serverName(server->port()), q(c.user), q(c.password)});
        if (c.carried) {
            EXPECT_NO_THROW(conn.open()) << c.user << "/" << c.password;
            EXPECT_TRUE(conn.isOpen()) << c.user << "/" << c.password;
            // The same value cut at its last character, or a brace longer, must not be accepted.
            QString shorter = q(c.password);
            shorter.chop(1);
            for (const QString& other : {shorter, q(c.password) + u'}'}) {
                Connection wrong;
                wrong.setLoginDetails({serverName(server->port()), q(c.user), other});
                EXPECT_THROW(wrong.open(), DatabaseError) << c.password;
            }
        } else {
            // A refused value throws ConnectionStringError rather than DatabaseError, because
            // nothing is sent to the server.
            EXPECT_THROW(conn.open(), ConnectionStringError) << c.user << "/" << c.password;
            EXPECT_FALSE(conn.isOpen());
        }
    }
}
