// The login as a user meets it: missing inputs, refused and unreachable servers, the catalogue and
// backup tables, what is saved, and the diagnostic log.
#include "tests/gui/windows/DiagnosticLog.h"
#include "tests/gui/windows/ServerLoginFixture.h"

#include "core/database/Diagnostics.h"
#include "tests/support/ClosedPort.h"

namespace {

using namespace server_login;

TEST_F(ServerLoginTest, MissingInputsAreAskedForWithTheFocusOnTheField) {
    struct Case {
        int Family;
        QString Server;
        QString User;
        QString Message;
        QWidget* (*Field)(const ToolWindow&);
    };
    const Case Cases[] = {
        {-1, "127.0.0.1", "sa", "请先选择软件名称！",
         [](const ToolWindow& F) -> QWidget* { return F.familyComboBox; }},
        {0, "  ", "sa", "请先输入数据库服务器名！",
         [](const ToolWindow& F) -> QWidget* { return F.serverEdit; }},
        {1, "127.0.0.1", "   ", "请先输入用户名！",
         [](const ToolWindow& F) -> QWidget* { return F.userNameEdit; }},
    };
    CreateCatalogue();
    for (const Case& C : Cases) {
        Recorder.clear();
        Open();
        Fill(C.Family, C.Server, C.User);
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
        ASSERT_EQ(Recorder.calls().size(), 1u) << C.Message.toStdString();
        const auto& Call = Recorder.calls()[0];
        EXPECT_EQ(Call.text, C.Message);
        EXPECT_EQ(Call.title, "错误");
        EXPECT_EQ(Call.buttonSet, "myok");
        EXPECT_EQ(Call.optionKeys, "");
        EXPECT_EQ(Call.iconKey, "stop");
        EXPECT_EQ(QApplication::focusWidget(), C.Field(*Fm)) << C.Message.toStdString();
        EXPECT_FALSE(Fm->connection().isOpen());
        EXPECT_FALSE(Connected());
    }
    EXPECT_TRUE(Log().empty()) << "nothing reached the server";
    EXPECT_FALSE(QFile::exists(Dir->file("zt.dat")));
}

TEST_F(ServerLoginTest, RefusedOrUnreachableServerFailsTheLoginAndSavesNothing) {
    CreateCatalogue();
    struct Case {
        const char* What;
        QString ServerName;
        QString Pass;
    };
    const Case Cases[] = {
        {"wrong password", Here(), "wrong"},
        {"no password", Here(), "   "},
        {"nothing listening", QStringLiteral("127.0.0.1,%1").arg(closedLoopbackPort()), Password},
        // Read as host "127.0.0.1,9" and this port it would reach the server: refused before connecting.
        {"a server name with two commas", QStringLiteral("127.0.0.1,9,%1").arg(Server->port()), Password}};
    for (const Case& C : Cases) {
        Recorder.clear();
        Open();
        Fill(0, C.ServerName, "sa", C.Pass);
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed}) << C.What;
        EXPECT_EQ(QApplication::focusWidget(), Fm->familyComboBox) << C.What;
        EXPECT_FALSE(gui::isHourglassCursor()) << C.What;
        EXPECT_FALSE(Connected()) << C.What;
        EXPECT_FALSE(QFile::exists(Dir->file("zt.dat"))) << C.What;
        EXPECT_FALSE(QFile::exists(Dir->file("vn2"))) << C.What;
    }
}

TEST_F(ServerLoginTest, MissingCatalogueTableIsAWrongFamilyAndChangesNothing) {
    CreateCatalogue("Nelkocwzt", "fullname"); // the other family's table only
    Store().saveLastLogin({"old user", "old server", 1});
    Store().writePassword(store::PasswordFile::Database, "old");
    const QByteArray Settings = FileBytes("zt.dat"), Stored = FileBytes("vn2");
    LogIn(0);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{"软件名称设置不正确！"});
    EXPECT_EQ(Count("sysobjects"), 1) << "one request checks both tables";
    EXPECT_FALSE(Fm->connection().isOpen());
    EXPECT_FALSE(Connected());
    EXPECT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_EQ(FileBytes("zt.dat"), Settings);
    EXPECT_EQ(FileBytes("vn2"), Stored);
}

TEST_F(ServerLoginTest, MissingBackupTableIsCreatedAndTheLoginCompletes) {
    struct Case {
        int Family;
        const char* Table;
        const char* NameColumn;
        const char* Backup;
        std::string Create;
    };
    const Case Cases[] = {
        {0, "ztdb", "ztname", "ZtDbBk",
         "CREATE TABLE Master.dbo.[ZtDbBk] ([ztid] [int] IDENTITY (1, 1) NOT NULL ,[dbname] [varchar] (50) "
         "NULL "
         ",[ztname] [varchar] (50) NULL) ON [PRIMARY]"},
        {1, "Nelkocwzt", "fullname", "NelkocwZtbk",
         "CREATE TABLE master.[dbo].[NelkocwZtbk] ([order] [int] IDENTITY (1, 1) NOT NULL ,[dbname] "
         "[varchar] (50) "
         "NULL ,[fullname] [varchar] (50) NULL) ON [PRIMARY]"},
    };
    for (const Case& C : Cases) {
        Start();
        CreateCatalogue(C.Table, C.NameColumn);
        Insert(C.Table, "2024年度总账", "ZT2024", C.NameColumn);
        LogIn(C.Family);
        EXPECT_TRUE(Recorder.texts().empty()) << C.Table;
        EXPECT_EQ(Count("CREATE TABLE"), 1) << C.Table;
        EXPECT_EQ(Count(C.Create), 1) << C.Table;
        EXPECT_TRUE(TableExists(C.Backup)) << C.Table;
        EXPECT_TRUE(Connected()) << C.Table;
        EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{"2024年度总账|ZT2024"}) << C.Table;
    }
}

TEST_F(ServerLoginTest, RefusedCreationFailsTheLoginAndSavesNothing) {
    CreateCatalogue();
    Server->refuseCreateTable();
    LogIn(0);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed});
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(TableExists("ztdbbk"));
    EXPECT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_FALSE(QFile::exists(Dir->file("zt.dat")));
    EXPECT_FALSE(QFile::exists(Dir->file("vn2")));
}

TEST_F(ServerLoginTest, TheDiagnosticLogTellsWhyALoginFailedAndNeverThePassword) {
    CreateCatalogue();
    {
        DiagnosticLog Off(false);
        Open();
        Fill(0, Here(), "sa", "Zq7wrong");
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
        EXPECT_TRUE(DiagnosticLog::Lines().empty()) << "off unless turned on";
    }
    struct Case {
        const char* What;
        QString Pass;
        bool RefuseCreation;
        const char* NativeError;
        const char* TdsVersion;
    };
    const Case Cases[] = {
        {"wrong password", "Zq7wrong", false, "native error: 18456", "not connected"},
        {"creation refused", Password, true, "native error: 262", "TDS 7.4"},
    };
    for (const Case& C : Cases) {
        Recorder.clear();
        Server->refuseCreateTable(C.RefuseCreation);
        DiagnosticLog On(true);
        Open();
        Fill(0, Here(), "sa", C.Pass);
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed})
            << "the screen is unchanged: " << C.What;
        const auto& Lines = DiagnosticLog::Lines();
        ASSERT_FALSE(Lines.empty()) << C.What;
        const QString& Failure = Lines.back();
        EXPECT_TRUE(Failure.startsWith("shown: " + LoginFailed)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains(C.NativeError)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains(C.TdsVersion)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains("UID=sa;PWD=******;")) << Failure.toStdString();
        for (const QString& Line : Lines)
            EXPECT_FALSE(Line.contains(C.Pass)) << Line.toStdString();
    }
}

TEST_F(ServerLoginTest, SuccessSavesTheCachedFieldsAndShowsBothLists) {
    CreateCatalogue("Nelkocwzt", "fullname");
    Server->run("CREATE TABLE Nelkocwztbk ([order] int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                "fullname varchar(50) NULL)");
    Insert("Nelkocwzt", "北京总部帐套", "ZT_BJ", "fullname");
    Insert("Nelkocwztbk", "上海分公司帐套", "ZT_SH", "fullname");
    LogIn(1);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_EQ(Fm->connection().loginDetails().server, Here());
    EXPECT_EQ(Fm->connection().loginDetails().user, "sa");
    EXPECT_EQ(Fm->connection().loginDetails().password, "Pw;1'x");
    EXPECT_EQ(Count("CREATE TABLE"), 0);
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Fm->familyComboBox->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Fm->currentSetsGrid);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_EQ(Listing(Fm->currentSetsGrid), Rows{"北京总部帐套|ZT_BJ"});
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), Rows{"上海分公司帐套|ZT_SH"});

    const store::LastLogin Saved = Store().loadLastLogin();
    EXPECT_EQ(Saved.userName, "sa");
    EXPECT_EQ(Saved.serverName, Here());
    EXPECT_EQ(Saved.familyIndex, 1);
    EXPECT_EQ(Store().readPassword(store::PasswordFile::Database), Password);
}

TEST_F(ServerLoginTest, TheConnectedStateEnablesTheListsAndEscStillCloses) {
    CreateCatalogue();
    LogIn(0);
    ASSERT_TRUE(Connected());
    for (QWidget* W : std::vector<QWidget*>{Fm->familyComboBox, Fm->serverEdit, Fm->userNameEdit,
                                            Fm->passwordEdit, Fm->loginButton})
        EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
    for (QWidget* W : std::vector<QWidget*>{Fm->currentSetsGrid, Fm->hiddenSetsGrid, Fm->hideOneButton,
                                            Fm->restoreOneButton, Fm->hideAllButton, Fm->restoreAllButton})
        EXPECT_TRUE(W->isEnabled()) << W->objectName().toStdString();
    EXPECT_TRUE(Fm->exitButton->isEnabled());
    EXPECT_TRUE(Fm->setPasswordAction->isEnabled());
    EXPECT_TRUE(Fm->exitAction->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Fm->isVisible());
}

TEST_F(ServerLoginTest, ConnectedTabGoesThroughTheListsAndTheSpeedButtons) {
    CreateCatalogue();
    LogIn(0);
    ASSERT_TRUE(Connected());
    ASSERT_EQ(QApplication::focusWidget(), Fm->currentSetsGrid);
    const std::vector<QWidget*> Order = {Fm->hideOneButton,    Fm->restoreOneButton, Fm->hideAllButton,
                                         Fm->restoreAllButton, Fm->hiddenSetsGrid,   Fm->exitButton,
                                         Fm->currentSetsGrid};
    for (QWidget* Next : Order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
    // A click on a speed button leaves the focus on the list.
    QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Fm->currentSetsGrid);
}

TEST_F(ServerLoginTest, EnterInThePasswordConnectsWithItsTextAndSavesThePasswordCachedBefore) {
    CreateCatalogue();
    Store().writePassword(store::PasswordFile::Database, "old");
    Open();
    Fill(0, Here(), "sa"); // typed over the restored "old" without leaving the edit
    QTest::keyClick(Fm->passwordEdit, Qt::Key_Return);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Store().readPassword(store::PasswordFile::Database), "old");
}

TEST_F(ServerLoginTest, GridsHaveAtLeastSeventeenDataRowsAndOnePerAccountSetBeyond) {
    struct Case {
        int Listed;
        int GridRows;
    };
    for (const Case& C : {Case{0, 18}, Case{17, 18}, Case{18, 19}}) {
        Start();
        CreateCatalogue();
        for (int i = 1; i <= C.Listed; ++i)
            Insert("ztdb", QStringLiteral("帐套%1").arg(i),
                   QStringLiteral("ZT%1").arg(i, 2, 10, QChar(u'0')));
        LogIn(0);
        ASSERT_TRUE(Connected()) << C.Listed;
        EXPECT_EQ(Fm->currentSetsGrid->rowCount(), C.GridRows) << C.Listed;
        EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), std::size_t(C.Listed));
        EXPECT_EQ(Fm->currentSetsGrid->row(), 1);
        EXPECT_EQ(Fm->hiddenSetsGrid->rowCount(), 18);
        if (C.Listed) {
            EXPECT_EQ(Fm->currentSetsGrid->cell(1, C.Listed), QStringLiteral("帐套%1").arg(C.Listed));
        }
    }
}

TEST_F(ServerLoginTest, AListThatCannotBeShownAtLoginReportsItsErrorThenClosesTheWindow) {
    struct Case {
        const char* What;
        bool NullName;
        const char* FailingPattern;
        std::vector<QString> Messages;
        const char* Reported;
    };
    const Case Cases[] = {{"a NULL account-set name", true, nullptr, {}, "ztname"},
                          {"the current list refused", false, "^select \\* from ztdb$", {Busy}, "查询结果"},
                          {"the hidden list refused", false, "^select \\* from ztdbbk", {Busy}, "查询结果"}};
    for (const Case& C : Cases) {
        Start();
        CreateCatalogue();
        Insert("ztdb", "2024年度总账", "ZT2024");
        if (C.NullName)
            Server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'ZT_NULL')");
        if (C.FailingPattern)
            Server->failStatementsMatching(C.FailingPattern);
        LogIn(0);
        EXPECT_FALSE(Fm->isVisible()) << C.What;
        EXPECT_EQ(Recorder.texts(), C.Messages) << C.What;
        ASSERT_EQ(Reports.size(), 1u) << C.What << ": the program never ends without a word";
        EXPECT_TRUE(Reports[0].contains(QString::fromUtf8(C.Reported))) << Reports[0].toStdString();
        EXPECT_FALSE(gui::isHourglassCursor()) << C.What;
        EXPECT_TRUE(QFile::exists(Dir->file("zt.dat"))) << "saved before the lists were loaded";
    }
}

TEST_F(ServerLoginTest, ARefusedTableCheckFailsTheLoginAndSavesNothing) {
    for (const char* Pattern : {"name='ztdb'$", "name='ztdbbk'$"}) {
        Start();
        CreateCatalogue();
        Server->failStatementsMatching(Pattern);
        LogIn(0);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed}) << Pattern;
        EXPECT_FALSE(Connected()) << Pattern;
        EXPECT_FALSE(QFile::exists(Dir->file("zt.dat"))) << Pattern;
    }
}

TEST_F(ServerLoginTest, EachActionTakesTheFewestRequests) {
    // Before: a login took pre-login, login, two settings of the driver, two table checks and two
    // listings; each hide or restore the move and two listings.
    CreateCatalogue();
    for (const char* Name : {"甲", "乙", "丙"})
        Insert("ztdb", Name, QStringLiteral("ZT_%1").arg(QString::fromUtf8(Name)));
    Requests();
    LogIn(0);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Requests(), 5) << "first login: pre-login, login, checks with listings, the backup table, "
                                "listings";
    Open();
    Fill(0, Here(), "sa");
    QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Requests(), 3) << "login: pre-login, login, checks with listings";
    DoubleClick(Fm->currentSetsGrid, 1);
    EXPECT_EQ(Requests(), 1) << "hide one: the move with both listings";
    DoubleClick(Fm->hiddenSetsGrid, 1);
    EXPECT_EQ(Requests(), 1) << "restore one";
    QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(Requests(), 1) << "hide all";
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid).size(), 3u);
    QTest::mouseClick(Fm->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(Requests(), 1) << "restore all";
    EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

} // namespace
