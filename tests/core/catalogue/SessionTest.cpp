// The session's rules without a window: the login's table checks, the moves by their name, the one
// message of a move however many sets stay, and the reconnect after a lost connection.
#include "core/catalogue/Session.h"
#include "core/database/ConnectionString.h"
#include "tests/support/QStringPrinting.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace catalogue;
using Rows = std::vector<QString>;

namespace {

// The message a move reports when a statement is refused or the connection is lost, as the tests
// below expect.
const QString kBusy = QStringLiteral("网络繁忙，请稍后再试！");
// The message a move reports when another program holds the catalogue, or when the server makes
// this client a deadlock victim.
const QString kInUse = QStringLiteral("帐套列表正被其他程序使用，请稍后再试！");

class SessionTest : public ::testing::Test {
protected:
    // Each call starts a new test server that takes password "pw"; the looping tests call it
    // again, and the assignment destroys the previous server along with its tables.
    void SetUp() override {
        tds_test_server::Options options;
        options.password = "pw";
        m_server = std::make_unique<tds_test_server::Server>(options);
        m_server->start();
    }

    database::LoginDetails login(const QString& password = QStringLiteral("pw")) const {
        return {QStringLiteral("127.0.0.1,%1").arg(m_server->port()), QStringLiteral("sa"), password};
    }
    void createCatalogue() {
        m_server->run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES ('甲', 'ZT1'), ('乙', 'ZT2'), ('丙', 'ZT3')");
    }
    void createBackup() { m_server->run(createBackupTableStatement("ztdbbk").toStdString()); }
    // An ASSERT inside a void helper ends only the helper, so a failed login still lets the
    // calling test run on.
    void logIn() { ASSERT_EQ(m_session.login(login(), 0).status, LoginStatus::LoggedIn); }
    // A table's rows as "name|db", sorted.
    Rows table(const char* name) {
        Rows out;
        // value_or("<null>") keeps a NULL cell apart from an empty one; sorting afterwards makes
        // the comparisons independent of the order the server returns rows in.
        for (const auto& row : m_server->run(std::string("select ztname, dbname from ") + name))
            out.push_back(QString::fromStdString(row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(row[1].value_or("<null>")));
        std::sort(out.begin(), out.end());
        return out;
    }
    Rows listed(Listed which) {
        // openListing gives nullopt when the listing opened without trouble; readListing then
        // yields the rows of that listing.
        EXPECT_EQ(m_session.openListing(which), std::nullopt);
        Rows out;
        for (const AccountSet& set : m_session.readListing().rows)
            out.push_back(set.name + u'|' + set.database);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Account sets 帐套0001 ... in ztdb, and the backup table empty.
    std::vector<AccountSet> addAccountSets(int n) {
        createCatalogue();
        // Empties the three rows createCatalogue inserted, so only the generated sets remain.
        m_server->run("DELETE FROM ztdb");
        createBackup();
        std::vector<AccountSet> sets;
        std::string values;
        for (int i = 1; i <= n; ++i) {
            // The numbers are zero-padded to four digits, e.g. i = 7 gives 帐套0007 and ZT0007, so
            // up to 9999 names stay distinct and sort in numeric order.
            sets.push_back({QStringLiteral("帐套%1").arg(i, 4, 10, QChar(u'0')),
                            QStringLiteral("ZT%1").arg(i, 4, 10, QChar(u'0'))});
            // Builds one VALUES list, e.g. "('帐套0001', 'ZT0001'), ('帐套0002', 'ZT0002')", so all n
            // rows go in a single statement.
            values += (values.empty() ? "('" : ", ('") + sets.back().name.toStdString() + "', '" +
                      sets.back().database.toStdString() + "')";
        }
        m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + values);
        return sets;
    }
    // Another program's open transaction on the catalogue, as the accounting product holds one.
    std::unique_ptr<database::Connection> holdTheCatalogue() {
        auto holder = std::make_unique<database::Connection>();
        holder->setLoginDetails(login());
        holder->open();
        // A delete that matches no row (1=0), run inside a transaction that is never committed,
        // leaves ztdb unchanged while the other connection keeps its transaction open until the
        // returned holder is destroyed.
        holder->beginTransaction();
        database::Query query(*holder);
        query.setSql(QStringLiteral("delete from ztdb where 1=0"));
        query.execSql();
        return holder;
    }

    std::unique_ptr<tds_test_server::Server> m_server;
    Session m_session;
};

const std::vector<AccountSet> firstTwo = {{"甲", "ZT1"}, {"乙", "ZT2"}};

} // namespace

TEST_F(SessionTest, LoginChecksTheFamilysTablesAndCreatesAMissingBackupTable) {
    // Each case starts from an empty server and creates only the tables it names; WrongFamily is
    // expected only when ztdb itself is missing.
    const struct {
        const char* what;
        bool catalogue, backup;
        LoginStatus status;
    } cases[] = {
        {"both tables", true, true, LoginStatus::LoggedIn},
        {"no backup table", true, false, LoginStatus::LoggedIn},
        {"no catalogue table", false, true, LoginStatus::WrongFamily},
    };
    for (const auto& c : cases) {
        // SetUp is called again so each case gets a new server, with none of the previous case's
        // tables.
        SetUp();
        if (c.catalogue)
            createCatalogue();
        if (c.backup)
            createBackup();
        // After the clear, the log holds only the login's own statements, so "created" tells
        // whether the login itself issued CREATE TABLE.
        m_server->clearStatementLog();
        const LoginResult result = m_session.login(login(), 0);
        EXPECT_EQ(result.status, c.status) << c.what;
        const auto log = m_server->statementLog();
        const bool created = std::any_of(log.begin(), log.end(),
                                         [](const std::string& s) { return s.find("CREATE TABLE") == 0; });
        // Creation is expected only when the catalogue exists and the backup table does not; with
        // no catalogue the login stops before creating anything.
        EXPECT_EQ(created, !c.backup && c.catalogue) << c.what;
        if (c.status == LoginStatus::WrongFamily) {
            EXPECT_EQ(result.message, QStringLiteral("软件名称设置不正确！")) << c.what;
            EXPECT_FALSE(m_session.connection().isOpen()) << c.what;
            continue;
        }
        EXPECT_TRUE(result.message.isEmpty()) << c.what;
        EXPECT_EQ(listed(Listed::Current).size(), 3u) << c.what;
        EXPECT_TRUE(listed(Listed::Hidden).empty()) << c.what;
    }
}

TEST_F(SessionTest, AFailedLoginThrowsAndItsMessageIsTheLoginFailure) {
    createCatalogue();
    try {
        // A wrong password does not come back as a status: login throws DatabaseError, and
        // loginFailure turns the exception being handled into the message shown to the user.
        m_session.login(login(QStringLiteral("wrong")), 0);
        FAIL() << "the login with a wrong password went through";
    } catch (const database::DatabaseError&) {
        EXPECT_EQ(m_session.loginFailure(std::current_exception()),
                  QStringLiteral("登录失败，请确认输入正确的服务器设置！"));
    }
}

TEST_F(SessionTest, MovesHideAndRestoreByName) {
    createCatalogue();
    createBackup();
    logIn();
    // Hiding moves the two named pairs from ztdb to ztdbbk and asks for the lists to be reloaded.
    MoveResult result = m_session.move(Move::Hide, firstTwo);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_TRUE(result.reload);
    // The rows are sorted as QStrings, so 乙 (U+4E59) comes before 甲 (U+7532).
    EXPECT_EQ(table("ztdbbk"), (Rows{"乙|ZT2", "甲|ZT1"}));
    EXPECT_EQ(listed(Listed::Current), Rows{"丙|ZT3"}) << "the listings came with the move";

    result = m_session.move(Move::Restore, {{"乙", "ZT2"}}, false);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_EQ(table("ztdbbk"), Rows{"甲|ZT1"});
    EXPECT_EQ(listed(Listed::Hidden), Rows{"甲|ZT1"});
}

TEST_F(SessionTest, SeveralRefusedSetsCostOneMessageAndTheListsAreReloaded) {
    createCatalogue();
    createBackup();
    logIn();
    // Error 8152 on every statement that starts with "delete from" refuses the move's delete; the
    // move still asks for a reload, and both tables are left unchanged.
    m_server->failStatementsMatching("^delete from", 8152, "String or binary data would be truncated.");
    const MoveResult result = m_session.move(Move::Hide, firstTwo);
    EXPECT_EQ(result.message, kBusy);
    EXPECT_TRUE(result.reload);
    EXPECT_EQ(table("ztdb").size(), 3u);
    EXPECT_TRUE(table("ztdbbk").empty());
}

// Another program holding the catalogue: SQL Server sets no lock timeout, so the move waits until the
// query timeout and the driver's cancel ends it. The press stops there, whatever the number of sets:
// one message, each set in exactly one table, nothing more asked of the server.
TEST_F(SessionTest, AnotherProgramsLockStopsTheMoveAtItsFirstRefusalWithOneMessage) {
    using namespace std::chrono;
    // One set and 1000 sets are run with the same two-second timeout, to show that the wait, the
    // message and the number of requests do not grow with the number of sets.
    constexpr int kTimeout = 2;
    for (const int n : {1, 1000}) {
        SetUp();
        database::ConnectionSettings settings;
        settings.driver.queryTimeoutSeconds = kTimeout;
        // Room for the server to acknowledge the cancel of a long request, under the sanitizers too:
        // a grace that ends first cuts the connection and reads as a lost link.
        settings.cancelGrace = milliseconds(3000);
        m_session.setConnectionSettings(settings);
        const std::vector<AccountSet> sets = addAccountSets(n);
        logIn();
        const Rows before = table("ztdb");
        auto holder = holdTheCatalogue();
        m_server->clearStatementLog();
        const auto start = steady_clock::now();
        const MoveResult result = m_session.move(Move::Hide, sets);
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_EQ(result.message, kInUse) << n;
        // The move must wait at least the query timeout and end within five seconds more: between
        // 2 and 7 seconds here.
        EXPECT_GE(waited, seconds(kTimeout)) << n;
        EXPECT_LT(waited, seconds(kTimeout + 5)) << n << ": " << waited.count() << " ms";
        // A single logged statement means the first request was the only one sent; with 1000 sets,
        // none of the later requests was tried.
        EXPECT_EQ(m_server->statementLog().size(), 1u) << n << ": the first request, then nothing more";
        EXPECT_FALSE(result.reload) << n;
        EXPECT_FALSE(result.reloadWithoutWaiting) << n << ": nothing moved, the lists shown are true";
        // Destroying the holder ends the other connection's transaction, so the reads that follow
        // are not blocked.
        holder.reset();
        EXPECT_EQ(table("ztdb"), before) << n;
        EXPECT_TRUE(table("ztdbbk").empty()) << n;

        // The same sets are moved again with nothing holding the table, and all n of them reach
        // ztdbbk.
        const MoveResult after = m_session.move(Move::Hide, sets);
        EXPECT_EQ(after.message, std::nullopt) << n << ": the lock gone, the next press works";
        EXPECT_EQ(table("ztdbbk").size(), std::size_t(n));
    }
}

// A refusal after some sets moved (a deadlock the server chose this client to lose, at the second
// request of a long move): those sets are listed, but only where the listing waits for no lock.
TEST_F(SessionTest, ARefusalAfterSomeSetsMovedListsThemOnlyWithoutWaiting) {
    // kMoveChunk + 1 sets take two requests. Only the last request's where clause ends after a
    // single pair, so the pattern refuses the second request, after the first chunk has moved.
    const std::vector<AccountSet> sets = addAccountSets(int(kMoveChunk) + 1);
    logIn();
    m_server->failStatementsMatching("output .* where \\(ztname=@P1 and dbname=@P2\\)$", 1205,
                                     "Transaction (Process ID 52) was deadlocked on lock resources with "
                                     "another process and has been chosen as the deadlock victim. Rerun "
                                     "the transaction.");
    const MoveResult result = m_session.move(Move::Hide, sets);
    EXPECT_EQ(result.message, kInUse);
    EXPECT_FALSE(result.reload);
    // Some sets did move, so the lists are stale; reloadWithoutWaiting asks for them to be read
    // only where no lock has to be waited for.
    EXPECT_TRUE(result.reloadWithoutWaiting);
    EXPECT_EQ(table("ztdbbk").size(), kMoveChunk);
    EXPECT_EQ(table("ztdb").size(), 1u) << "the last set stayed";
    // True here because nothing holds the tables, so both listings open at once.
    ASSERT_TRUE(m_session.openListingsWithoutWaiting());
    EXPECT_EQ(listed(Listed::Current).size(), 1u);
    EXPECT_EQ(listed(Listed::Hidden).size(), kMoveChunk);

    // With the catalogue held, the listing is refused at once rather than after the query timeout,
    // and the session waits for locks again afterwards.
    auto holder = holdTheCatalogue();
    m_server->clearStatementLog();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_session.openListingsWithoutWaiting());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const auto log = m_server->statementLog();
    ASSERT_FALSE(log.empty());
    // The first and last statements show the lock timeout being set to 0 for the listing and put
    // back to -1, which waits without limit, afterwards.
    EXPECT_EQ(log.front(), "SET LOCK_TIMEOUT 0");
    EXPECT_EQ(log.back(), "SET LOCK_TIMEOUT -1");
}

TEST_F(SessionTest, ALostConnectionEndsTheMoveWithOneMessageAndTheNextMoveReconnects) {
    createCatalogue();
    createBackup();
    logIn();
    // The server drops the connection, so the move's first request fails as a lost link rather
    // than a refused statement.
    m_server->dropConnectionAfterRequests(0, true);
    MoveResult result = m_session.move(Move::Hide, firstTwo);
    EXPECT_EQ(result.message, kBusy);
    EXPECT_FALSE(result.reload) << "nothing waits on the server after the message";
    EXPECT_FALSE(m_session.connection().isOpen());
    EXPECT_EQ(table("ztdb").size(), 3u);

    // With logins refused, the reconnect the next move tries fails, and it reports the same busy
    // message with no reload.
    m_server->refuseLogins();
    result = m_session.move(Move::Hide, firstTwo);
    EXPECT_EQ(result.message, kBusy) << "the server down: the reconnect fails";
    EXPECT_FALSE(result.reload);

    // Once logins are accepted again, the move reconnects and runs without any message.
    m_server->clearFaults();
    result = m_session.move(Move::Hide, firstTwo);
    EXPECT_EQ(result.message, std::nullopt) << "the server back: connects anew silently";
    EXPECT_TRUE(result.reload);
    EXPECT_EQ(table("ztdbbk"), (Rows{"乙|ZT2", "甲|ZT1"}));
}
