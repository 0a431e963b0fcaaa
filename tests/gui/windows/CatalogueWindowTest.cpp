// Listing, hiding and restoring account sets through the window: names that fill their columns,
// failed statements, lost connections, and lists that cannot be filled.
#include "tests/gui/windows/ServerLoginFixture.h"

#include "tests/support/KeyTyping.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace server_login;

TEST_F(ServerLoginTest, NamesThatFillTheirColumnsToTheLastByteListHideAndRestoreUnchanged) {
    // Widths in bytes of code page 936, which UTF-8 makes up to half as long again. The tool creates
    // a varchar(50) backup table; a product's own tables may be narrower, and need not match.
    struct Widths {
        int Catalogue;
        int Backup; // 0: the tool creates it
    };
    for (const Widths W : {Widths{50, 0}, Widths{20, 10}, Widths{10, 20}}) {
        const int N = std::min(W.Catalogue, W.Backup ? W.Backup : 50);
        const Rows Full = {
            QString(N / 2, u'帐') + "|" + QString(N, u'd'),                      // all double-byte
            QString(N - 2, u'a') + QStringLiteral("套|") + QStringLiteral("库"), // last one double-byte
            QStringLiteral("a帐").repeated(N / 3) + QString(N % 3, u'b') + "|" + QString(N / 2, u'库'),
            QString((N - 1) / 2, u'总') + QStringLiteral("|ZT"), // one byte short
            QStringLiteral("x|") + QString(N, u'y'),
            QStringLiteral("€—\uFA29€|ZT_EDGE"),
        };
        Start();
        CreateCatalogue("ztdb", "ztname", W.Catalogue);
        if (W.Backup)
            Server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(" +
                        std::to_string(W.Backup) + ") NULL, ztname varchar(" + std::to_string(W.Backup) +
                        ") NULL)");
        for (const QString& Row : Full)
            Insert("ztdb", Row.section(u'|', 0, 0), Row.section(u'|', 1, 1));
        const auto Sorted = [](Rows R) {
            std::sort(R.begin(), R.end());
            return R;
        };
        const std::string What = std::to_string(W.Catalogue) + "/" + std::to_string(W.Backup);
        LogIn(0);
        ASSERT_TRUE(Connected()) << What;
        EXPECT_EQ(Sorted(Listing(Fm->currentSetsGrid)), Sorted(Full)) << What;

        for (std::size_t r = 0; r < Full.size(); ++r) // hide one at a time, from the top
            DoubleClick(Fm->currentSetsGrid, 1);
        EXPECT_TRUE(Table("ztdb").empty()) << What;
        EXPECT_EQ(Sorted(Table("ztdbbk")), Sorted(Full)) << What;
        EXPECT_EQ(Sorted(Listing(Fm->hiddenSetsGrid)), Sorted(Full)) << What;
        for (std::size_t r = 0; r < Full.size(); ++r)
            DoubleClick(Fm->hiddenSetsGrid, 1);
        EXPECT_EQ(Sorted(Table("ztdb")), Sorted(Full)) << What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << What;

        QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
        EXPECT_TRUE(Table("ztdb").empty()) << What;
        EXPECT_EQ(Sorted(Table("ztdbbk")), Sorted(Full)) << What;
        QTest::mouseClick(Fm->restoreAllButton, Qt::LeftButton);
        EXPECT_EQ(Sorted(Table("ztdb")), Sorted(Full)) << What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << What;
        EXPECT_EQ(Sorted(Listing(Fm->currentSetsGrid)), Sorted(Full)) << What;
        EXPECT_TRUE(Recorder.texts().empty()) << What;
        EXPECT_TRUE(Reports.empty()) << What;
    }
}

// Every catalogue case runs against a server with the OUTPUT clause and against one without it.
class CatalogueTest : public ServerLoginTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        OutputClause = GetParam();
        ServerLoginTest::SetUp();
        Fill();
    }
    void Fill() {
        CreateCatalogue();
        Insert("ztdb", "2021年度总账", "ZT2021");
        Insert("ztdb", "O'Neil贸易", "ZT2021_5");
        Insert("ztdb", "北京总部帐套", "ZT2021_2");
    }
    void Ready() {
        LogIn(0);
        ASSERT_TRUE(Connected());
        Server->clearStatementLog();
    }
    // A fresh server and window, logged in, that refuse every statement matching `Pattern` from
    // the hide of the first account set on.
    void HideFirstWithStatementsRefused(const char* Pattern) {
        Start();
        Fill();
        Ready();
        Server->failStatementsMatching(Pattern);
        DoubleClick(Fm->currentSetsGrid, 1);
    }
    const Rows All = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(CatalogueTest, HideAndRestoreMoveRowsBetweenTheTablesAndReloadBothLists) {
    Ready();
    DoubleClick(Fm->currentSetsGrid, 2);
    EXPECT_EQ(Listing(Fm->currentSetsGrid), (Rows{All[0], All[2]}));
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), Rows{All[1]});
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    // A server without the OUTPUT clause refuses the first move's request whole, listings included.
    EXPECT_EQ(Listings("ztdb"), GetParam() ? 1 : 2) << "one reload of both lists";
    EXPECT_EQ(Listings("ztdbbk"), GetParam() ? 1 : 2);

    Select(Fm->currentSetsGrid, 2);
    QTest::mouseClick(Fm->hideOneButton, Qt::LeftButton);
    EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{All[0]});
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), (Rows{All[1], All[2]}));
    EXPECT_EQ(Fm->currentSetsGrid->row(), 1);

    Select(Fm->hiddenSetsGrid, 1);
    QTest::mouseClick(Fm->restoreOneButton, Qt::LeftButton);
    DoubleClick(Fm->hiddenSetsGrid, 1);
    EXPECT_TRUE(Listing(Fm->hiddenSetsGrid).empty());
    EXPECT_EQ(Table("ztdb").size(), 3u);

    Server->clearStatementLog();
    QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
    EXPECT_TRUE(Listing(Fm->currentSetsGrid).empty());
    EXPECT_EQ(Table("ztdbbk"), (Rows{All[0], All[2], All[1]}));
    EXPECT_EQ(Listings("ztdbbk"), 1) << "reloaded once";

    QTest::mouseClick(Fm->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(Table("ztdb"), (Rows{All[0], All[2], All[1]}));
    EXPECT_TRUE(Table("ztdbbk").empty());
    EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(Listing(Fm->hiddenSetsGrid).empty());

    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
    for (const auto& Statement : Log())
        EXPECT_EQ(Statement.find("Neil"), std::string::npos) << "values travel as parameters: " << Statement;
}

TEST_P(CatalogueTest, OperationsOnRowsWithoutAnAccountSetDoNothing) {
    Ready();
    QTest::mouseClick(Fm->restoreAllButton, Qt::LeftButton); // the hidden list is empty
    DoubleClick(Fm->hiddenSetsGrid, 1);
    Select(Fm->currentSetsGrid, 5);
    QTest::mouseClick(Fm->hideOneButton, Qt::LeftButton);
    DoubleClick(Fm->currentSetsGrid, 4);
    EXPECT_TRUE(Log().empty()) << "not even a reload";
    EXPECT_EQ(Table("ztdb").size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
}

TEST_P(CatalogueTest, AFailedStatementLeavesTheAccountSetWhereItWas) {
    struct Case {
        const char* What;
        const char* Pattern;
        bool InsertSent;
    };
    // With the OUTPUT clause the move is one statement; without it, a read, the delete, the insert and
    // the commit in one transaction.
    const std::vector<Case> Cases =
        GetParam() ? std::vector<Case>{{"move refused", "^delete from ztdb output", false}}
                   : std::vector<Case>{{"read refused", "^select ztname, dbname from ztdb ", false},
                                       {"delete refused", "^delete from ztdb ", false},
                                       {"insert refused", "^insert into ztdbbk", true},
                                       {"commit refused", "^COMMIT", true}};
    for (const Case& C : Cases) {
        HideFirstWithStatementsRefused(C.Pattern);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << C.What;
        EXPECT_EQ(Count("insert into"), C.InsertSent ? 1 : 0) << C.What;
        // The move's request carries both listings, but the driver manager withholds every result
        // after a failed first statement (a server without OUTPUT refuses that request whole): they
        // are asked for once more.
        EXPECT_EQ(Listings("ztdb"), 2) << C.What << ": both lists reloaded";
        EXPECT_EQ(Listings("ztdbbk"), 2) << C.What;
        EXPECT_EQ(Table("ztdb").size(), 3u) << C.What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << C.What;
        EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 3u) << C.What;
    }
}

TEST_P(CatalogueTest, ARefusedStepOfTheMovesRequestIsReportedAndEverySetStaysInOneTable) {
    struct Case {
        const char* What;
        const char* Pattern;
        bool Moved;
        bool Reported; // the list that cannot be filled goes to the error report
    };
    const Case Cases[] = {
        {"the move", "^delete from ztdb ", false, false},
        {"the current list", "^select \\* from ztdb$", true, true},
        {"the hidden list", "^select \\* from ztdbbk$", true, true},
    };
    for (const Case& C : Cases) {
        HideFirstWithStatementsRefused(C.Pattern);
        // The driver gives the current list's error in the move's place when the move gave no
        // result of its own: the message may come twice then, never not at all.
        ASSERT_FALSE(Recorder.texts().empty()) << C.What;
        for (const QString& Text : Recorder.texts())
            EXPECT_EQ(Text, Busy) << C.What;
        EXPECT_EQ(Reports.size(), C.Reported ? 1u : 0u) << C.What;
        EXPECT_EQ(Table("ztdbbk").size(), C.Moved ? 1u : 0u) << C.What;
        EXPECT_EQ(Table("ztdb").size() + Table("ztdbbk").size(), 3u) << C.What << ": every set in one table";
        EXPECT_TRUE(Connected()) << C.What;
        if (!C.Reported) {
            EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 3u) << C.What << ": reloaded";
        }
    }
}

TEST_P(CatalogueTest, HideAllGoesOnAfterRowsThatFailAndShowsOneMessage) {
    // A name too long for the backup table makes the insert of its row fail.
    Server->run("DROP TABLE ztdb");
    CreateCatalogue("ztdb", "ztname", 200);
    const QString Long(60, u'长'), Longer(70, u'长');
    Insert("ztdb", "甲", "ZT1");
    Insert("ztdb", Long, "ZT2");
    Insert("ztdb", "丙", "ZT3");
    Insert("ztdb", Longer, "ZT4");
    Ready();
    QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy});
    EXPECT_EQ(Table("ztdb"), (Rows{Long + "|ZT2", Longer + "|ZT4"}));
    EXPECT_EQ(Table("ztdbbk"), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(Listing(Fm->currentSetsGrid), (Rows{Long + "|ZT2", Longer + "|ZT4"}));
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(Listings("ztdbbk"), 2) << "the failed chunk's listings, then the reload";
}

// Another client holding the tables: every set is refused for the one reason, and one press costs one
// message however many sets there are.
TEST_P(CatalogueTest, HideAllAndRestoreAllWhoseEverySetIsRefusedShowOneMessage) {
    Server->run("CREATE TABLE ztdbbk ([ztid] [int] IDENTITY (1, 1) NOT NULL ,[dbname] [varchar] (50) NULL ,"
                "[ztname] [varchar] (50) NULL)");
    std::string Values;
    for (int i = 1; i <= 40; ++i)
        Values += std::string(Values.empty() ? "" : ", ") + "('帐套" + std::to_string(i) + "', 'HZ" +
                  std::to_string(i) + "')";
    Server->run("INSERT INTO ztdbbk (ztname, dbname) VALUES " + Values);
    Ready();
    const Rows Current = Table("ztdb"), Hidden = Table("ztdbbk");
    ASSERT_EQ(Hidden.size(), 40u);
    Server->failStatementsMatching("^delete from", 1222, "Lock request time out period exceeded.");
    for (QToolButton* Button : {Fm->hideAllButton, Fm->restoreAllButton}) {
        Recorder.clear();
        Server->clearStatementLog();
        QTest::mouseClick(Button, Qt::LeftButton);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << Button->objectName().toStdString();
        EXPECT_EQ(Table("ztdb"), Current);
        EXPECT_EQ(Table("ztdbbk"), Hidden);
        // Reloaded once; the failed chunk's own request carried listings that the driver could not
        // give after the move's error.
        EXPECT_GE(Listings("ztdb"), 1) << "both lists reloaded once";
        EXPECT_LE(Listings("ztdb"), 2) << "both lists reloaded once";
        EXPECT_FALSE(gui::isHourglassCursor());
    }
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid).size(), 40u);
    EXPECT_TRUE(Reports.empty());
}

TEST_P(CatalogueTest, ALostConnectionCostsOneMessageAndTheNextOperationWorks) {
    struct Case {
        const char* What;
        bool All;
        int Answered;   // requests of the press answered before the connection drops
        int HiddenThen; // account sets hidden by then
    };
    // With the OUTPUT clause a move is one request a chunk; without it the server first refuses that
    // form (request 0), then each set takes a begin, a read, the delete, the insert and the commit.
    const int Chunk = int(catalogue::kMoveChunk);
    const std::vector<Case> Cases =
        GetParam() ? std::vector<Case>{{"at the move of one", false, 0, 0},
                                       {"at the second chunk of hide all", true, 1, Chunk}}
                   : std::vector<Case>{{"before the delete", false, 3, 0},
                                       {"between the delete and the insert", false, 4, 0},
                                       {"at the commit", false, 5, 0},
                                       {"at the second set's insert of hide all", true, 9, 1}};
    for (const Case& C : Cases) {
        for (const bool BackAtOnce : {false, true}) {
            const std::string What =
                std::string(C.What) + (BackAtOnce ? ", server back at once" : ", server down");
            Start();
            CreateCatalogue();
            const int Listed = C.All && GetParam() ? Chunk + 3 : 3;
            std::string Values;
            Rows Seeded;
            for (int i = 1; i <= Listed; ++i) {
                const QString Name = QStringLiteral("帐套%1").arg(i, 4, 10, QChar(u'0'));
                const QString Db = QStringLiteral("ZT%1").arg(i, 4, 10, QChar(u'0'));
                Values +=
                    std::string(Values.empty() ? "" : ", ") + "(" + Quoted(Name) + ", " + Quoted(Db) + ")";
                Seeded.push_back(Name + u'|' + Db);
            }
            Server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + Values);
            Ready();
            const Rows Shown = Listing(Fm->currentSetsGrid);
            const int ListingsBefore = Listings("ztdb");
            Server->dropConnectionAfterRequests(C.Answered, BackAtOnce);
            if (!BackAtOnce)
                Server->refuseLogins();
            if (C.All)
                QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
            else
                DoubleClick(Fm->currentSetsGrid, 1);
            EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << What;
            EXPECT_TRUE(Reports.empty()) << What;
            // The server ends the transaction of a dropped connection on its own thread.
            const auto Both = [&] {
                Rows R = Table("ztdb");
                const Rows B = Table("ztdbbk");
                R.insert(R.end(), B.begin(), B.end());
                std::sort(R.begin(), R.end());
                return R;
            };
            EXPECT_TRUE(QTest::qWaitFor([&] { return Both() == Seeded; }, 3000))
                << What << ": every account set in exactly one table";
            EXPECT_EQ(int(Table("ztdbbk").size()), C.HiddenThen) << What << ": the rest not attempted";
            // Nothing waits on the server after the message, not even a reconnect: the lists stay as
            // they were until the next operation.
            EXPECT_EQ(Listing(Fm->currentSetsGrid), Shown) << What;
            // Only the first move's request carried listings, which a server without OUTPUT refuses
            // whole: none ran.
            EXPECT_EQ(Listings("ztdb"), ListingsBefore + (GetParam() ? 0 : 1)) << What << ": not reloaded";
            EXPECT_TRUE(Connected()) << What;

            Server->clearFaults();
            Recorder.clear();
            // The last row listed was never attempted, whether or not the lists were reloaded.
            const int Last = int(Listing(Fm->currentSetsGrid).size());
            const QString LastRow =
                Fm->currentSetsGrid->cell(1, Last) + u'|' + Fm->currentSetsGrid->cell(2, Last);
            Fm->currentSetsGrid->setRow(Last);
            QTest::mouseClick(Fm->hideOneButton, Qt::LeftButton);
            EXPECT_TRUE(Recorder.texts().empty()) << What << ": the next operation reconnects silently";
            EXPECT_EQ(int(Table("ztdbbk").size()), C.HiddenThen + 1) << What;
            EXPECT_EQ(int(Listing(Fm->hiddenSetsGrid).size()), C.HiddenThen + 1) << What;
            const Rows Hidden = Table("ztdbbk");
            EXPECT_NE(std::find(Hidden.begin(), Hidden.end(), LastRow), Hidden.end()) << What;
        }
    }
}

TEST_P(CatalogueTest, TheKeyboardAloneHidesAndRestores) {
    Ready();
    ASSERT_EQ(QApplication::focusWidget(), Fm->currentSetsGrid);
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Return); // the current row, as a double-click moves it
    EXPECT_EQ(Listing(Fm->currentSetsGrid), (Rows{All[1], All[2]}));
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), Rows{All[0]});
    // A server without the OUTPUT clause refuses the first move's request whole, listings included.
    EXPECT_EQ(Listings("ztdb"), GetParam() ? 1 : 2) << "one reload";

    typeText(Fm->currentSetsGrid, QStringLiteral("北京")); // type-to-find, then Enter
    ASSERT_EQ(Fm->currentSetsGrid->row(), 2);
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{All[1]});

    // Tab reaches the speed buttons; Space and Enter press them.
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Fm->hideOneButton);
    QTest::keyClick(Fm->hideOneButton, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Fm->restoreOneButton);
    QTest::keyClick(Fm->restoreOneButton, Qt::Key_Space); // restores the current row of the hidden list
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), Rows{All[2]});
    QTest::keyClick(Fm->restoreOneButton, Qt::Key_Tab);
    QTest::keyClick(Fm->hideAllButton, Qt::Key_Return);
    EXPECT_TRUE(Listing(Fm->currentSetsGrid).empty()) << "hide all by Enter on its button";
    QTest::keyClick(Fm->hideAllButton, Qt::Key_Tab);
    QTest::keyClick(Fm->restoreAllButton, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Fm->hiddenSetsGrid);
    QTest::keyClick(Fm->hiddenSetsGrid, Qt::Key_Down);
    QTest::keyClick(Fm->hiddenSetsGrid, Qt::Key_Return);
    EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 1u);
    EXPECT_EQ(Table("ztdb").size() + Table("ztdbbk").size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

// Clicks a row of a grid with the given keys held.
void ClickRow(AccountGrid* Grid, int Row, Qt::KeyboardModifiers Modifiers) {
    const QRect Cell = Grid->visualRect(Grid->model()->index(Row - 1, 0));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Modifiers, Cell.center());
}

TEST_P(CatalogueTest, ChosenRowsMoveTogetherWithOneReload) {
    const auto Sorted = [](Rows R) {
        std::sort(R.begin(), R.end());
        return R;
    };
    Ready();
    // Ctrl+click, then Enter.
    ClickRow(Fm->currentSetsGrid, 1, {});
    ClickRow(Fm->currentSetsGrid, 3, Qt::ControlModifier);
    ASSERT_EQ(Fm->currentSetsGrid->selectedRows(), (std::vector<int>{1, 3}));
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Return);
    EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{All[1]});
    EXPECT_EQ(Sorted(Listing(Fm->hiddenSetsGrid)), Sorted(Rows{All[0], All[2]}));
    EXPECT_EQ(Listings("ztdb"), 1) << "one reload";
    EXPECT_EQ(Listings("ztdbbk"), 1);
    if (GetParam()) {
        EXPECT_EQ(Count("output"), 1) << "in one chunk";
    }

    // Other ways to choose and to move, each from where the one before left the lists.
    const struct {
        const char* What;
        std::function<void()> ChooseAndMove;
        std::size_t Listed, Hidden; // rows in the two lists afterwards
    } Moves[] = {
        {"Shift+Down, then a double-click on one of the chosen rows",
         [&] {
             ClickRow(Fm->hiddenSetsGrid, 1, {});
             QTest::keyClick(Fm->hiddenSetsGrid, Qt::Key_Down, Qt::ShiftModifier);
             EXPECT_EQ(Fm->hiddenSetsGrid->selectedRows(), (std::vector<int>{1, 2}));
             DoubleClick(Fm->hiddenSetsGrid, 1);
         },
         3, 0},
        {"Shift+click, then the single-arrow button; chosen rows below the listed ones are left out",
         [&] {
             ClickRow(Fm->currentSetsGrid, 2, {});
             ClickRow(Fm->currentSetsGrid, 6, Qt::ShiftModifier);
             QTest::mouseClick(Fm->hideOneButton, Qt::LeftButton);
         },
         1, 2},
    };
    for (const auto& M : Moves) {
        Server->clearStatementLog();
        M.ChooseAndMove();
        EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), M.Listed) << M.What;
        EXPECT_EQ(Listing(Fm->hiddenSetsGrid).size(), M.Hidden) << M.What;
        EXPECT_EQ(Listings("ztdb"), 1) << M.What;
    }

    // Chosen rows none of which holds an account set: nothing happens, not even a reload.
    Server->clearStatementLog();
    ClickRow(Fm->currentSetsGrid, 4, {});
    ClickRow(Fm->currentSetsGrid, 5, Qt::ControlModifier);
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Return);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

TEST_P(CatalogueTest, ChosenRowsThatFailCostOneMessage) {
    // Names too long for the backup table make their moves fail; the others go on.
    Server->run("DROP TABLE ztdb");
    CreateCatalogue("ztdb", "ztname", 200);
    const QString Long(60, u'长');
    Insert("ztdb", Long + "1", "ZT1");
    Insert("ztdb", "乙", "ZT2");
    Insert("ztdb", Long + "3", "ZT3");
    Insert("ztdb", "丁", "ZT4");
    Ready();
    ClickRow(Fm->currentSetsGrid, 1, {});
    ClickRow(Fm->currentSetsGrid, 4, Qt::ShiftModifier);
    QTest::keyClick(Fm->currentSetsGrid, Qt::Key_Return);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << "one message for both";
    EXPECT_EQ(Table("ztdbbk"), (Rows{"乙|ZT2", "丁|ZT4"}));
    EXPECT_EQ(Table("ztdb"), (Rows{Long + "1|ZT1", Long + "3|ZT3"}));
    EXPECT_EQ(Listings("ztdb"), 1) << "one reload";
    EXPECT_TRUE(Reports.empty());
}

TEST_P(CatalogueTest, AListThatCannotBeFilledAfterAnOperationGoesToTheErrorReport) {
    Ready();
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'ZT_NULL')");
    DoubleClick(Fm->currentSetsGrid, 2);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_TRUE(Reports[0].contains("ztname")) << Reports[0].toStdString();
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Fm->isVisible());
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Listing(Fm->currentSetsGrid), (Rows{All[0], All[2]})) << "the rows before the NULL stay";
    EXPECT_EQ(Fm->currentSetsGrid->row(), 2) << "the fill stopped before setting the current row";
    EXPECT_TRUE(Fm->currentSetsGrid->cell(1, 3).isEmpty());
    EXPECT_TRUE(Listing(Fm->hiddenSetsGrid).empty()) << "the hidden list is not touched";
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    EXPECT_FALSE(gui::isHourglassCursor());
}

// A server that stops answering in the middle of an operation, as a stopped or frozen server does: the
// operation ends with its one message once the query timeout and the grace for the driver's cancel
// have passed, not after the driver has waited as long again for the cancel's answer, and nothing
// waits on the server after the message. The hourglass shows while the window waits.
TEST_F(ServerLoginTest, AServerThatStopsAnsweringCostsTheQueryTimeoutAndOneMessage) {
    using namespace std::chrono;
    constexpr int Timeout = 2;
    CreateCatalogue();
    Insert("ztdb", "甲", "ZT1");
    Insert("ztdb", "乙", "ZT2");
    Open();
    database::ConnectionSettings Settings = Fm->connection().settings();
    Settings.driver.queryTimeoutSeconds = Timeout;
    Settings.cancelGrace = milliseconds(500);
    Fm->setConnectionSettings(Settings);
    Fill(0, Here(), "sa");
    QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
    ASSERT_TRUE(Connected());
    const Rows Shown = Listing(Fm->currentSetsGrid);

    struct Case {
        const char* What;
        std::function<void()> Press;
    };
    const Case Cases[] = {
        {"hide all", [&] { QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton); }},
        // The press after a lost connection connects anew, and finds the server as silent.
        {"hide one", [&] { DoubleClick(Fm->currentSetsGrid, 1); }},
    };
    Server->hangStatementsMatching(".");
    for (const Case& C : Cases) {
        Recorder.clear();
        Server->clearStatementLog();
        // What the cursor is once the window waits on the server, seen from another thread: the window's
        // own thread is held in the driver's call meanwhile.
        std::atomic<bool> Hourglass{false};
        std::thread Watcher([&] {
            const auto Until = steady_clock::now() + seconds(Timeout + 10);
            while (Log().empty() && steady_clock::now() < Until)
                std::this_thread::sleep_for(milliseconds(10));
            Hourglass = gui::isHourglassCursor();
        });
        const auto Start = steady_clock::now();
        C.Press();
        const auto Waited = duration_cast<milliseconds>(steady_clock::now() - Start);
        Watcher.join();

        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << C.What;
        EXPECT_GE(Waited, seconds(Timeout)) << C.What;
        EXPECT_LE(Waited, seconds(Timeout + 5)) << C.What << ": " << Waited.count() << " ms";
        // The driver alone would wait the timeout twice: once for the answer, once for the cancel's.
        EXPECT_LT(Waited, seconds(2 * Timeout)) << C.What << ": " << Waited.count() << " ms";
        EXPECT_EQ(Log().size(), 1u) << C.What << ": one request, then nothing more";
        EXPECT_TRUE(Hourglass) << C.What;
        EXPECT_FALSE(gui::isHourglassCursor()) << C.What;
        EXPECT_EQ(Listing(Fm->currentSetsGrid), Shown) << C.What;
        EXPECT_TRUE(Reports.empty()) << C.What;
    }

    Server->clearFaults();
    Recorder.clear();
    DoubleClick(Fm->currentSetsGrid, 1);
    EXPECT_TRUE(Recorder.texts().empty()) << "the server back, the next operation works";
    EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{"乙|ZT2"});
}

INSTANTIATE_TEST_SUITE_P(Servers, CatalogueTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "WithOutputClause" : "WithoutOutputClause";
                         });

} // namespace
