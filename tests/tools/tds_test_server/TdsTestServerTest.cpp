/*
 * Runs FreeTDS's ODBC driver, through OdbcClient, against the in-process tds_test_server::Server
 * and checks its answers against SQL Server's behaviour. The fixture starts a fresh server per
 * test with the password "secret" and seeds ztdb with two rows. server.run executes SQL on the
 * server directly, to set up and check state without the wire, while OdbcClient goes over TCP.
 * Parameterised suites repeat a test over accounts, TDS versions, inserted values and transaction
 * protocols. Fault hooks on the server (failStatementsMatching, refuseCreateTable,
 * dropConnectionAfterRequests) let tests force errors that the client must report.
 */
#include "tools/tds_test_server/TdsTestServer.h"
#include "tests/tools/tds_test_server/OdbcClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using tds_test_server::Options;
using tds_test_server::Server;
using Params = std::vector<std::optional<std::string>>;

namespace {

// Both statements name their table in three parts with differing case and brackets and end in ON
// [PRIMARY]. The server must accept this form and later find the tables under any case.
const char* kCreateFamily0 =
    "CREATE TABLE Master.dbo.[ZtDbBk] ([ztid] [int] IDENTITY (1, 1) NOT NULL ,[dbname] "
    "[varchar] (50) NULL ,[ztname] [varchar] (50) NULL) ON [PRIMARY]";
const char* kCreateFamily1 =
    "CREATE TABLE master.[dbo].[NelkocwZtbk] ([order] [int] IDENTITY (1, 1) NOT NULL "
    ",[dbname] [varchar] (50) NULL ,[fullname] [varchar] (50) NULL) ON [PRIMARY]";

Options options() {
    Options o;
    o.password = "secret";
    return o;
}

// True when any diagnostic record of the result carried that native number.
bool hasError(const OdbcClient::Result& r, int number) {
    for (int n : r.nativeErrors)
        if (n == number)
            return true;
    return false;
}

class TdsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        server.run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('2025年度总账', 'ZT2025')");
        server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('上海分公司帐套', 'ZT001')");
    }

    OdbcClient::Result connect(OdbcClient& client, const std::string& version = "7.4") {
        return client.connect(OdbcClient::connectionString(server.port(), "sa", "secret", version));
    }

    // Ordered by the first two columns, so before/after comparisons do not depend on the order
    // rows are stored in.
    std::vector<tds_test_server::Row> table(const std::string& name) {
        return server.run("select * from " + name + " order by 1, 2");
    }

    // A member, so each test gets its own server and the rows one test adds never reach another.
    Server server{options()};
};

struct LoginCase {
    const char* user;
    const char* password;
    bool accepted;
};

class LoginTest : public TdsServerTest, public ::testing::WithParamInterface<LoginCase> {};

// The cases show the user name is compared with case ("SA" is refused) and an empty password
// fails. The error text quotes the user as the client sent it.
TEST_P(LoginTest, AcceptsOnlyTheAccountItWasStartedWith) {
    const auto& c = GetParam();
    OdbcClient client;
    const auto r = client.connect(OdbcClient::connectionString(server.port(), c.user, c.password));
    EXPECT_EQ(r.ok, c.accepted) << r.errorText;
    if (!c.accepted) {
        EXPECT_TRUE(hasError(r, 18456)) << r.errorText;
        EXPECT_NE(r.errorText.find(std::string("Login failed for user '") + c.user + "'."), std::string::npos)
            << r.errorText;
    }
}

INSTANTIATE_TEST_SUITE_P(Accounts, LoginTest,
                         ::testing::Values(LoginCase{"sa", "secret", true}, LoginCase{"sa", "wrong", false},
                                           LoginCase{"sa", "", false}, LoginCase{"admin", "secret", false},
                                           LoginCase{"SA", "secret", false}));

class VersionTest : public TdsServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VersionTest, EveryPinnableVersionLogsInAndLists) {
    OdbcClient client;
    ASSERT_TRUE(connect(client, GetParam()).ok);
    const auto r = client.exec("select * from ztdb");
    ASSERT_TRUE(r.ok) << r.errorText;
    ASSERT_EQ(r.rows.size(), 2u);
    // Without an order by, the rows are expected in insertion order: row 0 is the first seeded
    // row, and row 1 column 1 is the second row's dbname.
    EXPECT_EQ(r.rows[0][0], "2025年度总账");
    EXPECT_EQ(r.rows[1][1], "ZT001");
}

INSTANTIATE_TEST_SUITE_P(Tds, VersionTest, ::testing::Values("7.1", "7.2", "7.3", "7.4"));

TEST_F(TdsServerTest, SysobjectsFindsUserTablesByNameWithoutRegardToCase) {
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const struct {
        const char* name;
        std::size_t rows;
    } cases[] = {{"ztdb", 1}, {"ZTDB", 1}, {"ztdbbk", 0}, {"sqlite_master", 0}};
    for (const auto& c : cases) {
        const auto r =
            client.exec(std::string("select * from sysobjects where type='U' and name='") + c.name + "'");
        ASSERT_TRUE(r.ok) << r.errorText;
        EXPECT_EQ(r.rows.size(), c.rows) << c.name;
    }
}

TEST_F(TdsServerTest, BackupTableStatementsCreateTablesThatSysobjectsFinds) {
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    for (const char* statement : {kCreateFamily0, kCreateFamily1}) {
        const auto r = client.exec(statement);
        EXPECT_TRUE(r.ok) << statement << "\n" << r.errorText;
    }
    // "Nelkocwztbk" and "ZtDbBk" differ in case from the names as created, yet each must be found
    // once.
    for (const char* name : {"ztdbbk", "Nelkocwztbk", "ZtDbBk"}) {
        const auto r =
            client.exec(std::string("select * from sysobjects where type='U' and name='") + name + "'");
        EXPECT_EQ(r.rows.size(), 1u) << name;
    }
    // The identity column numbers the rows; the insert names only the two text columns.
    auto r = client.exec("insert into ztdbbk (ztname, dbname) values (?, ?)", {"帐套", "DB1"});
    ASSERT_TRUE(r.ok) << r.errorText;
    r = client.exec("select * from ZTDBBK");
    ASSERT_EQ(r.rows.size(), 1u);
    // Columns come back in declared order (ztid, dbname, ztname). The identity gives the first row
    // 1, and every value arrives as text, so it reads "1".
    EXPECT_EQ(r.rows[0], (std::vector<std::optional<std::string>>{"1", "DB1", "帐套"}));

    r = client.exec(kCreateFamily0);
    // Creating the same table a second time must fail with native error 2714.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(hasError(r, 2714)) << r.errorText;
}

TEST_F(TdsServerTest, ListingCarriesChineseTextAndNulls) {
    // The doubled apostrophe in the literal is stored as a single one.
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('O''Neil贸易', NULL)");
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const auto r = client.exec("select * from ztdb where dbname is null");
    ASSERT_TRUE(r.ok) << r.errorText;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], "O'Neil贸易");
    EXPECT_EQ(r.rows[0][1], std::nullopt);
}

struct InsertCase {
    const char* label;
    std::string name;
    bool accepted;
};

class ParameterTest : public TdsServerTest, public ::testing::WithParamInterface<InsertCase> {};

// The limit counts code-page bytes, not characters. 50 ASCII letters fit and 51 do not, while 25
// "帐" fit and 26 do not, so each of those characters takes two bytes of varchar(50).
TEST_P(ParameterTest, InsertHonoursTheVarcharLimitInCodePageBytes) {
    const auto& c = GetParam();
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const auto before = table("ztdb");
    const auto r = client.exec("insert into ztdb (ztname, dbname) values (?, ?)", {c.name, "DB"});
    EXPECT_EQ(r.ok, c.accepted) << r.errorText;
    if (c.accepted) {
        EXPECT_EQ(r.rowCount, 1);
        const auto rows = server.run("select ztname from ztdb where dbname = 'DB'");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], c.name);
    } else {
        EXPECT_TRUE(hasError(r, 8152)) << r.errorText;
        EXPECT_NE(r.errorText.find("String or binary data would be truncated."), std::string::npos);
        // A refused insert leaves the table exactly as it was.
        EXPECT_EQ(table("ztdb"), before);
    }
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Values, ParameterTest,
                         ::testing::Values(InsertCase{"apostrophe", "O'Neil贸易", true},
                                           InsertCase{"chinese", "2025年度总账", true},
                                           InsertCase{"ascii50", repeat("a", 50), true},
                                           InsertCase{"ascii51", repeat("a", 51), false},
                                           InsertCase{"chinese25", repeat("帐", 25), true},
                                           InsertCase{"chinese26", repeat("帐", 26), false}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(TdsServerTest, ParameterisedDeleteMatchesBothValuesAndCountsRows) {
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('O''Neil贸易', 'ZT002')");
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('O''Neil贸易', 'ZT003')");
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const struct {
        const char* name;
        const char* db;
        long deleted;
    } cases[] = {
        {"O'Neil贸易", "ZT002", 1}, {"O'Neil贸易", "ZT002", 0}, {"o'neil贸易", "ZT003", 1}, {"x", "y", 0}};
    for (const auto& c : cases) {
        const auto r = client.exec("delete from ztdb where ztname=? and dbname=?", {c.name, c.db});
        ASSERT_TRUE(r.ok) << r.errorText;
        EXPECT_EQ(r.rowCount, c.deleted) << c.name << " " << c.db;
    }
    EXPECT_EQ(table("ztdb").size(), 2u);
    const auto log = server.statementLog();
    ASSERT_FALSE(log.empty());
    // The logged form shows ODBC parameters reaching the server as sp_executesql with @P1 and @P2.
    EXPECT_EQ(log.back(), "sp_executesql delete from ztdb where ztname=@P1 and dbname=@P2");
}

TEST_F(TdsServerTest, DeleteOutputIntoMovesExactlyTheDeletedRowsOrNothing) {
    server.run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, ztname "
               "varchar(50) NULL)");
    // dbname varchar(5) cannot hold the 6-byte 'ZT2025', so the first move below must fail as a
    // whole.
    server.run("CREATE TABLE narrow (dbname varchar(5) NULL, ztname varchar(50) NULL)");
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('Alpha帐套', 'ZT1')");
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('ALPHA帐套', 'ZT1 ')");
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('Alpha帐套', 'ZT1')");
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const std::string move = "delete from master.dbo.ztdb output deleted.ztname, deleted.dbname into ztdbbk "
                             "(ztname, dbname) where (ztname=? and dbname=?) or (ztname=? and dbname=?)";

    // A row the target cannot take fails the whole statement: nothing deleted, nothing inserted.
    const auto before = table("ztdb");
    const auto refused = client.exec(
        "delete from ztdb output deleted.ztname, deleted.dbname into narrow (ztname, dbname) where dbname=?",
        {"ZT2025"});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(hasError(refused, 8152)) << refused.errorText;
    EXPECT_EQ(table("ztdb"), before);
    EXPECT_TRUE(table("narrow").empty());

    // Matched as the collation compares; moved as stored, identical rows both.
    const auto moved = client.exec(move, {"alpha帐套", "ZT1", "nosuch", "x"});
    ASSERT_TRUE(moved.ok) << moved.errorText;
    EXPECT_EQ(moved.rowCount, 3);
    const auto backup = server.run("select ztname, dbname from ztdbbk order by ztid");
    ASSERT_EQ(backup.size(), 3u);
    std::multiset<std::string> rows;
    for (const auto& row : backup)
        rows.insert(*row[0] + "|" + *row[1]);
    EXPECT_EQ(rows, (std::multiset<std::string>{"Alpha帐套|ZT1", "Alpha帐套|ZT1", "ALPHA帐套|ZT1 "}));
    EXPECT_EQ(table("ztdb").size(), 2u);

    Options old = options();
    // This server is started without the output clause, and the same move statement must be
    // refused with 102 instead.
    old.outputClause = false;
    Server older(old);
    older.start();
    older.run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
    older.run("CREATE TABLE ztdbbk (dbname varchar(50) NULL, ztname varchar(50) NULL)");
    OdbcClient oldClient;
    ASSERT_TRUE(oldClient.connect(OdbcClient::connectionString(older.port(), "sa", "secret")).ok);
    const auto unknown = oldClient.exec(move, {"a", "b", "c", "d"});
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(hasError(unknown, 102)) << unknown.errorText;
}

class TransactionTest : public TdsServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TransactionTest, RollbackLeavesTheDataAsItWasAndCommitKeepsIt) {
    OdbcClient client;
    ASSERT_TRUE(connect(client, GetParam()).ok);
    const auto before = table("ztdb");
    // With autocommit off, the delete and insert stay in one transaction until endTransaction.
    ASSERT_TRUE(client.setAutocommit(false).ok);
    ASSERT_TRUE(client.exec("delete from ztdb where ztname=? and dbname=?", {"2025年度总账", "ZT2025"}).ok);
    ASSERT_TRUE(client.exec("insert into ztdb (ztname, dbname) values (?, ?)", {"新帐套", "ZT9"}).ok);
    ASSERT_TRUE(client.endTransaction(false).ok);
    EXPECT_EQ(table("ztdb"), before);

    ASSERT_TRUE(client.exec("insert into ztdb (ztname, dbname) values (?, ?)", {"新帐套", "ZT9"}).ok);
    ASSERT_TRUE(client.endTransaction(true).ok);
    ASSERT_TRUE(client.setAutocommit(true).ok);
    // After the rollback left the table unchanged, only the committed insert remains, so the table
    // has one row more.
    EXPECT_EQ(table("ztdb").size(), before.size() + 1);
}

// 7.1 asks with batches ("BEGIN TRANSACTION", "IF @@TRANCOUNT > 0 ROLLBACK ..."), 7.2 and later with
// transaction-manager requests.
INSTANTIATE_TEST_SUITE_P(Tds, TransactionTest, ::testing::Values("7.1", "7.4"));

TEST_F(TdsServerTest, ClosingAConnectionRollsBackItsOpenTransaction) {
    const auto before = table("ztdb");
    {
        // The client's destructor disconnects with the delete still uncommitted. The server must
        // roll it back.
        OdbcClient client;
        ASSERT_TRUE(connect(client).ok);
        ASSERT_TRUE(client.setAutocommit(false).ok);
        ASSERT_TRUE(client.exec("delete from ztdb").ok);
    }
    // The server learns of the close when its connection thread reads the end of the stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms for up to 5 s, since the rollback happens on the server's own thread.
    while (table("ztdb") != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(table("ztdb"), before);
}

// Another session's open transaction holds its locks: by default a statement waits for it until the
// client's own query timeout cancels it; SET LOCK_TIMEOUT n fails the statement with 1222 after n ms
// and the batch goes on; the wait ends as soon as the transaction does.
TEST_F(TdsServerTest, AnOpenTransactionBlocksOtherSessionsAsSqlServersLocksDo) {
    using namespace std::chrono;
    OdbcClient holder;
    ASSERT_TRUE(connect(holder).ok);
    // A delete that matches no row opens the transaction without changing the data. The final
    // select still expects the 2 seeded rows.
    ASSERT_TRUE(holder.exec("begin transaction; delete from ztdb where 1=0").ok);
    OdbcClient blocked;
    ASSERT_TRUE(connect(blocked).ok);
    const auto timed = [&](const std::string& sql) {
        const auto start = steady_clock::now();
        const auto r = blocked.exec(sql);
        return std::make_pair(r, duration_cast<milliseconds>(steady_clock::now() - start).count());
    };

    // A 1 s query timeout: the wait must end with HYT00 after at least 900 ms and well before 4 s.
    blocked.setQueryTimeout(1);
    auto [waited, ms] = timed("select @@LOCK_TIMEOUT; select * from ztdb");
    EXPECT_FALSE(waited.ok);
    EXPECT_EQ(waited.sqlState, "HYT00")
        << "no lock timeout of its own: the client's query timeout ends it " << waited.errorText;
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 4000) << "the cancel ends the wait at once";
    blocked.setQueryTimeout(10);
    auto [after, afterMs] = timed("select @@SPID");
    EXPECT_TRUE(after.ok) << "the connection goes on after the cancel: " << after.errorText;

    // 300 ms lock timeout: 1222 after at least 250 ms. With 0, the failure must come at once
    // (under 1 s).
    ASSERT_TRUE(blocked.exec("SET LOCK_TIMEOUT 300").ok);
    auto [refused, refusedMs] = timed("select * from ztdb; select @@LOCK_TIMEOUT");
    EXPECT_TRUE(hasError(refused, 1222)) << refused.errorText;
    EXPECT_GE(refusedMs, 250);
    EXPECT_LT(refusedMs, 3000);
    auto [zero, zeroMs] = timed("SET LOCK_TIMEOUT 0; select * from ztdb");
    EXPECT_TRUE(hasError(zero, 1222)) << zero.errorText;
    EXPECT_LT(zeroMs, 1000);

    ASSERT_TRUE(blocked.exec("SET LOCK_TIMEOUT -1").ok);
    // Rolls the holder back after 500 ms from another thread while blocked waits on this one. The
    // wait must last at least 400 ms and then see both rows.
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(500));
        holder.exec("rollback");
    });
    auto [waitedOut, waitedOutMs] = timed("select * from ztdb");
    release.join();
    EXPECT_TRUE(waitedOut.ok) << waitedOut.errorText;
    EXPECT_EQ(waitedOut.rows.size(), 2u);
    EXPECT_GE(waitedOutMs, 400) << "it waited for the transaction";
}

TEST_F(TdsServerTest, StatementsItDoesNotUnderstandFail) {
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const struct {
        const char* sql;
        int error;
    } cases[] = {{"frobnicate the table", 102},
                 {"select * from nosuch", 208},
                 {"select nosuch from ztdb", 207},
                 {"select 'unclosed", 105},
                 {"use other", 911}};
    // Each unreadable or unknown statement must fail with its own native error number.
    for (const auto& c : cases) {
        const auto r = client.exec(c.sql);
        EXPECT_FALSE(r.ok) << c.sql;
        EXPECT_TRUE(hasError(r, c.error)) << c.sql << ": " << r.errorText;
    }
}

TEST_F(TdsServerTest, InjectedFailureGivesTheErrorAndChangesNothing) {
    // The pattern is anchored and matches the statement text as sent. The uppercase DELETE below
    // also fails, so matching ignores case.
    server.failStatementsMatching("^delete from ztdb", 1205, "deadlocked");
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const auto before = table("ztdb");
    auto r = client.exec("delete from ztdb where ztname=? and dbname=?", {"2025年度总账", "ZT2025"});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(hasError(r, 1205)) << r.errorText;
    EXPECT_NE(r.errorText.find("deadlocked"), std::string::npos);
    EXPECT_EQ(table("ztdb"), before);
    r = client.exec("DELETE FROM ztdb");
    EXPECT_FALSE(r.ok) << "the pattern ignores case";

    // After clearFaults the same delete runs again normally.
    server.clearFaults();
    EXPECT_TRUE(client.exec("delete from ztdb where ztname=? and dbname=?", {"2025年度总账", "ZT2025"}).ok);
}

TEST_F(TdsServerTest, AnErrorInABatchEndsWhatSqlServerEndsAndNoMore) {
    // Three inserts in one batch, the second failing: a compile error runs none of them, a missing
    // table (208) or a deadlock (1205) ends the batch there, any other error only its statement. The
    // same for the server's own errors and for injected ones, in a batch and in sp_executesql.
    const struct {
        const char* what;
        const char* second; // the failing statement, or nothing with an injected failure
        int injected;       // 0: the server's own error
        int error;
        const char* kept;
    } cases[] = {
        {"syntax error", "insert into t values ('b' 'x')", 0, 102, ""},
        {"unknown column of a table that exists", "insert into t (nosuch) values ('b')", 0, 207, ""},
        {"missing table", "insert into nosuch values ('b')", 0, 208, "a"},
        {"value too long", "insert into t values ('bbbbbbbbbbbb')", 0, 8152, "ac"},
        {"NULL into NOT NULL", "insert into t values (NULL)", 0, 515, "ac"},
        {"injected compile error", nullptr, 156, 156, ""},
        {"injected missing table", nullptr, 208, 208, "a"},
        {"injected deadlock", nullptr, 1205, 1205, "a"},
        {"injected runtime error", nullptr, 50000, 50000, "ac"},
    };
    // Every case runs twice: once as a plain batch and once with the first value bound, so the
    // batch goes as sp_executesql.
    for (const bool rpc : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (rpc ? " (sp_executesql)" : " (batch)");
            // A fresh table per case, dropped at the end, so kept reflects only this case's
            // inserts.
            server.run("CREATE TABLE t (v varchar(10) NOT NULL)");
            if (c.injected)
                server.failStatementsMatching("^insert into t values \\('b'\\)", c.injected);
            OdbcClient client;
            ASSERT_TRUE(connect(client).ok);
            const std::string second = c.second ? c.second : "insert into t values ('b')";
            const std::string batch = "insert into t values (" + std::string(rpc ? "?" : "'a'") + "); " +
                                      second + "; insert into t values ('c')";
            const auto r = rpc ? client.exec(batch, {"a"}) : client.exec(batch);
            // Concatenates the surviving values in order: "" means none ran, "a" means the batch
            // stopped at the failure, and "ac" means only the failing statement was skipped.
            std::string kept;
            for (const auto& row : server.run("select v from t order by v"))
                kept += row[0].value_or("?");
            EXPECT_EQ(kept, c.kept) << what;
            // The client sees the error at once where the first statement did not run.
            if (!*c.kept) {
                EXPECT_FALSE(r.ok) << what;
                EXPECT_TRUE(hasError(r, c.error)) << what << ": " << r.errorText;
            }
            server.clearFaults();
            server.run("DROP TABLE t");
        }
    }
}

TEST_F(TdsServerTest, CountsEveryMessageAClientSends) {
    const std::uint64_t before = server.requestCount();
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    // Connecting costs two requests, and each exec below adds one more.
    EXPECT_EQ(server.requestCount() - before, 2u) << "the pre-login and the login";
    client.exec("select * from ztdb");
    client.exec("select * from ztdb where ztname = ?", {"x"});
    EXPECT_EQ(server.requestCount() - before, 4u) << "a batch and an RPC, one request each";
}

TEST_F(TdsServerTest, RefusedCreateTableFailsWithPermissionError) {
    // The permission error must be 262, and no table may be left behind.
    server.refuseCreateTable();
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    const auto r = client.exec(kCreateFamily0);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(hasError(r, 262)) << r.errorText;
    EXPECT_TRUE(client.exec("select * from sysobjects where type='U' and name='ztdbbk'").rows.empty());
}

TEST_F(TdsServerTest, DroppedConnectionGivesAnErrorNotAHang) {
    OdbcClient client;
    ASSERT_TRUE(connect(client).ok);
    // The next request is answered, then the connection is dropped. The failing exec must return
    // within 5 s, well short of the driver's 10 s timeouts, and the connection stays unusable
    // after it.
    server.dropConnectionAfterRequests(1);
    EXPECT_TRUE(client.exec("select * from ztdb").ok);
    const auto start = std::chrono::steady_clock::now();
    const auto r = client.exec("select * from ztdb");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(client.exec("select * from ztdb").ok);
}

TEST_F(TdsServerTest, MalformedPacketsEndOnlyTheirConnection) {
    const std::string garbage[] = {
        std::string("\x12\x01\x00\x04\x00\x00\x00\x00", 8),                  // length below the header
        std::string("\x10\x01\x00\x10\x00\x00\x00\x00\xff\xff\xff\xff", 12), // truncated login
        std::string("\x10\x01\x00\x0c\x00\x00\x00\x00\x00\x01\x00\x00", 12), // login far too short
        std::string("\x01\x01\xff\xff\x00\x00\x00\x00", 8), // batch before login, body missing
    };
    // Each malformed packet goes on a raw socket of its own. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE. Shutting the write half and reading until recv returns 0 or less waits for
    // the server to end that connection.
    for (const auto& bytes : garbage) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(server.port());
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }
    OdbcClient client;
    // A normal client must still log in and query afterwards, showing the bad packets ended only
    // their own connections.
    ASSERT_TRUE(connect(client).ok);
    EXPECT_TRUE(client.exec("select * from ztdb").ok);
}

} // namespace
