// The catalogue's statements on a server, without a window: the tables' state, the listings and the
// moves of account sets, against the TDS test server with and without the OUTPUT clause.
#include "core/catalogue/CatalogueMove.h"
#include "core/catalogue/CatalogueStatements.h"
#include "core/catalogue/CatalogueTables.h"
#include "tests/support/QStringPrinting.h"
#include "tools/tds_test_server/TdsTestServer.h"
#include "tools/tds_test_server/TdsText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace catalogue;
using Rows = std::vector<QString>;

namespace {

class CatalogueMoveTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tds_test_server::Options options;
        options.password = "pw";
        options.outputClause = GetParam();
        Server = std::make_unique<tds_test_server::Server>(options);
        Server->start();
        Server->run("CREATE TABLE ztdb (ztname varchar(200) NULL, dbname varchar(50) NULL)");
        Server->run(createBackupTableStatement("ztdbbk").toStdString());
        selectFamilyTables(0, Tables);
        Connection.setLoginDetails({QStringLiteral("127.0.0.1,%1").arg(Server->port()), "sa", "pw"});
        Connection.open();
    }

    void insert(const QString& name, const QString& db) {
        Server->run("INSERT INTO ztdb (ztname, dbname) VALUES (" +
                    tds_test_server::text::sqlStringLiteral(name.toStdString()) + ", " +
                    tds_test_server::text::sqlStringLiteral(db.toStdString()) + ")");
    }
    // A table's rows as "name|db", sorted: the server's own text, so spelling and blanks count.
    Rows tableRows(const char* name) {
        Rows out;
        for (const auto& row : Server->run(std::string("select ztname, dbname from ") + name))
            out.push_back(QString::fromStdString(row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(row[1].value_or("<null>")));
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<AccountSet> accountSets(const Rows& listed) {
        std::vector<AccountSet> out;
        for (const QString& row : listed)
            out.push_back({row.section(u'|', 0, 0), row.section(u'|', 1)});
        return out;
    }
    // Moves the listed sets from ztdb to ztdbbk (or back); the indexes of those that failed.
    std::vector<std::size_t> moveRows(const Rows& listed, bool hide = true) {
        std::vector<std::size_t> failed;
        moveAccountSets(
            Connection, m_query, Tables, hide ? Tables.mainTable : Tables.backupTable,
            hide ? Tables.backupTable : Tables.mainTable, accountSets(listed),
            [&](std::size_t index, const database::DatabaseError&) { failed.push_back(index); },
            m_outputClause);
        return failed;
    }

    std::unique_ptr<tds_test_server::Server> Server;
    FamilyTables Tables;
    database::Connection Connection;
    database::Query m_query{Connection};
    bool m_outputClause = true;
};

} // namespace

TEST_P(CatalogueMoveTest, TheInsertAddsAsManyRowsAsTheDeleteRemoved) {
    insert("2021年度总账", "ZT2021");
    insert("2021年度总账", "ZT2021"); // a second identical row
    insert("北京总部帐套", "ZT2021_2");
    insert("O'Neil贸易", "ZT2021_5");
    const Rows listed = tableRows("ztdb");
    Server->run("DELETE FROM ztdb WHERE dbname='ZT2021_2'"); // another client was first
    EXPECT_TRUE(moveRows(listed).empty());
    EXPECT_EQ(tableRows("ztdbbk"),
              (Rows{"2021年度总账|ZT2021", "2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5"}))
        << "both identical rows kept, the removed one not invented";
    EXPECT_TRUE(tableRows("ztdb").empty());
}

TEST_P(CatalogueMoveTest, ARowChangedByAnotherClientBetweenTheReadAndTheDeleteStaysWhereItWas) {
    if (GetParam())
        GTEST_SKIP() << "with the OUTPUT clause the rows are read and deleted by one statement";
    struct Case {
        const char* what;
        std::string change; // run by another client after the read, before the delete
    };
    // The delete then removes fewer rows than were read, or more: inserting what was read would
    // invent an account set or lose one.
    const Case cases[] = {
        {"changed away", "UPDATE ztdb SET dbname='ZT1X' WHERE dbname='ZT1'"},
        {"a copy added", "INSERT INTO ztdb (ztname, dbname) VALUES ('甲', 'ZT1')"},
    };
    for (const Case& c : cases) {
        Server->run("DELETE FROM ztdb");
        insert("甲", "ZT1");
        Server->runBeforeStatementMatching("^delete from ztdb where", c.change);
        EXPECT_EQ(moveRows({"甲|ZT1"}), std::vector<std::size_t>{0}) << c.what << ": reported";
        EXPECT_TRUE(tableRows("ztdbbk").empty()) << c.what;
        EXPECT_FALSE(tableRows("ztdb").empty()) << c.what;
        EXPECT_TRUE(Connection.isOpen()) << c.what;
    }
}

TEST_P(CatalogueMoveTest, RowsThatDifferOnlyInCaseOrTrailingBlanksKeepTheirOwnSpelling) {
    // The server matches them as one; each must still arrive as it was stored.
    const Rows own = {"ALPHA帐套|ZT1", "Alpha帐套|ZT1", "x |y", "x|y", "x|y "};
    for (const QString& row : own)
        insert(row.section(u'|', 0, 0), row.section(u'|', 1));
    for (const QString& row : own) // one at a time, each as the grid shows it
        EXPECT_TRUE(moveRows({row}).empty()) << row.toStdString();
    EXPECT_EQ(tableRows("ztdbbk"), own);
    EXPECT_TRUE(moveRows(own, false).empty()); // all at once
    EXPECT_EQ(tableRows("ztdb"), own);
    EXPECT_TRUE(tableRows("ztdbbk").empty());
}

TEST_P(CatalogueMoveTest, ARefusedStatementLeavesEverySetWhereItWas) {
    struct Case {
        const char* what;
        const char* pattern;
    };
    // With the OUTPUT clause a refused chunk falls back to one set at a time, so both ways are refused.
    const std::vector<Case> cases =
        GetParam() ? std::vector<Case>{{"deletes refused", "^delete from ztdb"}}
                   : std::vector<Case>{{"read refused", "^select ztname, dbname from ztdb "},
                                       {"delete refused", "^delete from ztdb "},
                                       {"insert refused", "^insert into ztdbbk"},
                                       {"commit refused", "^COMMIT"}};
    insert("甲", "ZT1");
    insert("乙", "ZT2");
    const Rows listed = tableRows("ztdb");
    for (const Case& c : cases) {
        Server->failStatementsMatching(c.pattern);
        EXPECT_EQ(moveRows(listed), (std::vector<std::size_t>{0, 1})) << c.what << ": each set reported";
        EXPECT_EQ(tableRows("ztdb"), listed) << c.what;
        EXPECT_TRUE(tableRows("ztdbbk").empty()) << c.what;
        EXPECT_TRUE(Connection.isOpen()) << c.what;
        Server->clearFaults();
    }
}

TEST_P(CatalogueMoveTest, AMoveThatCannotBeRolledBackDropsTheConnectionRatherThanLeaveItOpen) {
    insert("甲", "ZT1");
    insert("乙", "ZT2");
    const Rows listed = tableRows("ztdb");
    // The OUTPUT form refused as a server that cannot run it refuses it: the move falls back to the
    // transaction of read, delete and insert, whose insert and rollback then fail.
    Server->failStatementsMatching("delete from ztdb output|insert into ztdbbk|ROLLBACK", 102,
                                   "Incorrect syntax near 'output'.");
    try {
        moveRows(listed);
        ADD_FAILURE() << "the second set ran on a connection whose transaction was left open";
    } catch (const database::DatabaseError& error) {
        EXPECT_TRUE(error.connectionLost()) << error.what();
    }
    EXPECT_FALSE(Connection.isOpen());
    // The server ends the transaction of a closed connection on its own thread.
    QElapsedTimer timer;
    timer.start();
    while (tableRows("ztdb") != listed && timer.elapsed() < 2000)
        QThread::msleep(10);
    EXPECT_EQ(tableRows("ztdb"), listed);
    EXPECT_TRUE(tableRows("ztdbbk").empty());
}

TEST_P(CatalogueMoveTest, ManyChunksMoveEverySetOnceAndLeaveTheOneThatFails) {
    // 2.5 chunks; the set too long for the backup table sits inside the second chunk.
    const int listed = int(kMoveChunk * 5 / 2);
    const QString longName(60, u'长');
    std::string values;
    Rows all;
    for (int i = 1; i <= listed; ++i) {
        const QString name = i == int(kMoveChunk) + 7 ? longName : QStringLiteral("帐套%1").arg(i);
        const QString db = QStringLiteral("ZT%1").arg(i, 5, 10, QChar(u'0'));
        values += std::string(values.empty() ? "" : ", ") + "(" +
                  tds_test_server::text::sqlStringLiteral(name.toStdString()) + ", '" + db.toStdString() +
                  "')";
        all.push_back(name + u'|' + db);
    }
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + values);
    Server->clearStatementLog();
    EXPECT_EQ(moveRows(all), std::vector<std::size_t>{kMoveChunk + 6});
    const QString stayed = all[kMoveChunk + 6];
    EXPECT_EQ(tableRows("ztdb"), Rows{stayed});
    Rows moved = all;
    moved.erase(std::find(moved.begin(), moved.end(), stayed));
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(tableRows("ztdbbk"), moved);
    if (GetParam()) {
        // Three chunk statements, then the failed chunk's sets one at a time: begin, the read, the
        // delete, the insert and the commit each, a rollback in place of the commit for the one that
        // failed.
        EXPECT_EQ(Server->statementLog().size(), 3u + kMoveChunk * 5);
    }
}

TEST_P(CatalogueMoveTest, TablesAreCheckedCreatedAndListedUpToTheFirstNull) {
    Server->run("DROP TABLE ztdbbk");
    FamilyTables missing = Tables;
    missing.mainTable = "nosuch";
    EXPECT_EQ(tableState(m_query, missing), TableState::CatalogueMissing);
    EXPECT_EQ(tableState(m_query, Tables), TableState::BackupMissing);
    createBackupTable(m_query, "ztdbbk");
    EXPECT_EQ(tableState(m_query, Tables), TableState::BothExist);
    EXPECT_EQ(m_query.pendingResults(), 2) << "both listings wait in the slot";

    insert("甲", "ZT1");
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES ('乙', NULL)");
    insert("丙", "ZT3");
    m_query.close();
    EXPECT_THROW(readListing(m_query, Tables), database::DatabaseError) << "no listing open";
    openListing(m_query, "ztdb");
    const Listing listing = readListing(m_query, Tables);
    EXPECT_EQ(listing.count, 3);
    ASSERT_EQ(listing.rows.size(), 1u);
    EXPECT_EQ(listing.rows[0].name, "甲");
    ASSERT_TRUE(listing.null.has_value());
    EXPECT_TRUE(QString::fromStdString(listing.null->what()).contains("dbname")) << listing.null->what();
}

INSTANTIATE_TEST_SUITE_P(Servers, CatalogueMoveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                             return paramInfo.param ? "WithOutputClause" : "WithoutOutputClause";
                         });
