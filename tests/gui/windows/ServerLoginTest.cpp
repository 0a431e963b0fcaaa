// The login as a user meets it: missing inputs, refused and unreachable servers, the catalogue and
// backup tables, what is saved, and the diagnostic log.
#include "tests/gui/windows/ServerLoginFixture.h"
#include "tests/support/DiagnosticLog.h"

#include "core/database/Diagnostics.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/KeyTyping.h"

#include <QDir>

#include <map>

#include <sys/stat.h>

namespace {

using namespace server_login;

// Each case leaves one input unusable: the -1 case expects the focus on the family combo box, and
// the other two give a server name or a user name of spaces only, so text that is blank after
// trimming counts as missing. One click must raise exactly one error box, with the stop icon and
// the single OK button set, and must move the focus to the field to fill. The connection must stay
// closed.
TEST_F(ServerLoginTest, MissingInputsAreAskedForWithTheFocusOnTheField) {
    struct Case {
        int family;
        QString server;
        QString user;
        QString message;
        // A plain function pointer, which the capture-free lambdas below convert to. The widget is
        // looked up on each freshly opened window rather than kept from an earlier one.
        QWidget* (*field)(const AccountSetWindowUnderTest&);
    };
    const Case cases[] = {
        {-1, "127.0.0.1", "sa", "请先选择软件名称！",
         [](const AccountSetWindowUnderTest& file) -> QWidget* { return file.familyComboBox; }},
        {0, "  ", "sa", "请先输入数据库服务器名！",
         [](const AccountSetWindowUnderTest& file) -> QWidget* { return file.serverEdit; }},
        {1, "127.0.0.1", "   ", "请先输入用户名！",
         [](const AccountSetWindowUnderTest& file) -> QWidget* { return file.userNameEdit; }},
    };
    // The catalogue table exists, so only the missing input can stop these logins.
    createCatalogue();
    for (const Case& c : cases) {
        // Cleared per case, so the size check below counts only this case's message boxes.
        m_recorder.clear();
        openWindow();
        fill(c.family, c.server, c.user);
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        // ASSERT rather than EXPECT: with no recorded call, reading calls()[0] below would go past
        // the end.
        ASSERT_EQ(m_recorder.calls().size(), 1u) << c.message.toStdString();
        const auto& call = m_recorder.calls()[0];
        EXPECT_EQ(call.text, c.message);
        EXPECT_EQ(call.title, "错误");
        EXPECT_EQ(call.buttonSet, "myok");
        EXPECT_EQ(call.optionKeys, "");
        EXPECT_EQ(call.iconKey, "stop");
        EXPECT_EQ(QApplication::focusWidget(), c.field(*m_window)) << c.message.toStdString();
        EXPECT_FALSE(m_window->connection().isOpen());
        EXPECT_FALSE(connected());
    }
    // Checked once, after all three cases, so none of them may have sent a statement. The
    // statement that createCatalogue runs stays out of this log, as the single counted CREATE
    // TABLE in the backup-table test shows.
    EXPECT_TRUE(statementLog().empty()) << "nothing reached the server";
    // No settings file is written when the login stops at validation.
    EXPECT_FALSE(QFile::exists(m_dir->file("zt.dat")));
}

// "#" and ";" would make FreeTDS read the rest of the name as a comment and connect elsewhere: such a
// name is refused before anything connects, with a message that names the character.
TEST_F(ServerLoginTest, AServerNameWithASyntaxCharacterIsRefusedBeforeConnecting) {
    createCatalogue();
    // Each name carries the live server's port after the syntax character, so a name that slipped
    // through could really connect. The request count sampled before the click tells whether
    // anything reached the server.
    const struct {
        QString server;
        QString message;
    } cases[] = {
        {QStringLiteral("127.0.0.1#x,%1").arg(m_server->port()),
         QStringLiteral("数据库服务器名中不能有“#”！")},
        {QStringLiteral("127.0.0.1;PORT=%1").arg(m_server->port()),
         QStringLiteral("数据库服务器名中不能有“;”！")},
    };
    for (const auto& c : cases) {
        openWindow();
        // The window is opened before the recorder is cleared, so only the messages caused by the
        // click are compared.
        m_recorder.clear();
        const std::uint64_t before = m_server->requestCount();
        fill(0, c.server, "sa");
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{c.message}) << c.server.toStdString();
        // The count is sampled inside the loop, so the second case is judged on its own requests
        // only.
        EXPECT_EQ(m_server->requestCount(), before) << "nothing reached a server";
        EXPECT_FALSE(connected());
        // The focus returns to the server field for correction, unlike a failed connection, which
        // puts it on the family combo box.
        EXPECT_EQ(QApplication::focusWidget(), m_window->serverEdit);
        EXPECT_FALSE(QFile::exists(m_dir->file("zt.dat"))) << "nothing saved";
    }
}

// Four ways a login can fail after validation: a wrong password, a password of spaces that is
// still sent, a loopback port that nothing listens on, and a name with two commas. Each must end
// with the same single message, the focus on the family combo box and the normal cursor, and with
// neither zt.dat nor vn2 written.
TEST_F(ServerLoginTest, RefusedOrUnreachableServerFailsTheLoginAndSavesNothing) {
    createCatalogue();
    struct Case {
        const char* what;
        QString serverName;
        QString pass;
    };
    const Case cases[] = {
        {"wrong password", here(), "wrong"},
        {"no password", here(), "   "},
        {"nothing listening", QStringLiteral("127.0.0.1,%1").arg(closedLoopbackPort()), kPassword},
        // Read as host "127.0.0.1,9" and this port it would reach the server: refused before connecting.
        {"a server name with two commas", QStringLiteral("127.0.0.1,9,%1").arg(m_server->port()), kPassword}};
    for (const Case& c : cases) {
        m_recorder.clear();
        openWindow();
        fill(0, c.serverName, "sa", c.pass);
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kLoginFailed}) << c.what;
        EXPECT_EQ(QApplication::focusWidget(), m_window->familyComboBox) << c.what;
        // The hourglass shown during the attempt must also be taken down on the failure path.
        EXPECT_FALSE(gui::isHourglassCursor()) << c.what;
        EXPECT_FALSE(connected()) << c.what;
        EXPECT_FALSE(QFile::exists(m_dir->file("zt.dat"))) << c.what;
        EXPECT_FALSE(QFile::exists(m_dir->file("vn2"))) << c.what;
    }
}

// Only the other family's table, with its own name column, is on the server. Family 0's table is
// therefore absent, and the login treats this as a wrong family choice.
TEST_F(ServerLoginTest, MissingCatalogueTableIsAWrongFamilyAndChangesNothing) {
    createCatalogue("Nelkocwzt", "fullname"); // the other family's table only
    // An earlier login and password are saved first, so the byte comparisons below can show that
    // neither file is rewritten.
    localStore().saveLastLogin({"old user", "old server", 1});
    localStore().writePassword(store::PasswordFile::Database, "old");
    // Snapshots of both files as they stand before the login.
    const QByteArray settings = fileBytes("zt.dat"), stored = fileBytes("vn2");
    logIn(0);
    EXPECT_EQ(m_recorder.texts(), std::vector<QString>{"软件名称设置不正确！"});
    EXPECT_EQ(count("sysobjects"), 1) << "one request checks both tables";
    // The connection opened for the table check is closed again.
    EXPECT_FALSE(m_window->connection().isOpen());
    EXPECT_FALSE(connected());
    EXPECT_EQ(QApplication::focusWidget(), m_window->familyComboBox);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_EQ(fileBytes("zt.dat"), settings);
    EXPECT_EQ(fileBytes("vn2"), stored);
}

// For each family the catalogue holds one row and there is no backup table. The login must create
// that table once, with the family's exact statement, then connect and list the row.
TEST_F(ServerLoginTest, MissingBackupTableIsCreatedAndTheLoginCompletes) {
    struct Case {
        int family;
        const char* table;
        const char* nameColumn;
        const char* backup;
        std::string create;
    };
    const Case cases[] = {
        {0, "ztdb", "ztname", "ZtDbBk",
         "CREATE TABLE Master.dbo.[ZtDbBk] ([ztid] [int] IDENTITY (1, 1) NOT NULL ,[dbname] [varchar] (50) "
         "NULL "
         ",[ztname] [varchar] (50) NULL) ON [PRIMARY]"},
        {1, "Nelkocwzt", "fullname", "NelkocwZtbk",
         "CREATE TABLE master.[dbo].[NelkocwZtbk] ([order] [int] IDENTITY (1, 1) NOT NULL ,[dbname] "
         "[varchar] (50) "
         "NULL ,[fullname] [varchar] (50) NULL) ON [PRIMARY]"},
    };
    for (const Case& c : cases) {
        // A fresh server per case, so the CREATE TABLE count covers only this case's login.
        start();
        createCatalogue(c.table, c.nameColumn);
        insert(c.table, "2024年度总账", "ZT2024", c.nameColumn);
        logIn(c.family);
        EXPECT_TRUE(m_recorder.texts().empty()) << c.table;
        EXPECT_EQ(count("CREATE TABLE"), 1) << c.table;
        // The whole statement must appear, which fixes the table name's letter case, the identity
        // column's name and every column width.
        EXPECT_EQ(count(c.create), 1) << c.table;
        EXPECT_TRUE(tableExists(c.backup)) << c.table;
        EXPECT_TRUE(connected()) << c.table;
        EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{"2024年度总账|ZT2024"}) << c.table;
    }
}

// The server refuses CREATE TABLE, so the backup table cannot be made. This counts as a failed
// login, with the same message and the same state afterwards as a refused server.
TEST_F(ServerLoginTest, RefusedCreationFailsTheLoginAndSavesNothing) {
    createCatalogue();
    m_server->refuseCreateTable();
    logIn(0);
    EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kLoginFailed});
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tableExists("ztdbbk"));
    EXPECT_EQ(QApplication::focusWidget(), m_window->familyComboBox);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_FALSE(QFile::exists(m_dir->file("zt.dat")));
    EXPECT_FALSE(QFile::exists(m_dir->file("vn2")));
}

// With the log off, a failed login must write nothing to it. With the log on, each failure must
// end with a line that starts with the shown message, gives the server's native error and the TDS
// version, and masks the password in the connection string. No line may contain the typed
// password.
TEST_F(ServerLoginTest, TheDiagnosticLogTellsWhyALoginFailedAndNeverThePassword) {
    createCatalogue();
    {
        // Scoped, so that it ends before the cases below turn the log on.
        DiagnosticLog off(false);
        openWindow();
        fill(0, here(), "sa", "Zq7wrong");
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        EXPECT_TRUE(DiagnosticLog::lines().empty()) << "off unless turned on";
    }
    struct Case {
        const char* what;
        QString pass;
        bool refuseCreation;
        const char* nativeError;
        const char* tdsVersion;
    };
    // A wrong password fails before any TDS version is agreed, hence "not connected". A refused
    // creation fails after a TDS 7.4 login has succeeded.
    const Case cases[] = {
        {"wrong password", "Zq7wrong", false, "native error: 18456", "not connected"},
        {"creation refused", kPassword, true, "native error: 262", "TDS 7.4"},
    };
    for (const Case& c : cases) {
        m_recorder.clear();
        // Set in every case: the first case's false turns the refusal off and the second case's
        // true turns it on.
        m_server->refuseCreateTable(c.refuseCreation);
        // Declared inside the loop, so it is destroyed and built again for each case.
        DiagnosticLog on(true);
        openWindow();
        fill(0, here(), "sa", c.pass);
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kLoginFailed})
            << "the screen is unchanged: " << c.what;
        const auto& lines = DiagnosticLog::lines();
        ASSERT_FALSE(lines.empty()) << c.what;
        // With the encryption the log's question found, should it have come after the line.
        const QString failure = DiagnosticLog::last();
        EXPECT_TRUE(failure.startsWith("shown: " + kLoginFailed)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(c.nativeError)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(c.tdsVersion)) << failure.toStdString();
        // In the connection string the password appears as six asterisks.
        EXPECT_TRUE(failure.contains("UID=sa;PWD=******;")) << failure.toStdString();
        // Every line is searched for the typed password, not only the failure line.
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(c.pass)) << line.toStdString();
    }
}

// A family 1 login with both tables present and one row in each. Nothing is created, both grids
// fill, the family can no longer be changed, and the server, user, family and password are all
// saved.
TEST_F(ServerLoginTest, SuccessSavesTheCachedFieldsAndShowsBothLists) {
    createCatalogue("Nelkocwzt", "fullname");
    // The backup table is made here, so the login has nothing to create.
    m_server->run("CREATE TABLE Nelkocwztbk ([order] int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                  "fullname varchar(50) NULL)");
    insert("Nelkocwzt", "北京总部帐套", "ZT_BJ", "fullname");
    insert("Nelkocwztbk", "上海分公司帐套", "ZT_SH", "fullname");
    logIn(1);
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_EQ(m_window->connection().loginDetails().server, here());
    EXPECT_EQ(m_window->connection().loginDetails().user, "sa");
    // The connection keeps the password exactly as given, semicolon and quote included.
    EXPECT_EQ(m_window->connection().loginDetails().password, "Pw;1'x");
    EXPECT_EQ(count("CREATE TABLE"), 0);
    EXPECT_TRUE(connected());
    EXPECT_FALSE(m_window->familyComboBox->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), m_window->currentSetsGrid);
    EXPECT_FALSE(gui::isHourglassCursor());
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{"北京总部帐套|ZT_BJ"});
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), Rows{"上海分公司帐套|ZT_SH"});

    // Read back from the local store, as the next start would read them.
    const store::LastLogin saved = localStore().loadLastLogin();
    EXPECT_EQ(saved.userName, "sa");
    EXPECT_EQ(saved.serverName, here());
    EXPECT_EQ(saved.familyIndex, 1);
    EXPECT_EQ(localStore().readPassword(store::PasswordFile::Database), kPassword);
}

// A server password as long as SQL Server takes logs in, and the next start fills it in whole, unless
// an older copy of the tool has saved another password in vn2 since.
TEST_F(ServerLoginTest, AServerPasswordOfAnyLengthLogsInAndIsRememberedWhole) {
    // 2 + 125 + 1 = 128 characters, two of them Chinese, which is the longest password SQL Server
    // accepts.
    const QString longest = QStringLiteral("密码") + QString(125, QLatin1Char('x')) + QLatin1Char('!');
    for (const QString& password : {QStringLiteral("Adm1n-Passw0rd!"), longest}) {
        // Set before start(), so the new server is created with this password.
        m_serverPassword = password.toStdString();
        start();
        createCatalogue();
        insert("ztdb", "帐套", "ZT_A");
        openWindow();
        // The password field is left empty by fill and the password is then typed key by key, so
        // the edit's own length limit applies. The check below shows that the edit took all of it.
        fill(0, here(), "sa", QString());
        typeText(m_window->passwordEdit, password);
        EXPECT_EQ(m_window->passwordEdit->text(), password) << "the field takes it whole";
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        ASSERT_TRUE(connected()) << password.size();
        EXPECT_TRUE(m_recorder.texts().empty());
        // vn2 stays 40 bytes for the 15-character password and for the 128-character one alike.
        EXPECT_EQ(fileBytes("vn2").size(), 40) << "vn2 keeps its record";

        // The next start fills in the whole password and logs in with it.
        m_window.reset();
        openWindow();
        EXPECT_EQ(m_window->passwordEdit->text(), password);
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
        EXPECT_TRUE(connected()) << password.size();

        // An older copy saves another password in vn2 alone: that one is filled in, never the whole
        // password of before.
        m_window.reset();
        // vn2.full is read before "older" is written and written back afterwards. Of the two
        // files, only vn2 then differs from what the login left, as when an older copy wrote vn2
        // alone.
        const QByteArray whole = fileBytes("vn2.full");
        localStore().writePassword(store::PasswordFile::Database, QStringLiteral("older"));
        QFile restored(m_dir->file("vn2.full"));
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(whole);
        restored.close();
        openWindow();
        // With vn2 holding another password, that password is the one filled in.
        EXPECT_EQ(m_window->passwordEdit->text(), QStringLiteral("older"));
    }
}

// A folder this user may not write, holding the files of an earlier login: the login works, the lists
// appear, one message says what could not be saved, and nothing there changes.
TEST_F(ServerLoginTest, AReadOnlyFolderCostsTheLoginNothingButOneMessage) {
    // The files of an earlier login are written while the folder is still writable. The loop below
    // then makes both the files and the folder read-only.
    createCatalogue();
    insert("ztdb", "帐套", "ZT_A");
    localStore().saveLastLogin({QStringLiteral("sa"), here(), 0});
    localStore().writePassword(store::PasswordFile::Database, QString::fromLatin1(kPassword));
    localStore().writePassword(store::PasswordFile::Software, QStringLiteral("gate"));
    QStringList names{"vn1", "vn2", "zt.dat"};
    std::map<QString, QByteArray> before;
    for (const QString& name : names) {
        before[name] = fileBytes(name);
        // Owner and others may read the file; nobody may write it.
        ASSERT_TRUE(
            QFile::setPermissions(m_dir->file(name), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    }
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // Mode 0555 on the folder stops any file from being created, renamed or removed in it.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);

    openWindow();
    // Opening the window only reads, so the read-only files raise no message.
    EXPECT_TRUE(m_recorder.texts().empty()) << "read-only files are read";
    EXPECT_EQ(m_window->passwordEdit->text(), QString::fromLatin1(kPassword));
    EXPECT_EQ(m_window->serverEdit->text(), here());
    QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
    // The messages are taken before the folder is made writable again. The chmod comes before
    // every assertion, so a failing ASSERT below cannot leave the temporary folder unwritable for
    // its cleanup.
    const std::vector<QString> shown = m_recorder.texts();
    ::chmod(folder.constData(), 0700);
    EXPECT_TRUE(connected());
    EXPECT_EQ(listing(m_window->currentSetsGrid), Rows{"帐套|ZT_A"});
    // A single message covers both files that could not be saved.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("未能保存"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("zt.dat"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("vn2"))) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(QString::fromLatin1(kPassword)));
    // The folder holds exactly the three files, so no temporary or renamed file was left behind.
    // entryList sorts by name by default, which is the order of names.
    EXPECT_EQ(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
    // Each file keeps the bytes it had before the login.
    for (const QString& name : names)
        EXPECT_EQ(fileBytes(name), before[name]) << name.toStdString();
}

// After a login the server inputs and the login button are disabled and the list controls enabled.
// The exit button and both actions stay usable, and Escape from the focused widget still closes
// the window.
TEST_F(ServerLoginTest, TheConnectedStateEnablesTheListsAndEscStillCloses) {
    createCatalogue();
    logIn(0);
    ASSERT_TRUE(connected());
    for (QWidget* w :
         std::vector<QWidget*>{m_window->familyComboBox, m_window->serverEdit, m_window->userNameEdit,
                               m_window->passwordEdit, m_window->loginButton})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : std::vector<QWidget*>{m_window->currentSetsGrid, m_window->hiddenSetsGrid,
                                            m_window->hideOneButton, m_window->restoreOneButton,
                                            m_window->hideAllButton, m_window->restoreAllButton})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(m_window->exitButton->isEnabled());
    EXPECT_TRUE(m_window->setPasswordAction->isEnabled());
    EXPECT_TRUE(m_window->exitAction->isEnabled());
    // Sent to whichever widget holds the focus, which after a login is the current grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
}

// From the current grid, Tab goes through the four speed buttons, the hidden grid and the exit
// button, then wraps back to the current grid.
TEST_F(ServerLoginTest, ConnectedTabGoesThroughTheListsAndTheSpeedButtons) {
    createCatalogue();
    logIn(0);
    ASSERT_TRUE(connected());
    ASSERT_EQ(QApplication::focusWidget(), m_window->currentSetsGrid);
    const std::vector<QWidget*> order = {m_window->hideOneButton,  m_window->restoreOneButton,
                                         m_window->hideAllButton,  m_window->restoreAllButton,
                                         m_window->hiddenSetsGrid, m_window->exitButton,
                                         m_window->currentSetsGrid};
    // Each step tabs from the widget that holds the focus after the previous step.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // A click on a speed button leaves the focus on the list.
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), m_window->currentSetsGrid);
}

// The stored "old" password is filled in when the window opens, and fill types the server's
// password over it. Enter in the password field logs in with the typed text, yet the password
// stored afterwards is still "old".
TEST_F(ServerLoginTest, EnterInThePasswordConnectsWithItsTextAndSavesThePasswordCachedBefore) {
    createCatalogue();
    localStore().writePassword(store::PasswordFile::Database, "old");
    openWindow();
    fill(0, here(), "sa"); // typed over the restored "old" without leaving the edit
    QTest::keyClick(m_window->passwordEdit, Qt::Key_Return);
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(connected());
    EXPECT_EQ(localStore().readPassword(store::PasswordFile::Database), "old");
}

// Row 0 is the header, which listing skips, so 18 grid rows are 17 data rows. 0 or 17 sets give 18
// rows, and 18 sets give 19, one row per set.
TEST_F(ServerLoginTest, GridsHaveAtLeastSeventeenDataRowsAndOnePerAccountSetBeyond) {
    struct Case {
        int listed;
        int gridRows;
    };
    for (const Case& c : {Case{0, 18}, Case{17, 18}, Case{18, 19}}) {
        start();
        createCatalogue();
        for (int i = 1; i <= c.listed; ++i)
            insert("ztdb", QStringLiteral("帐套%1").arg(i),
                   QStringLiteral("ZT%1").arg(i, 2, 10, QChar(u'0')));
        logIn(0);
        ASSERT_TRUE(connected()) << c.listed;
        EXPECT_EQ(m_window->currentSetsGrid->rowCount(), c.gridRows) << c.listed;
        EXPECT_EQ(listing(m_window->currentSetsGrid).size(), std::size_t(c.listed));
        // Row 1 is current even when the grid holds no set.
        EXPECT_EQ(m_window->currentSetsGrid->row(), 1);
        // The hidden list is empty and keeps its minimum of 18 rows.
        EXPECT_EQ(m_window->hiddenSetsGrid->rowCount(), 18);
        if (c.listed) {
            // Column 1 of the last data row holds the name carrying that row's number.
            EXPECT_EQ(m_window->currentSetsGrid->cell(1, c.listed), QStringLiteral("帐套%1").arg(c.listed));
        }
    }
}

// The program never ends without a word: the catalogue's message for a refused listing, the error's own
// text for a value that cannot be shown; never this tool's internal text.
TEST_F(ServerLoginTest, AListThatCannotBeShownAtLoginIsToldThenClosesTheWindow) {
    struct Case {
        const char* what;
        bool nullName;
        const char* failingPattern;
        std::vector<QString> messages;
        const char* reported; // nullptr: no error report
    };
    // A NULL name shows no message but gives an error report naming the column. A refused listing
    // of either table shows the busy message and gives no report. In all three cases the window
    // closes.
    const Case cases[] = {{"a NULL account-set name", true, nullptr, {}, "ztname"},
                          {"the current list refused", false, "^select \\* from ztdb$", {kBusy}, nullptr},
                          {"the hidden list refused", false, "^select \\* from ztdbbk", {kBusy}, nullptr}};
    for (const Case& c : cases) {
        start();
        createCatalogue();
        insert("ztdb", "2024年度总账", "ZT2024");
        if (c.nullName)
            m_server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'ZT_NULL')");
        if (c.failingPattern)
            m_server->failStatementsMatching(c.failingPattern);
        logIn(0);
        EXPECT_FALSE(m_window->isVisible()) << c.what;
        EXPECT_EQ(m_recorder.texts(), c.messages) << c.what;
        // ASSERT, so m_reports[0] is read only when a report exists.
        ASSERT_EQ(m_reports.size(), c.reported ? 1u : 0u) << c.what;
        if (c.reported) {
            EXPECT_TRUE(m_reports[0].contains(QString::fromUtf8(c.reported))) << m_reports[0].toStdString();
        }
        EXPECT_FALSE(gui::isHourglassCursor()) << c.what;
        EXPECT_TRUE(QFile::exists(m_dir->file("zt.dat"))) << "saved before the lists were loaded";
    }
}

// Each pattern refuses one of the two table checks. The closing quote before $ keeps the ztdb
// pattern from matching the check for ztdbbk. Either refusal must fail the login with nothing
// saved.
TEST_F(ServerLoginTest, ARefusedTableCheckFailsTheLoginAndSavesNothing) {
    for (const char* pattern : {"name='ztdb'$", "name='ztdbbk'$"}) {
        start();
        createCatalogue();
        m_server->failStatementsMatching(pattern);
        logIn(0);
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kLoginFailed}) << pattern;
        EXPECT_FALSE(connected()) << pattern;
        EXPECT_FALSE(QFile::exists(m_dir->file("zt.dat"))) << pattern;
    }
}

TEST_F(ServerLoginTest, EachActionTakesTheFewestRequests) {
    // Before: a login took pre-login, login, two settings of the driver, two table checks and two
    // listings; each hide or restore the move and two listings.
    createCatalogue();
    for (const char* name : {"甲", "乙", "丙"})
        insert("ztdb", name, QStringLiteral("ZT_%1").arg(QString::fromUtf8(name)));
    // As its use below shows, requests() returns the count since its previous call. This call
    // discards everything sent before the first login.
    requests();
    logIn(0);
    ASSERT_TRUE(connected());
    // A server that offers no TLS has no certificate to remember: every login asks it first, with a
    // pre-login of its own, whether it offers TLS now.
    EXPECT_EQ(requests(), 6) << "first login: the TLS question's pre-login, pre-login, login, checks with "
                                "listings, the backup table, listings";
    // A second login, in a fresh window, to the same server. The backup table now exists, so its
    // creation and the listings after it drop out, leaving four requests.
    openWindow();
    fill(0, here(), "sa");
    QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
    ASSERT_TRUE(connected());
    EXPECT_EQ(requests(), 4) << "login: the TLS question's pre-login, pre-login, login, checks with listings";
    doubleClick(m_window->currentSetsGrid, 1);
    // A hide is a single request that carries the move and both listings.
    EXPECT_EQ(requests(), 1) << "hide one: the move with both listings";
    doubleClick(m_window->hiddenSetsGrid, 1);
    EXPECT_EQ(requests(), 1) << "restore one";
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_EQ(requests(), 1) << "hide all";
    // After one hide and one restore all three sets are current again, so hide all moves three.
    EXPECT_EQ(listing(m_window->hiddenSetsGrid).size(), 3u);
    QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(requests(), 1) << "restore all";
    EXPECT_EQ(listing(m_window->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(m_recorder.texts().empty());
    // No error report came from any of these actions.
    EXPECT_TRUE(m_reports.empty());
}

} // namespace
