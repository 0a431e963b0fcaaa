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
        tds_test_server::Options Options;
        Options.password = "pw";
        Options.outputClause = GetParam();
        Server = std::make_unique<tds_test_server::Server>(Options);
        Server->start();
        Server->run("CREATE TABLE ztdb (ztname varchar(200) NULL, dbname varchar(50) NULL)");
        Server->run(createBackupTableStatement("ztdbbk").toStdString());
        selectFamilyTables(0, Tables);
        Connection.setLoginDetails({QStringLiteral("127.0.0.1,%1").arg(Server->port()), "sa", "pw"});
        Connection.open();
    }

    void Insert(const QString& Name, const QString& Db) {
        Server->run("INSERT INTO ztdb (ztname, dbname) VALUES (" +
                    tds_test_server::text::sqlStringLiteral(Name.toStdString()) + ", " +
                    tds_test_server::text::sqlStringLiteral(Db.toStdString()) + ")");
    }
    // A table's rows as "name|db", sorted: the server's own text, so spelling and blanks count.
    Rows Table(const char* Name) {
        Rows Out;
        for (const auto& Row : Server->run(std::string("select ztname, dbname from ") + Name))
            Out.push_back(QString::fromStdString(Row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(Row[1].value_or("<null>")));
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    static std::vector<AccountSet> Sets(const Rows& Listed) {
        std::vector<AccountSet> Out;
        for (const QString& Row : Listed)
            Out.push_back({Row.section(u'|', 0, 0), Row.section(u'|', 1)});
        return Out;
    }
    // Moves the listed sets from ztdb to ztdbbk (or back); the indexes of those that failed.
    std::vector<std::size_t> Move(const Rows& Listed, bool Hide = true) {
        std::vector<std::size_t> Failed;
        moveAccountSets(
            Connection, Query, Tables, Hide ? Tables.mainTable : Tables.backupTable,
            Hide ? Tables.backupTable : Tables.mainTable, Sets(Listed),
            [&](std::size_t Index, const database::DatabaseError&) { Failed.push_back(Index); },
            OutputClause);
        return Failed;
    }

    std::unique_ptr<tds_test_server::Server> Server;
    FamilyTables Tables;
    database::Connection Connection;
    database::Query Query{Connection};
    bool OutputClause = true;
};

} // namespace

TEST_P(CatalogueMoveTest, TheInsertAddsAsManyRowsAsTheDeleteRemoved) {
    Insert("2021年度总账", "ZT2021");
    Insert("2021年度总账", "ZT2021"); // a second identical row
    Insert("北京总部帐套", "ZT2021_2");
    Insert("O'Neil贸易", "ZT2021_5");
    const Rows Listed = Table("ztdb");
    Server->run("DELETE FROM ztdb WHERE dbname='ZT2021_2'"); // another client was first
    EXPECT_TRUE(Move(Listed).empty());
    EXPECT_EQ(Table("ztdbbk"), (Rows{"2021年度总账|ZT2021", "2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5"}))
        << "both identical rows kept, the removed one not invented";
    EXPECT_TRUE(Table("ztdb").empty());
}

TEST_P(CatalogueMoveTest, ARowChangedByAnotherClientBetweenTheReadAndTheDeleteStaysWhereItWas) {
    if (GetParam())
        GTEST_SKIP() << "with the OUTPUT clause the rows are read and deleted by one statement";
    struct Case {
        const char* What;
        std::string Change; // run by another client after the read, before the delete
    };
    // The delete then removes fewer rows than were read, or more: inserting what was read would
    // invent an account set or lose one.
    const Case Cases[] = {
        {"changed away", "UPDATE ztdb SET dbname='ZT1X' WHERE dbname='ZT1'"},
        {"a copy added", "INSERT INTO ztdb (ztname, dbname) VALUES ('甲', 'ZT1')"},
    };
    for (const Case& C : Cases) {
        Server->run("DELETE FROM ztdb");
        Insert("甲", "ZT1");
        Server->runBeforeStatementMatching("^delete from ztdb where", C.Change);
        EXPECT_EQ(Move({"甲|ZT1"}), std::vector<std::size_t>{0}) << C.What << ": reported";
        EXPECT_TRUE(Table("ztdbbk").empty()) << C.What;
        EXPECT_FALSE(Table("ztdb").empty()) << C.What;
        EXPECT_TRUE(Connection.isOpen()) << C.What;
    }
}

TEST_P(CatalogueMoveTest, RowsThatDifferOnlyInCaseOrTrailingBlanksKeepTheirOwnSpelling) {
    // The server matches them as one; each must still arrive as it was stored.
    const Rows Own = {"ALPHA帐套|ZT1", "Alpha帐套|ZT1", "x |y", "x|y", "x|y "};
    for (const QString& Row : Own)
        Insert(Row.section(u'|', 0, 0), Row.section(u'|', 1));
    for (const QString& Row : Own) // one at a time, each as the grid shows it
        EXPECT_TRUE(Move({Row}).empty()) << Row.toStdString();
    EXPECT_EQ(Table("ztdbbk"), Own);
    EXPECT_TRUE(Move(Own, false).empty()); // all at once
    EXPECT_EQ(Table("ztdb"), Own);
    EXPECT_TRUE(Table("ztdbbk").empty());
}

TEST_P(CatalogueMoveTest, ARefusedStatementLeavesEverySetWhereItWas) {
    struct Case {
        const char* What;
        const char* Pattern;
    };
    // With the OUTPUT clause a refused chunk falls back to one set at a time, so both ways are refused.
    const std::vector<Case> Cases =
        GetParam() ? std::vector<Case>{{"deletes refused", "^delete from ztdb"}}
                   : std::vector<Case>{{"read refused", "^select ztname, dbname from ztdb "},
                                       {"delete refused", "^delete from ztdb "},
                                       {"insert refused", "^insert into ztdbbk"},
                                       {"commit refused", "^COMMIT"}};
    Insert("甲", "ZT1");
    Insert("乙", "ZT2");
    const Rows Listed = Table("ztdb");
    for (const Case& C : Cases) {
        Server->failStatementsMatching(C.Pattern);
        EXPECT_EQ(Move(Listed), (std::vector<std::size_t>{0, 1})) << C.What << ": each set reported";
        EXPECT_EQ(Table("ztdb"), Listed) << C.What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << C.What;
        EXPECT_TRUE(Connection.isOpen()) << C.What;
        Server->clearFaults();
    }
}

TEST_P(CatalogueMoveTest, AMoveThatCannotBeRolledBackDropsTheConnectionRatherThanLeaveItOpen) {
    Insert("甲", "ZT1");
    Insert("乙", "ZT2");
    const Rows Listed = Table("ztdb");
    // The OUTPUT form refused as a server that cannot run it refuses it: the move falls back to the
    // transaction of read, delete and insert, whose insert and rollback then fail.
    Server->failStatementsMatching("delete from ztdb output|insert into ztdbbk|ROLLBACK", 102,
                                   "Incorrect syntax near 'output'.");
    try {
        Move(Listed);
        ADD_FAILURE() << "the second set ran on a connection whose transaction was left open";
    } catch (const database::DatabaseError& Error) {
        EXPECT_TRUE(Error.connectionLost()) << Error.what();
    }
    EXPECT_FALSE(Connection.isOpen());
    // The server ends the transaction of a closed connection on its own thread.
    QElapsedTimer Timer;
    Timer.start();
    while (Table("ztdb") != Listed && Timer.elapsed() < 2000)
        QThread::msleep(10);
    EXPECT_EQ(Table("ztdb"), Listed);
    EXPECT_TRUE(Table("ztdbbk").empty());
}

TEST_P(CatalogueMoveTest, ManyChunksMoveEverySetOnceAndLeaveTheOneThatFails) {
    // 2.5 chunks; the set too long for the backup table sits inside the second chunk.
    const int Listed = int(kMoveChunk * 5 / 2);
    const QString Long(60, u'长');
    std::string Values;
    Rows All;
    for (int i = 1; i <= Listed; ++i) {
        const QString Name = i == int(kMoveChunk) + 7 ? Long : QStringLiteral("帐套%1").arg(i);
        const QString Db = QStringLiteral("ZT%1").arg(i, 5, 10, QChar(u'0'));
        Values += std::string(Values.empty() ? "" : ", ") + "(" +
                  tds_test_server::text::sqlStringLiteral(Name.toStdString()) + ", '" + Db.toStdString() +
                  "')";
        All.push_back(Name + u'|' + Db);
    }
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + Values);
    Server->clearStatementLog();
    EXPECT_EQ(Move(All), std::vector<std::size_t>{kMoveChunk + 6});
    const QString Stayed = All[kMoveChunk + 6];
    EXPECT_EQ(Table("ztdb"), Rows{Stayed});
    Rows Moved = All;
    Moved.erase(std::find(Moved.begin(), Moved.end(), Stayed));
    std::sort(Moved.begin(), Moved.end());
    EXPECT_EQ(Table("ztdbbk"), Moved);
    if (GetParam()) {
        // Three chunk statements, then the failed chunk's sets one at a time: begin, the read, the
        // delete, the insert and the commit each, a rollback in place of the commit for the one that
        // failed.
        EXPECT_EQ(Server->statementLog().size(), 3u + kMoveChunk * 5);
    }
}

TEST_P(CatalogueMoveTest, TablesAreCheckedCreatedAndListedUpToTheFirstNull) {
    Server->run("DROP TABLE ztdbbk");
    FamilyTables Missing = Tables;
    Missing.mainTable = "nosuch";
    EXPECT_EQ(tableState(Query, Missing), TableState::CatalogueMissing);
    EXPECT_EQ(tableState(Query, Tables), TableState::BackupMissing);
    createBackupTable(Query, "ztdbbk");
    EXPECT_EQ(tableState(Query, Tables), TableState::BothExist);
    EXPECT_EQ(Query.pendingResults(), 2) << "both listings wait in the slot";

    Insert("甲", "ZT1");
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES ('乙', NULL)");
    Insert("丙", "ZT3");
    Query.close();
    EXPECT_THROW(readListing(Query, Tables), database::DatabaseError) << "no listing open";
    openListing(Query, "ztdb");
    const Listing L = readListing(Query, Tables);
    EXPECT_EQ(L.count, 3);
    ASSERT_EQ(L.rows.size(), 1u);
    EXPECT_EQ(L.rows[0].name, "甲");
    ASSERT_TRUE(L.null.has_value());
    EXPECT_TRUE(QString::fromStdString(L.null->what()).contains("dbname")) << L.null->what();
}

INSTANTIATE_TEST_SUITE_P(Servers, CatalogueMoveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "WithOutputClause" : "WithoutOutputClause";
                         });
