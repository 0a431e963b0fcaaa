// Listing, hiding and restoring account sets through the window: names that fill their columns,
// failed statements, lost connections, and lists that cannot be filled.
#include "tests/gui/windows/ServerLoginFixture.h"

#include "tests/support/KeyTyping.h"
#include "tests/support/WheelTurning.h"

#include <QScrollBar>
#include <QWheelEvent>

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
        int catalogueWidth;
        int backupWidth; // 0: the tool creates it
    };
    for (const Widths w : {Widths{50, 0}, Widths{20, 10}, Widths{10, 20}}) {
        const int n = std::min(w.catalogueWidth, w.backupWidth ? w.backupWidth : 50);
        const Rows full = {
            QString(n / 2, u'帐') + "|" + QString(n, u'd'),                      // all double-byte
            QString(n - 2, u'a') + QStringLiteral("套|") + QStringLiteral("库"), // last one double-byte
            QStringLiteral("a帐").repeated(n / 3) + QString(n % 3, u'b') + "|" + QString(n / 2, u'库'),
            QString((n - 1) / 2, u'总') + QStringLiteral("|ZT"), // one byte short
            QStringLiteral("x|") + QString(n, u'y'),
            QStringLiteral("€—\uFA29€|ZT_EDGE"),
        };
        start();
        createCatalogue("ztdb", "ztname", w.catalogueWidth);
        if (w.backupWidth)
            m_server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(" +
                          std::to_string(w.backupWidth) + ") NULL, ztname varchar(" +
                          std::to_string(w.backupWidth) + ") NULL)");
        for (const QString& row : full)
            insert("ztdb", row.section(u'|', 0, 0), row.section(u'|', 1, 1));
        const auto sorted = [](Rows r) {
            std::sort(r.begin(), r.end());
            return r;
        };
        const std::string what = std::to_string(w.catalogueWidth) + "/" + std::to_string(w.backupWidth);
        logIn(0);
        ASSERT_TRUE(connected()) << what;
        EXPECT_EQ(sorted(listing(m_window->currentSetsGrid)), sorted(full)) << what;

        for (std::size_t r = 0; r < full.size(); ++r) // hide one at a time, from the top
            doubleClick(m_window->currentSetsGrid, 1);
        EXPECT_TRUE(tableRows("ztdb").empty()) << what;
        EXPECT_EQ(sorted(tableRows("ztdbbk")), sorted(full)) << what;
        EXPECT_EQ(sorted(listing(m_window->hiddenSetsGrid)), sorted(full)) << what;
        for (std::size_t r = 0; r < full.size(); ++r)
            doubleClick(m_window->hiddenSetsGrid, 1);
        EXPECT_EQ(sorted(tableRows("ztdb")), sorted(full)) << what;
        EXPECT_TRUE(tableRows("ztdbbk").empty()) << what;

        QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
        EXPECT_TRUE(tableRows("ztdb").empty()) << what;
        EXPECT_EQ(sorted(tableRows("ztdbbk")), sorted(full)) << what;
        QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton);
        EXPECT_EQ(sorted(tableRows("ztdb")), sorted(full)) << what;
        EXPECT_TRUE(tableRows("ztdbbk").empty()) << what;
        EXPECT_EQ(sorted(listing(m_window->currentSetsGrid)), sorted(full)) << what;
        EXPECT_TRUE(m_recorder.texts().empty()) << what;
        EXPECT_TRUE(m_reports.empty()) << what;
    }
}

// Every catalogue case runs against a server with the OUTPUT clause and against one without it.
class CatalogueTest : public ServerLoginTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        m_outputClause = GetParam();
        ServerLoginTest::SetUp();
        fill();
    }
    void fill() {
        createCatalogue();
        insert("ztdb", "2021年度总账", "ZT2021");
        insert("ztdb", "O'Neil贸易", "ZT2021_5");
        insert("ztdb", "北京总部帐套", "ZT2021_2");
    }
    void ready() {
        logIn(0);
        ASSERT_TRUE(connected());
        m_server->clearStatementLog();
    }
    // A fresh server and window, logged in, that refuse every statement matching `pattern` from
    // the hide of the first account set on.
    void hideFirstWithStatementsRefused(const char* pattern) {
        start();
        fill();
        ready();
        m_server->failStatementsMatching(pattern);
        doubleClick(m_window->currentSetsGrid, 1);
    }
    const Rows kAccountSets = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(CatalogueTest, HideAndRestoreMoveRowsBetweenTheTablesAndReloadBothLists) {
    ready();
    doubleClick(m_window->currentSetsGrid, 2);
    EXPECT_EQ(listing(m_window->currentSetsGrid), (Rows{kAccountSets[0], kAccountSets[2]}));
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), Rows{kAccountSets[1]});
    EXPECT_EQ(tableRows("ztdbbk"), Rows{kAccountSets[1]});
    // A server without the OUTPUT clause refuses the first move's request whole, listings included.
    EXPECT_EQ(listings("ztdb"), GetParam() ? 1 : 2) << "one reload of both lists";
    EXPECT_EQ(listings("ztdbbk"), GetParam() ? 1 : 2);

    selectRow(m_window->currentSetsGrid, 2);
    QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{kAccountSets[0]});
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), (Rows{kAccountSets[1], kAccountSets[2]}));
    EXPECT_EQ(m_window->currentSetsGrid->row(), 1);

    selectRow(m_window->hiddenSetsGrid, 1);
    QTest::mouseClick(m_window->restoreOneButton, Qt::LeftButton);
    doubleClick(m_window->hiddenSetsGrid, 1);
    EXPECT_TRUE(listing(m_window->hiddenSetsGrid).empty());
    EXPECT_EQ(tableRows("ztdb").size(), 3u);

    m_server->clearStatementLog();
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_TRUE(listing(m_window->currentSetsGrid).empty());
    EXPECT_EQ(tableRows("ztdbbk"), (Rows{kAccountSets[0], kAccountSets[2], kAccountSets[1]}));
    EXPECT_EQ(listings("ztdbbk"), 1) << "reloaded once";

    QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(tableRows("ztdb"), (Rows{kAccountSets[0], kAccountSets[2], kAccountSets[1]}));
    EXPECT_TRUE(tableRows("ztdbbk").empty());
    EXPECT_EQ(listing(m_window->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(listing(m_window->hiddenSetsGrid).empty());

    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(m_reports.empty());
    for (const auto& statement : statementLog())
        EXPECT_EQ(statement.find("Neil"), std::string::npos) << "values travel as parameters: " << statement;
}

TEST_P(CatalogueTest, OperationsOnRowsWithoutAnAccountSetDoNothing) {
    ready();
    QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton); // the hidden list is empty
    doubleClick(m_window->hiddenSetsGrid, 1);
    selectRow(m_window->currentSetsGrid, 5);
    QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
    doubleClick(m_window->currentSetsGrid, 4);
    EXPECT_TRUE(statementLog().empty()) << "not even a reload";
    EXPECT_EQ(tableRows("ztdb").size(), 3u);
    EXPECT_TRUE(m_recorder.texts().empty());
}

TEST_P(CatalogueTest, AFailedStatementLeavesTheAccountSetWhereItWas) {
    struct Case {
        const char* what;
        const char* pattern;
        bool insertSent;
    };
    // With the OUTPUT clause the move is one statement; without it, a read, the delete, the insert and
    // the commit in one transaction.
    const std::vector<Case> cases =
        GetParam() ? std::vector<Case>{{"move refused", "^delete from ztdb output", false}}
                   : std::vector<Case>{{"read refused", "^select ztname, dbname from ztdb ", false},
                                       {"delete refused", "^delete from ztdb ", false},
                                       {"insert refused", "^insert into ztdbbk", true},
                                       {"commit refused", "^COMMIT", true}};
    for (const Case& c : cases) {
        hideFirstWithStatementsRefused(c.pattern);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kBusy}) << c.what;
        EXPECT_EQ(count("insert into"), c.insertSent ? 1 : 0) << c.what;
        // The move's request carries both listings, but the driver manager withholds every result
        // after a failed first statement (a server without OUTPUT refuses that request whole): they
        // are asked for once more.
        EXPECT_EQ(listings("ztdb"), 2) << c.what << ": both lists reloaded";
        EXPECT_EQ(listings("ztdbbk"), 2) << c.what;
        EXPECT_EQ(tableRows("ztdb").size(), 3u) << c.what;
        EXPECT_TRUE(tableRows("ztdbbk").empty()) << c.what;
        EXPECT_EQ(listing(m_window->currentSetsGrid).size(), 3u) << c.what;
    }
}

// A list that cannot be reloaded after a move is told with the catalogue's message only: its grid keeps
// what it showed, and no text of the driver's or of this tool's internals reaches a box.
TEST_P(CatalogueTest, ARefusedStepOfTheMovesRequestCostsItsMessageOnlyAndEverySetStaysInOneTable) {
    struct Case {
        const char* what;
        const char* pattern;
        bool moved;
    };
    const Case cases[] = {
        {"the move", "^delete from ztdb ", false},
        {"the current list", "^select \\* from ztdb$", true},
        {"the hidden list", "^select \\* from ztdbbk$", true},
    };
    for (const Case& c : cases) {
        hideFirstWithStatementsRefused(c.pattern);
        // The driver gives the current list's error in the move's place when the move gave no
        // result of its own: the message may come twice then, never not at all.
        ASSERT_FALSE(m_recorder.texts().empty()) << c.what;
        for (const QString& text : m_recorder.texts())
            EXPECT_EQ(text, kBusy) << c.what;
        EXPECT_TRUE(m_reports.empty()) << c.what;
        EXPECT_EQ(tableRows("ztdbbk").size(), c.moved ? 1u : 0u) << c.what;
        EXPECT_EQ(tableRows("ztdb").size() + tableRows("ztdbbk").size(), 3u)
            << c.what << ": every set in one table";
        EXPECT_TRUE(connected()) << c.what;
        EXPECT_FALSE(gui::isHourglassCursor()) << c.what;
    }
}

TEST_P(CatalogueTest, HideAllGoesOnAfterRowsThatFailAndShowsOneMessage) {
    // A name too long for the backup table makes the insert of its row fail.
    m_server->run("DROP TABLE ztdb");
    createCatalogue("ztdb", "ztname", 200);
    const QString longName(60, u'长'), longerName(70, u'长');
    insert("ztdb", "甲", "ZT1");
    insert("ztdb", longName, "ZT2");
    insert("ztdb", "丙", "ZT3");
    insert("ztdb", longerName, "ZT4");
    ready();
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kBusy});
    EXPECT_EQ(tableRows("ztdb"), (Rows{longName + "|ZT2", longerName + "|ZT4"}));
    EXPECT_EQ(tableRows("ztdbbk"), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(listing(m_window->currentSetsGrid), (Rows{longName + "|ZT2", longerName + "|ZT4"}));
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(listings("ztdbbk"), 2) << "the failed chunk's listings, then the reload";
}

// Another program holding the catalogue (the accounting product, a report): SQL Server sets no lock
// timeout, so the first statement waits until the query timeout. Whatever the press and however many
// sets, the window answers then with one message that says so, every set stays in exactly one table,
// and nothing more waits on the server.
TEST_P(CatalogueTest, AnotherProgramsLockCostsOneMessageWithinTheQueryTimeout) {
    using namespace std::chrono;
    constexpr int kTimeout = 2;
    m_server->run("DELETE FROM ztdb");
    std::string values;
    for (int i = 1; i <= 1000; ++i)
        values += std::string(values.empty() ? "" : ", ") + "('帐套" + std::to_string(i) + "', 'ZT" +
                  std::to_string(i) + "')";
    m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + values);
    m_server->run("CREATE TABLE ztdbbk ([ztid] [int] IDENTITY (1, 1) NOT NULL ,[dbname] [varchar] (50) NULL ,"
                  "[ztname] [varchar] (50) NULL)");
    m_server->run(
        "INSERT INTO ztdbbk (ztname, dbname) SELECT ztname, dbname FROM ztdb WHERE dbname LIKE 'ZT9%'");
    m_server->run("DELETE FROM ztdb WHERE dbname LIKE 'ZT9%'");
    ready();
    database::ConnectionSettings settings = m_window->connection().settings();
    settings.driver.queryTimeoutSeconds = kTimeout;
    // Room for the server to acknowledge the cancel of a long request, under the sanitizers too:
    // a grace that ends first cuts the connection and reads as a lost link.
    settings.cancelGrace = milliseconds(3000);
    m_window->setConnectionSettings(settings);
    const Rows current = tableRows("ztdb"), hidden = tableRows("ztdbbk");
    const Rows shownCurrent = listing(m_window->currentSetsGrid);
    database::Connection holder;
    holder.setLoginDetails({here(), QStringLiteral("sa"), QString::fromUtf8(kPassword)});
    holder.open();
    holder.beginTransaction();
    database::Query hold(holder);
    hold.setSql(QStringLiteral("delete from ztdb where 1=0"));
    hold.execSql();

    struct Case {
        const char* what;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"hide one", [&] { doubleClick(m_window->currentSetsGrid, 1); }},
        {"hide all", [&] { QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton); }},
        {"restore all", [&] { QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        m_recorder.clear();
        m_server->clearStatementLog();
        const auto start = steady_clock::now();
        c.press();
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kInUse}) << c.what;
        EXPECT_GE(waited, seconds(kTimeout)) << c.what << ": SQL Server's default is no lock timeout";
        EXPECT_LT(waited, seconds(kTimeout + 5)) << c.what << ": " << waited.count() << " ms";
        EXPECT_LE(statementLog().size(), 2u) << c.what << ": stopped at the first refusal";
        EXPECT_TRUE(m_reports.empty()) << c.what;
        EXPECT_FALSE(gui::isHourglassCursor()) << c.what;
        EXPECT_EQ(listing(m_window->currentSetsGrid), shownCurrent) << c.what;
    }
    holder.rollback();
    EXPECT_EQ(tableRows("ztdb"), current);
    EXPECT_EQ(tableRows("ztdbbk"), hidden);
    m_recorder.clear();
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_TRUE(m_recorder.texts().empty()) << "the lock gone, the next press works";
    EXPECT_EQ(tableRows("ztdbbk").size(), 1000u);
    EXPECT_EQ(listing(m_window->hiddenSetsGrid).size(), 1000u);
}

TEST_P(CatalogueTest, ALostConnectionCostsOneMessageAndTheNextOperationWorks) {
    struct Case {
        const char* what;
        bool all;
        int answered;   // requests of the press answered before the connection drops
        int hiddenThen; // account sets hidden by then
    };
    // With the OUTPUT clause a move is one request a chunk; without it the server first refuses that
    // form (request 0), then each set takes a begin, a read, the delete, the insert and the commit.
    const int chunk = int(catalogue::kMoveChunk);
    const std::vector<Case> cases =
        GetParam() ? std::vector<Case>{{"at the move of one", false, 0, 0},
                                       {"at the second chunk of hide all", true, 1, chunk}}
                   : std::vector<Case>{{"before the delete", false, 3, 0},
                                       {"between the delete and the insert", false, 4, 0},
                                       {"at the commit", false, 5, 0},
                                       {"at the second set's insert of hide all", true, 9, 1}};
    for (const Case& c : cases) {
        for (const bool backAtOnce : {false, true}) {
            const std::string what =
                std::string(c.what) + (backAtOnce ? ", server back at once" : ", server down");
            start();
            createCatalogue();
            const int listed = c.all && GetParam() ? chunk + 3 : 3;
            std::string values;
            Rows seeded;
            for (int i = 1; i <= listed; ++i) {
                const QString name = QStringLiteral("帐套%1").arg(i, 4, 10, QChar(u'0'));
                const QString db = QStringLiteral("ZT%1").arg(i, 4, 10, QChar(u'0'));
                values +=
                    std::string(values.empty() ? "" : ", ") + "(" + quoted(name) + ", " + quoted(db) + ")";
                seeded.push_back(name + u'|' + db);
            }
            m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + values);
            ready();
            const Rows shown = listing(m_window->currentSetsGrid);
            const int listingsBefore = listings("ztdb");
            m_server->dropConnectionAfterRequests(c.answered, backAtOnce);
            if (!backAtOnce)
                m_server->refuseLogins();
            if (c.all)
                QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
            else
                doubleClick(m_window->currentSetsGrid, 1);
            EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kBusy}) << what;
            EXPECT_TRUE(m_reports.empty()) << what;
            // The server ends the transaction of a dropped connection on its own thread.
            const auto both = [&] {
                Rows r = tableRows("ztdb");
                const Rows b = tableRows("ztdbbk");
                r.insert(r.end(), b.begin(), b.end());
                std::sort(r.begin(), r.end());
                return r;
            };
            EXPECT_TRUE(QTest::qWaitFor([&] { return both() == seeded; }, 3000))
                << what << ": every account set in exactly one table";
            EXPECT_EQ(int(tableRows("ztdbbk").size()), c.hiddenThen) << what << ": the rest not attempted";
            // Nothing waits on the server after the message, not even a reconnect: the lists stay as
            // they were until the next operation.
            EXPECT_EQ(listing(m_window->currentSetsGrid), shown) << what;
            // Only the first move's request carried listings, which a server without OUTPUT refuses
            // whole: none ran.
            EXPECT_EQ(listings("ztdb"), listingsBefore + (GetParam() ? 0 : 1)) << what << ": not reloaded";
            EXPECT_TRUE(connected()) << what;

            m_server->clearFaults();
            m_recorder.clear();
            // The last row listed was never attempted, whether or not the lists were reloaded.
            const int last = int(listing(m_window->currentSetsGrid).size());
            const QString lastRow =
                m_window->currentSetsGrid->cell(1, last) + u'|' + m_window->currentSetsGrid->cell(2, last);
            m_window->currentSetsGrid->setRow(last);
            QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
            EXPECT_TRUE(m_recorder.texts().empty()) << what << ": the next operation reconnects silently";
            EXPECT_EQ(int(tableRows("ztdbbk").size()), c.hiddenThen + 1) << what;
            EXPECT_EQ(int(listing(m_window->hiddenSetsGrid).size()), c.hiddenThen + 1) << what;
            const Rows hidden = tableRows("ztdbbk");
            EXPECT_NE(std::find(hidden.begin(), hidden.end(), lastRow), hidden.end()) << what;
        }
    }
}

TEST_P(CatalogueTest, TheKeyboardAloneHidesAndRestores) {
    ready();
    ASSERT_EQ(QApplication::focusWidget(), m_window->currentSetsGrid);
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Return); // the current row, as a double-click moves it
    EXPECT_EQ(listing(m_window->currentSetsGrid), (Rows{kAccountSets[1], kAccountSets[2]}));
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), Rows{kAccountSets[0]});
    // A server without the OUTPUT clause refuses the first move's request whole, listings included.
    EXPECT_EQ(listings("ztdb"), GetParam() ? 1 : 2) << "one reload";

    typeText(m_window->currentSetsGrid, QStringLiteral("北京")); // type-to-find, then Enter
    ASSERT_EQ(m_window->currentSetsGrid->row(), 2);
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{kAccountSets[1]});

    // Tab reaches the speed buttons; Space and Enter press them.
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_window->hideOneButton);
    QTest::keyClick(m_window->hideOneButton, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_window->restoreOneButton);
    QTest::keyClick(m_window->restoreOneButton, Qt::Key_Space); // restores the current row of the hidden list
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), Rows{kAccountSets[2]});
    QTest::keyClick(m_window->restoreOneButton, Qt::Key_Tab);
    QTest::keyClick(m_window->hideAllButton, Qt::Key_Return);
    EXPECT_TRUE(listing(m_window->currentSetsGrid).empty()) << "hide all by Enter on its button";
    QTest::keyClick(m_window->hideAllButton, Qt::Key_Tab);
    QTest::keyClick(m_window->restoreAllButton, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_window->hiddenSetsGrid);
    QTest::keyClick(m_window->hiddenSetsGrid, Qt::Key_Down);
    QTest::keyClick(m_window->hiddenSetsGrid, Qt::Key_Return);
    EXPECT_EQ(listing(m_window->currentSetsGrid).size(), 1u);
    EXPECT_EQ(tableRows("ztdb").size() + tableRows("ztdbbk").size(), 3u);
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(m_reports.empty());
}

// Clicks a row of a grid with the given keys held.
void clickRow(AccountGrid* grid, int row, Qt::KeyboardModifiers modifiers) {
    const QRect cell = grid->visualRect(grid->model()->index(row - 1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
}

TEST_P(CatalogueTest, ChosenRowsMoveTogetherWithOneReload) {
    const auto sorted = [](Rows r) {
        std::sort(r.begin(), r.end());
        return r;
    };
    ready();
    // Ctrl+click, then Enter.
    clickRow(m_window->currentSetsGrid, 1, {});
    clickRow(m_window->currentSetsGrid, 3, Qt::ControlModifier);
    ASSERT_EQ(m_window->currentSetsGrid->selectedRows(), (std::vector<int>{1, 3}));
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Return);
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{kAccountSets[1]});
    EXPECT_EQ(sorted(listing(m_window->hiddenSetsGrid)), sorted(Rows{kAccountSets[0], kAccountSets[2]}));
    EXPECT_EQ(listings("ztdb"), 1) << "one reload";
    EXPECT_EQ(listings("ztdbbk"), 1);
    if (GetParam()) {
        EXPECT_EQ(count("output"), 1) << "in one chunk";
    }

    // Other ways to choose and to move, each from where the one before left the lists.
    const struct {
        const char* what;
        std::function<void()> chooseAndMove;
        std::size_t listed, hidden; // rows in the two lists afterwards
    } moves[] = {
        {"Shift+Down, then a double-click on one of the chosen rows",
         [&] {
             clickRow(m_window->hiddenSetsGrid, 1, {});
             QTest::keyClick(m_window->hiddenSetsGrid, Qt::Key_Down, Qt::ShiftModifier);
             EXPECT_EQ(m_window->hiddenSetsGrid->selectedRows(), (std::vector<int>{1, 2}));
             doubleClick(m_window->hiddenSetsGrid, 1);
         },
         3, 0},
        {"Shift+click, then the single-arrow button; chosen rows below the listed ones are left out",
         [&] {
             clickRow(m_window->currentSetsGrid, 2, {});
             clickRow(m_window->currentSetsGrid, 6, Qt::ShiftModifier);
             QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
         },
         1, 2},
    };
    for (const auto& m : moves) {
        m_server->clearStatementLog();
        m.chooseAndMove();
        EXPECT_EQ(listing(m_window->currentSetsGrid).size(), m.listed) << m.what;
        EXPECT_EQ(listing(m_window->hiddenSetsGrid).size(), m.hidden) << m.what;
        EXPECT_EQ(listings("ztdb"), 1) << m.what;
    }

    // Chosen rows none of which holds an account set: nothing happens, not even a reload.
    m_server->clearStatementLog();
    clickRow(m_window->currentSetsGrid, 4, {});
    clickRow(m_window->currentSetsGrid, 5, Qt::ControlModifier);
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Return);
    EXPECT_TRUE(statementLog().empty());
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(m_reports.empty());
}

TEST_P(CatalogueTest, ChosenRowsThatFailCostOneMessage) {
    // Names too long for the backup table make their moves fail; the others go on.
    m_server->run("DROP TABLE ztdb");
    createCatalogue("ztdb", "ztname", 200);
    const QString longName(60, u'长');
    insert("ztdb", longName + "1", "ZT1");
    insert("ztdb", "乙", "ZT2");
    insert("ztdb", longName + "3", "ZT3");
    insert("ztdb", "丁", "ZT4");
    ready();
    clickRow(m_window->currentSetsGrid, 1, {});
    clickRow(m_window->currentSetsGrid, 4, Qt::ShiftModifier);
    QTest::keyClick(m_window->currentSetsGrid, Qt::Key_Return);
    EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kBusy}) << "one message for both";
    EXPECT_EQ(tableRows("ztdbbk"), (Rows{"乙|ZT2", "丁|ZT4"}));
    EXPECT_EQ(tableRows("ztdb"), (Rows{longName + "1|ZT1", longName + "3|ZT3"}));
    EXPECT_EQ(listings("ztdb"), 1) << "one reload";
    EXPECT_TRUE(m_reports.empty());
}

TEST_P(CatalogueTest, AListThatCannotBeFilledAfterAnOperationGoesToTheErrorReport) {
    ready();
    m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'ZT_NULL')");
    doubleClick(m_window->currentSetsGrid, 2);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_reports[0].contains("ztname")) << m_reports[0].toStdString();
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(connected());
    EXPECT_EQ(listing(m_window->currentSetsGrid), (Rows{kAccountSets[0], kAccountSets[2]}))
        << "the rows before the NULL stay";
    EXPECT_EQ(m_window->currentSetsGrid->row(), 2) << "the fill stopped before setting the current row";
    EXPECT_TRUE(m_window->currentSetsGrid->cell(1, 3).isEmpty());
    EXPECT_TRUE(listing(m_window->hiddenSetsGrid).empty()) << "the hidden list is not touched";
    EXPECT_EQ(tableRows("ztdbbk"), Rows{kAccountSets[1]});
    EXPECT_FALSE(gui::isHourglassCursor());
}

// A server that stops answering in the middle of an operation, as a stopped or frozen server does: the
// operation ends with its one message once the query timeout and the grace for the driver's cancel
// have passed, not after the driver has waited as long again for the cancel's answer, and nothing
// waits on the server after the message. The hourglass shows while the window waits.
TEST_F(ServerLoginTest, AServerThatStopsAnsweringCostsTheQueryTimeoutAndOneMessage) {
    using namespace std::chrono;
    constexpr int kTimeout = 2;
    createCatalogue();
    insert("ztdb", "甲", "ZT1");
    insert("ztdb", "乙", "ZT2");
    openWindow();
    database::ConnectionSettings settings = m_window->connection().settings();
    settings.driver.queryTimeoutSeconds = kTimeout;
    settings.cancelGrace = milliseconds(500);
    m_window->setConnectionSettings(settings);
    fill(0, here(), "sa");
    QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
    ASSERT_TRUE(connected());
    const Rows shown = listing(m_window->currentSetsGrid);

    struct Case {
        const char* what;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"hide all", [&] { QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton); }},
        // The press after a lost connection connects anew, and finds the server as silent.
        {"hide one", [&] { doubleClick(m_window->currentSetsGrid, 1); }},
    };
    m_server->hangStatementsMatching(".");
    for (const Case& c : cases) {
        m_recorder.clear();
        m_server->clearStatementLog();
        // What the cursor is once the window waits on the server, seen from another thread: the window's
        // own thread is held in the driver's call meanwhile.
        std::atomic<bool> hourglass{false};
        std::thread watcher([&] {
            const auto until = steady_clock::now() + seconds(kTimeout + 10);
            while (statementLog().empty() && steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds(10));
            hourglass = gui::isHourglassCursor();
        });
        const auto start = steady_clock::now();
        c.press();
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
        watcher.join();

        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kBusy}) << c.what;
        EXPECT_GE(waited, seconds(kTimeout)) << c.what;
        EXPECT_LE(waited, seconds(kTimeout + 5)) << c.what << ": " << waited.count() << " ms";
        // The driver alone would wait the timeout twice: once for the answer, once for the cancel's.
        EXPECT_LT(waited, seconds(2 * kTimeout)) << c.what << ": " << waited.count() << " ms";
        EXPECT_EQ(statementLog().size(), 1u) << c.what << ": one request, then nothing more";
        EXPECT_TRUE(hourglass) << c.what;
        EXPECT_FALSE(gui::isHourglassCursor()) << c.what;
        EXPECT_EQ(listing(m_window->currentSetsGrid), shown) << c.what;
        EXPECT_TRUE(m_reports.empty()) << c.what;
    }

    m_server->clearFaults();
    m_recorder.clear();
    doubleClick(m_window->currentSetsGrid, 1);
    EXPECT_TRUE(m_recorder.texts().empty()) << "the server back, the next operation works";
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{"乙|ZT2"});
}

// A list longer than the grid, used with the wheel, the keys and the scroll bar: a move acts on the
// rows drawn chosen, in sight, and on no other.
TEST_P(CatalogueTest, AMoveActsOnlyOnTheRowsInSightDrawnChosen) {
    for (int i = 4; i <= 300; ++i)
        insert("ztdb", QStringLiteral("帐套%1").arg(i, 3, 10, QLatin1Char('0')),
               QStringLiteral("ZT%1").arg(i, 3, 10, QLatin1Char('0')));
    ready();
    AccountGrid* grid = m_window->currentSetsGrid;
    const auto drawnChosen = [grid] {
        Rows rows;
        for (int row : grid->selectedRows()) {
            EXPECT_TRUE(grid->rowInSight(row)) << row;
            rows.push_back(grid->cell(1, row) + u'|' + grid->cell(2, row));
        }
        return rows;
    };
    const auto hiddenNow = [this] { return tableRows("ztdbbk"); };

    // The wheel takes the current row with it: Enter moves the row drawn current, not the first.
    turnWheel(grid, -20 * 120);
    ASSERT_EQ(grid->row(), 21);
    Rows expected = drawnChosen();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(hiddenNow(), expected);

    // After the reload the current row is the first, in sight; Shift+Down chooses from it.
    EXPECT_EQ(grid->row(), 1);
    EXPECT_EQ(grid->topRow(), 1);
    turnWheel(grid, -5 * 120);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    const Rows two = drawnChosen();
    ASSERT_EQ(two.size(), 2u);
    QTest::keyClick(grid, Qt::Key_Return);
    for (const QString& row : two)
        expected.push_back(row);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hiddenNow(), expected);

    // The scroll bar takes the view away from the current row: the button brings the row back into
    // sight and moves nothing; the next press moves it.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    grid->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(grid->rowInSight(grid->row()));
    QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
    EXPECT_EQ(hiddenNow(), expected) << "nothing out of sight moves";
    EXPECT_TRUE(grid->rowShown(grid->row()));
    const Rows last = drawnChosen();
    QTest::mouseClick(m_window->hideOneButton, Qt::LeftButton);
    expected.push_back(last[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hiddenNow(), expected);
    EXPECT_TRUE(m_recorder.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, CatalogueTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                             return paramInfo.param ? "WithOutputClause" : "WithoutOutputClause";
                         });

} // namespace
