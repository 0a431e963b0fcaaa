// The login and the account-set catalogue as a user meets them: the real window, driven with the
// keyboard and the mouse, against the TDS test server through unixODBC and FreeTDS.
#include "forms/LoginServer/LoginServer.h"

#include "catalogue/CatalogueMove.h"
#include "common/t_comm.h"
#include "controls/New_grid.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/Diagnostics.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace {

using Rows = std::vector<QString>;

// The message for every failed catalogue operation, compared as the whole recorded text.
const QString Busy = QStringLiteral("网络繁忙，请稍后再试！");
// The single message shown for any login that fails after validation.
const QString LoginFailed = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
const char* const Password = "Pw;1'x"; // needs quoting in the connection string

// Wraps Text in single quotes and doubles each quote inside it, so O'Neil becomes 'O''Neil'. Text
// is taken by value, so replace changes only the copy.
std::string Quoted(QString Text) {
    return "'" + Text.replace(u'\'', QStringLiteral("''")).toStdString() + "'";
}

// SetUp gives each test a fresh temporary folder and a fresh TDS test server that takes Password.
// The window is opened only by Open or LogIn. Message boxes go to Recorder and error reports to
// Reports.
class ServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so it must be cleared in TearDown before the fixture goes.
        platform::setErrorReport([this](const QString& Text) { Reports.push_back(Text); });
        Start();
    }
    void TearDown() override {
        // The window goes first, while the report hook still points at this fixture.
        Fm.reset();
        platform::setErrorReport(nullptr);
        // Resets the cursor, so an hourglass left by a failing test does not carry into the next
        // one.
        platform::setDefaultCursor();
    }
    // A fresh application directory and server; loops over cases call it for each case.
    void Start() {
        // The old window is destroyed before the folder and server it used are replaced.
        Fm.reset();
        Dir = std::make_unique<TempAppDir>();
        ASSERT_TRUE(Dir->isValid());
        // AppDir points at the new folder, the same folder in which FileBytes and Dir->file look
        // for the saved files.
        AppDir = Dir->path();
        // OutputClause and MaxTdsVersion are read here, so a subclass must set them before calling
        // SetUp.
        tds_test_server::Options Options;
        Options.password = Password;
        Options.outputClause = OutputClause;
        Options.maxTdsVersion = MaxTdsVersion;
        Server = std::make_unique<tds_test_server::Server>(Options);
        Server->start();
        // Cleared here as well, since cases that call Start share one fixture.
        Recorder.clear();
        Reports.clear();
    }

    // NameWidth is the name column's width in bytes: 50 unless a test asks for a narrower or a
    // wider one.
    void CreateCatalogue(const char* Table = "ztdb", const char* NameColumn = "ztname", int NameWidth = 50) {
        Server->run(std::string("CREATE TABLE ") + Table + " (" + NameColumn + " varchar(" +
                    std::to_string(NameWidth) + ") NULL, dbname varchar(50) NULL)");
    }
    void Insert(const char* Table, const QString& Name, const QString& Db,
                const char* NameColumn = "ztname") {
        // Run by the test itself, not through the window, with both values quoted by Quoted.
        Server->run(std::string("INSERT INTO ") + Table + " (" + NameColumn + ", dbname) VALUES (" +
                    Quoted(Name) + ", " + Quoted(Db) + ")");
    }
    // The rows of a table as "name|db", in the order the server lists them.
    Rows Table(const char* Table, const char* NameColumn = "ztname") {
        // Ordered by dbname, not by insertion, and a NULL shows as "<null>". All, inserted in its
        // own order, comes back as All[0], All[2], All[1].
        Rows Out;
        for (const auto& Row :
             Server->run(std::string("select ") + NameColumn + ", dbname from " + Table + " order by dbname"))
            Out.push_back(QString::fromStdString(Row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(Row[1].value_or("<null>")));
        return Out;
    }
    bool TableExists(const char* Name) {
        // Any user table of that name, looked up in sysobjects.
        return !Server->run(std::string("select * from sysobjects where type='U' and name='") + Name + "'")
                    .empty();
    }
    // The filled rows of a grid as "name|db"; checks the row numbers on the way.
    static Rows Listing(const TSupGrids* Grid) {
        Rows Out;
        // Stops at the first row whose number column is empty. Each filled row r must show r
        // there, so row 3 shows "3".
        for (int r = 1; r < Grid->rowCount() && !Grid->cell(0, r).isEmpty(); ++r) {
            EXPECT_EQ(Grid->cell(0, r), QString::number(r));
            Out.push_back(Grid->cell(1, r) + u'|' + Grid->cell(2, r));
        }
        return Out;
    }
    std::vector<std::string> Log() const { return Server->statementLog(); }
    // Counts statements that contain Part anywhere. CountExact counts only whole equal statements,
    // so "select * from ztdb" does not match "select * from ztdbbk".
    int Count(const std::string& Part) const {
        int n = 0;
        for (const auto& Statement : Log())
            n += Statement.find(Part) != std::string::npos;
        return n;
    }
    int CountExact(const std::string& Statement) const {
        const auto All = Log();
        return static_cast<int>(std::count(All.begin(), All.end(), Statement));
    }

    void Open() {
        Fm = std::make_unique<TLoginServerFm>();
        Fm->show();
        Fm->activateWindow();
        // Waits until the window is active, so the keys sent afterwards reach its focused widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
    }
    static void Type(QLineEdit* Edit, const QString& Text) {
        // The click gives the edit the focus, and selecting all makes the typed text replace what
        // was there.
        QTest::mouseClick(Edit, Qt::LeftButton);
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    // Family -1 chooses none; the password is the server's unless given.
    void Fill(int Family, const QString& ServerName, const QString& User, const QString& Pass = Password) {
        // Fill expects a window just opened, with the focus still on the family combo box.
        ASSERT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
        // Home goes to the first family, then one Down per step, so family 1 is Home plus one
        // Down. Family -1 sends neither and leaves the combo box as it opened.
        if (Family >= 0)
            QTest::keyClick(Fm->ComboBox1, Qt::Key_Home);
        for (int i = 0; i < Family; ++i)
            QTest::keyClick(Fm->ComboBox1, Qt::Key_Down);
        Type(Fm->Edit2, ServerName);
        Type(Fm->UserName_Edit, User);
        Type(Fm->Edit1, Pass);
    }
    QString Here() const { return QStringLiteral("127.0.0.1,%1").arg(Server->port()); }
    void LogIn(int Family = 0) {
        Open();
        Fill(Family, Here(), "sa");
        QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
    }
    // Connected means the login button has been disabled and the first speed button enabled.
    bool Connected() const { return !Fm->BitBtn1->isEnabled() && Fm->SpeedButton1->isEnabled(); }
    static void DoubleClick(TSupGrids* Grid, int Row) {
        // Grid rows count from 1 with row 0 apart, while model rows count from 0, so grid row 2 is
        // model row 1.
        const QRect Cell = Grid->visualRect(Grid->model()->index(Row - 1, 0));
        QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
    }
    static void Select(TSupGrids* Grid, int Row) {
        const QRect Cell = Grid->visualRect(Grid->model()->index(Row - 1, 0));
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
        // The click must have made Row the current row.
        ASSERT_EQ(Grid->row(), Row);
    }
    QByteArray FileBytes(const QString& Name) const {
        QFile F(Dir->file(Name));
        // A missing file reads as "<missing>", so a before-and-after comparison still works when
        // the file never existed.
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    }

    // False: a server before SQL Server 2005, which knows no DELETE ... OUTPUT.
    bool OutputClause = true;
    // The newest TDS version the server speaks.
    std::uint8_t MaxTdsVersion = 0x74;
    std::unique_ptr<TempAppDir> Dir;
    std::vector<QString> Reports;
    SuperMsgRecorder Recorder;
    std::unique_ptr<tds_test_server::Server> Server;
    // Declared last, so it is destroyed before Server and Dir when the fixture ends.
    std::unique_ptr<TLoginServerFm> Fm;
};

TEST_F(ServerLoginTest, MissingInputsAreAskedForWithTheFocusOnTheField) {
    struct Case {
        int Family;
        QString Server;
        QString User;
        QString Message;
        QWidget* (*Field)(const TLoginServerFm&);
    };
    const Case Cases[] = {
        {-1, "127.0.0.1", "sa", "请先选择软件名称！",
         [](const TLoginServerFm& F) -> QWidget* { return F.ComboBox1; }},
        {0, "  ", "sa", "请先输入数据库服务器名！",
         [](const TLoginServerFm& F) -> QWidget* { return F.Edit2; }},
        {1, "127.0.0.1", "   ", "请先输入用户名！",
         [](const TLoginServerFm& F) -> QWidget* { return F.UserName_Edit; }},
    };
    // The catalogue exists, so only the missing input can stop these logins.
    CreateCatalogue();
    for (const Case& C : Cases) {
        Recorder.clear();
        Open();
        Fill(C.Family, C.Server, C.User);
        QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
        // ASSERT, so Calls()[0] is not read when nothing was recorded.
        ASSERT_EQ(Recorder.calls().size(), 1u) << C.Message.toStdString();
        const auto& Call = Recorder.calls()[0];
        EXPECT_EQ(Call.Text, C.Message);
        EXPECT_EQ(Call.Title, "错误");
        EXPECT_EQ(Call.ButtonSet, "myok");
        EXPECT_EQ(Call.OptionKeys, "");
        EXPECT_EQ(Call.IconKey, "stop");
        EXPECT_EQ(QApplication::focusWidget(), C.Field(*Fm)) << C.Message.toStdString();
        // The window's connection was never opened.
        EXPECT_FALSE(Fm->ADOConn.isOpen());
        EXPECT_FALSE(Connected());
    }
    // Across all three cases, no statement from the window reached the server.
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
        QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
        // Refused or unreachable, every case shows the same single message.
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed}) << C.What;
        EXPECT_EQ(QApplication::focusWidget(), Fm->ComboBox1) << C.What;
        EXPECT_FALSE(platform::isHourglassCursor()) << C.What;
        EXPECT_FALSE(Connected()) << C.What;
        EXPECT_FALSE(QFile::exists(Dir->file("zt.dat"))) << C.What;
        // The stored password file is not created either.
        EXPECT_FALSE(QFile::exists(Dir->file("vn2"))) << C.What;
    }
}

TEST_F(ServerLoginTest, MissingCatalogueTableIsAWrongFamilyAndChangesNothing) {
    CreateCatalogue("Nelkocwzt", "fullname"); // the other family's table only
    // A saved login and password are written first, so the byte comparisons below can show that
    // both are left alone.
    SaveServerSettings("old user", "old server", 1);
    WritePassword("sa", "old");
    const QByteArray Settings = FileBytes("zt.dat"), Stored = FileBytes("vn2");
    LogIn(0);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{"软件名称设置不正确！"});
    // A single sysobjects query: the login stops as soon as the catalogue table is not found.
    EXPECT_EQ(Count("sysobjects"), 1) << "the backup table is not looked for";
    EXPECT_FALSE(Fm->ADOConn.isOpen());
    EXPECT_FALSE(Connected());
    EXPECT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
    EXPECT_FALSE(platform::isHourglassCursor());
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
        // A fresh server per case, so the counts below cover only this case's login.
        Start();
        CreateCatalogue(C.Table, C.NameColumn);
        Insert(C.Table, "2024年度总账", "ZT2024", C.NameColumn);
        LogIn(C.Family);
        EXPECT_TRUE(Recorder.texts().empty()) << C.Table;
        EXPECT_EQ(Count("CREATE TABLE"), 1) << C.Table;
        // The exact statement, letter case and column widths included.
        EXPECT_EQ(Count(C.Create), 1) << C.Table;
        EXPECT_TRUE(TableExists(C.Backup)) << C.Table;
        EXPECT_TRUE(Connected()) << C.Table;
        EXPECT_EQ(Listing(Fm->SupGrids1), Rows{"2024年度总账|ZT2024"}) << C.Table;
    }
}

TEST_F(ServerLoginTest, RefusedCreationFailsTheLoginAndSavesNothing) {
    CreateCatalogue();
    // Every CREATE TABLE is refused from here on, so the login cannot make the backup table.
    Server->refuseCreateTable();
    LogIn(0);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed});
    EXPECT_FALSE(Connected());
    // The refused statement left no table behind.
    EXPECT_FALSE(TableExists("ztdbbk"));
    EXPECT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
    EXPECT_FALSE(platform::isHourglassCursor());
    EXPECT_FALSE(QFile::exists(Dir->file("zt.dat")));
    EXPECT_FALSE(QFile::exists(Dir->file("vn2")));
}

// The messages of the diagnostic log while it lives; the log is on only when asked for.
class DiagnosticLog {
public:
    explicit DiagnosticLog(bool On) {
        // Lines is shared by all instances, so each new instance starts from an empty list.
        Lines().clear();
        // The category is enabled only when On is true; with On false the filter rules are left as
        // they are.
        if (On)
            QLoggingCategory::setFilterRules(QStringLiteral("zttool.diagnostics=true"));
        Previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& Context, const QString& Text) {
                if (QLatin1String(Context.category) == QLatin1String("zttool.diagnostics"))
                    Lines().push_back(Text);
            });
    }
    ~DiagnosticLog() {
        qInstallMessageHandler(Previous);
        // Clears every rule set through setFilterRules, not only the one set by this instance.
        QLoggingCategory::setFilterRules(QString());
    }
    static std::vector<QString>& Lines() {
        // A function-local static, reachable from the capture-free handler.
        static std::vector<QString> All;
        return All;
    }

private:
    QtMessageHandler Previous = nullptr;
};

TEST_F(ServerLoginTest, TheDiagnosticLogTellsWhyALoginFailedAndNeverThePassword) {
    CreateCatalogue();
    {
        // Scoped, so its destructor restores the handler before the cases below.
        DiagnosticLog Off(false);
        Open();
        Fill(0, Here(), "sa", "Zq7wrong");
        QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(DiagnosticLog::Lines().empty()) << "off unless turned on";
    }
    struct Case {
        const char* What;
        QString Pass;
        bool RefuseCreation;
        const char* NativeError;
        const char* TdsVersion;
    };
    // A wrong password fails before a TDS version is agreed, hence "not connected". The refused
    // creation fails after a TDS 7.4 login.
    const Case Cases[] = {
        {"wrong password", "Zq7wrong", false, "native error: 18456", "not connected"},
        {"creation refused", Password, true, "native error: 262", "TDS 7.4"},
    };
    for (const Case& C : Cases) {
        Recorder.clear();
        // Set in every case, so each case carries its own setting rather than the previous one's.
        Server->refuseCreateTable(C.RefuseCreation);
        // Rebuilt for each case, which empties Lines.
        DiagnosticLog On(true);
        Open();
        Fill(0, Here(), "sa", C.Pass);
        QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed})
            << "the screen is unchanged: " << C.What;
        const auto& Lines = DiagnosticLog::Lines();
        ASSERT_FALSE(Lines.empty()) << C.What;
        // The last line collected is the one that explains the failure.
        const QString& Failure = Lines.back();
        EXPECT_TRUE(Failure.startsWith("shown: " + LoginFailed)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains(C.NativeError)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains(C.TdsVersion)) << Failure.toStdString();
        EXPECT_TRUE(Failure.contains("UID=sa;PWD=******;")) << Failure.toStdString();
        // Every collected line is checked for the typed password.
        for (const QString& Line : Lines)
            EXPECT_FALSE(Line.contains(C.Pass)) << Line.toStdString();
    }
}

TEST_F(ServerLoginTest, SuccessSavesTheCachedFieldsAndShowsBothLists) {
    CreateCatalogue("Nelkocwzt", "fullname");
    // The backup table already exists, so the login creates nothing.
    Server->run("CREATE TABLE Nelkocwztbk ([order] int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                "fullname varchar(50) NULL)");
    Insert("Nelkocwzt", "北京总部帐套", "ZT_BJ", "fullname");
    Insert("Nelkocwztbk", "上海分公司帐套", "ZT_SH", "fullname");
    LogIn(1);
    EXPECT_TRUE(Recorder.texts().empty());
    // The password holds ';' and a quote, so it appears in double quotes inside the connection
    // string. The catalogue is master, and the data source is the address typed in.
    EXPECT_EQ(Fm->ADOConn.connectionString(),
              "Provider=SQLOLEDB.1;Password=\"Pw;1'x\";Persist Security Info=True;User ID=sa;"
              "Initial Catalog=master;Data Source=" +
                  Here());
    EXPECT_EQ(Count("CREATE TABLE"), 0);
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Fm->ComboBox1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Fm->SupGrids1);
    EXPECT_FALSE(platform::isHourglassCursor());
    EXPECT_EQ(Listing(Fm->SupGrids1), Rows{"北京总部帐套|ZT_BJ"});
    EXPECT_EQ(Listing(Fm->SupGrids2), Rows{"上海分公司帐套|ZT_SH"});

    QString User, ServerName, Stored;
    std::int32_t Family = -1;
    // Read back the way the next start reads them.
    LoadServerSettings(User, ServerName, Family);
    ReadPassword("sa", Stored);
    EXPECT_EQ(User, "sa");
    EXPECT_EQ(ServerName, Here());
    EXPECT_EQ(Family, 1);
    // The password saved is the one used to connect.
    EXPECT_EQ(Stored, Password);
}

TEST_F(ServerLoginTest, EnterInThePasswordConnectsWithItsTextAndSavesThePasswordCachedBefore) {
    CreateCatalogue();
    WritePassword("sa", "old");
    Open();
    Fill(0, Here(), "sa"); // typed over the restored "old" without leaving the edit
    // Enter in the password field logs in without the login button.
    QTest::keyClick(Fm->Edit1, Qt::Key_Return);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Connected());
    QString Stored;
    ReadPassword("sa", Stored);
    // What is stored is the password held before the edit was typed over, not the typed one.
    EXPECT_EQ(Stored, "old");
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
        // A header row plus at least 17 data rows, and one more row per set beyond 17.
        EXPECT_EQ(Fm->SupGrids1->rowCount(), C.GridRows) << C.Listed;
        EXPECT_EQ(Listing(Fm->SupGrids1).size(), std::size_t(C.Listed));
        // The first data row is current after loading.
        EXPECT_EQ(Fm->SupGrids1->row(), 1);
        EXPECT_EQ(Fm->SupGrids2->rowCount(), 18);
        if (C.Listed) {
            // The last set sits in the data row with its own number.
            EXPECT_EQ(Fm->SupGrids1->cell(1, C.Listed), QStringLiteral("帐套%1").arg(C.Listed));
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
    // Both cases close the window with exactly one report: the NULL name's report names ztname,
    // and the refused hidden listing also shows Busy.
    const Case Cases[] = {{"a NULL account-set name", true, nullptr, {}, "ztname"},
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
        // Each case must leave exactly one report, so Reports[0] is safe to read.
        ASSERT_EQ(Reports.size(), 1u) << C.What << ": the program never ends without a word";
        EXPECT_TRUE(Reports[0].contains(QString::fromUtf8(C.Reported))) << Reports[0].toStdString();
        EXPECT_FALSE(platform::isHourglassCursor()) << C.What;
        // The settings were written before the lists were loaded, so the login's settings survive
        // the closing.
        EXPECT_TRUE(QFile::exists(Dir->file("zt.dat"))) << "saved before the lists were loaded";
    }
}

TEST_F(ServerLoginTest, NamesThatFillTheirColumnsToTheLastByteListHideAndRestoreUnchanged) {
    // Widths in bytes of code page 936, which UTF-8 makes up to half as long again. The tool creates
    // a varchar(50) backup table; a product's own tables may be narrower, and need not match.
    struct Widths {
        int Catalogue;
        int Backup; // 0: the tool creates it
    };
    for (const Widths W : {Widths{50, 0}, Widths{20, 10}, Widths{10, 20}}) {
        // N is the narrowest width that a row must fit: 50/0 gives min(50, 50) = 50, 20/10 gives
        // 10, and 10/20 gives 10.
        const int N = std::min(W.Catalogue, W.Backup ? W.Backup : 50);
        // Each name or database value is built to fill or nearly fill N bytes at two bytes per
        // Chinese character. For N = 10: five Chinese characters make 10 bytes, and "a帐" three
        // times (9 bytes) plus one 'b' makes 10.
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
        // A product's own backup table at the given width. With width 0 the login creates it.
        if (W.Backup)
            Server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(" +
                        std::to_string(W.Backup) + ") NULL, ztname varchar(" + std::to_string(W.Backup) +
                        ") NULL)");
        for (const QString& Row : Full)
            Insert("ztdb", Row.section(u'|', 0, 0), Row.section(u'|', 1, 1));
        // Rows are compared sorted, since the grid lists them in the server's order and Table
        // lists them by dbname.
        const auto Sorted = [](Rows R) {
            std::sort(R.begin(), R.end());
            return R;
        };
        const std::string What = std::to_string(W.Catalogue) + "/" + std::to_string(W.Backup);
        LogIn(0);
        ASSERT_TRUE(Connected()) << What;
        EXPECT_EQ(Sorted(Listing(Fm->SupGrids1)), Sorted(Full)) << What;

        // Each hide reloads the list, so row 1 always holds the next set to hide.
        for (std::size_t r = 0; r < Full.size(); ++r) // hide one at a time, from the top
            DoubleClick(Fm->SupGrids1, 1);
        // Every set left the catalogue with its values whole, so the backup rows match Full byte
        // for byte.
        EXPECT_TRUE(Table("ztdb").empty()) << What;
        EXPECT_EQ(Sorted(Table("ztdbbk")), Sorted(Full)) << What;
        EXPECT_EQ(Sorted(Listing(Fm->SupGrids2)), Sorted(Full)) << What;
        for (std::size_t r = 0; r < Full.size(); ++r)
            DoubleClick(Fm->SupGrids2, 1);
        EXPECT_EQ(Sorted(Table("ztdb")), Sorted(Full)) << What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << What;

        // SpeedButton3 hides all and SpeedButton4 restores all.
        QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton);
        EXPECT_TRUE(Table("ztdb").empty()) << What;
        EXPECT_EQ(Sorted(Table("ztdbbk")), Sorted(Full)) << What;
        QTest::mouseClick(Fm->SpeedButton4, Qt::LeftButton);
        EXPECT_EQ(Sorted(Table("ztdb")), Sorted(Full)) << What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << What;
        EXPECT_EQ(Sorted(Listing(Fm->SupGrids1)), Sorted(Full)) << What;
        // No row was too wide for either table, so no message was shown.
        EXPECT_TRUE(Recorder.texts().empty()) << What;
        EXPECT_TRUE(Reports.empty()) << What;
    }
}

// Every catalogue case runs against a server with the OUTPUT clause and against one without it.
class CatalogueTest : public ServerLoginTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Set before the base SetUp, whose Start reads it when creating the server.
        OutputClause = GetParam();
        ServerLoginTest::SetUp();
        // This Fill takes no arguments and hides the base Fill for code in this class. LogIn still
        // calls the base one.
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
        // Cleared after the login, so the counts in each test cover only its own operations.
        Server->clearStatementLog();
    }
    // The order of insertion, which is also the order of the current grid.
    const Rows All = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(CatalogueTest, HideAndRestoreMoveRowsBetweenTheTablesAndReloadBothLists) {
    Ready();
    // Row 2 holds the name with a quote in it.
    DoubleClick(Fm->SupGrids1, 2);
    EXPECT_EQ(Listing(Fm->SupGrids1), (Rows{All[0], All[2]}));
    EXPECT_EQ(Listing(Fm->SupGrids2), Rows{All[1]});
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    // Exactly one reload of each list after the move.
    EXPECT_EQ(CountExact("select * from ztdb"), 1) << "one reload of both lists";
    EXPECT_EQ(CountExact("select * from ztdbbk"), 1);

    // Selects the last listed row, which SpeedButton1 then hides.
    Select(Fm->SupGrids1, 2);
    QTest::mouseClick(Fm->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Listing(Fm->SupGrids1), Rows{All[0]});
    EXPECT_EQ(Listing(Fm->SupGrids2), (Rows{All[1], All[2]}));
    // After the hide, the current row returns to 1.
    EXPECT_EQ(Fm->SupGrids1->row(), 1);

    Select(Fm->SupGrids2, 1);
    QTest::mouseClick(Fm->SpeedButton2, Qt::LeftButton);
    // The button restores the hidden list's first row; the double-click then restores the one
    // left.
    DoubleClick(Fm->SupGrids2, 1);
    EXPECT_TRUE(Listing(Fm->SupGrids2).empty());
    EXPECT_EQ(Table("ztdb").size(), 3u);

    Server->clearStatementLog();
    QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton);
    EXPECT_TRUE(Listing(Fm->SupGrids1).empty());
    // By dbname order, ZT2021, ZT2021_2, ZT2021_5, which is All[0], All[2], All[1].
    EXPECT_EQ(Table("ztdbbk"), (Rows{All[0], All[2], All[1]}));
    EXPECT_EQ(CountExact("select * from ztdbbk"), 1) << "reloaded once";

    QTest::mouseClick(Fm->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Table("ztdb"), (Rows{All[0], All[2], All[1]}));
    EXPECT_TRUE(Table("ztdbbk").empty());
    EXPECT_EQ(Listing(Fm->SupGrids1).size(), 3u);
    EXPECT_TRUE(Listing(Fm->SupGrids2).empty());

    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
    // No statement contains the name, so the values were sent as parameters.
    for (const auto& Statement : Log())
        EXPECT_EQ(Statement.find("Neil"), std::string::npos) << "values travel as parameters: " << Statement;
}

TEST_P(CatalogueTest, OperationsOnRowsWithoutAnAccountSetDoNothing) {
    Ready();
    // Restore all with nothing hidden, then a double-click on the empty row 1 of the hidden list.
    QTest::mouseClick(Fm->SpeedButton4, Qt::LeftButton); // the hidden list is empty
    DoubleClick(Fm->SupGrids2, 1);
    // Row 5 lies below the three listed sets, and row 4 is empty as well.
    Select(Fm->SupGrids1, 5);
    QTest::mouseClick(Fm->SpeedButton1, Qt::LeftButton);
    DoubleClick(Fm->SupGrids1, 4);
    // None of these presses sent anything, not even a reload.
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
        Start();
        Fill();
        Ready();
        // The trailing space in the read pattern keeps it from matching statements on ztdbbk.
        Server->failStatementsMatching(C.Pattern);
        DoubleClick(Fm->SupGrids1, 1);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << C.What;
        // The insert is sent only when the failure comes at the insert or after it.
        EXPECT_EQ(Count("insert into"), C.InsertSent ? 1 : 0) << C.What;
        // Both lists are reloaded after the failure.
        EXPECT_EQ(CountExact("select * from ztdb"), 1) << C.What << ": both lists reloaded";
        EXPECT_EQ(CountExact("select * from ztdbbk"), 1) << C.What;
        // The failed move is undone, so all three sets stay in the catalogue.
        EXPECT_EQ(Table("ztdb").size(), 3u) << C.What;
        EXPECT_TRUE(Table("ztdbbk").empty()) << C.What;
        EXPECT_EQ(Listing(Fm->SupGrids1).size(), 3u) << C.What;
    }
}

TEST_P(CatalogueTest, HideAllGoesOnAfterRowsThatFailAndShowsOneMessage) {
    // A name too long for the backup table makes the insert of its row fail.
    Server->run("DROP TABLE ztdb");
    // A 200-byte name column, so 60 and 70 Chinese characters, which take 120 and 140 bytes, fit
    // the catalogue but not the 50-byte backup table that the login creates.
    CreateCatalogue("ztdb", "ztname", 200);
    const QString Long(60, u'长'), Longer(70, u'长');
    Insert("ztdb", "甲", "ZT1");
    Insert("ztdb", Long, "ZT2");
    Insert("ztdb", "丙", "ZT3");
    Insert("ztdb", Longer, "ZT4");
    Ready();
    QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton);
    // Two rows failed, and one message is shown for both.
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy});
    // The rows that failed stay in the catalogue, and the others moved.
    EXPECT_EQ(Table("ztdb"), (Rows{Long + "|ZT2", Longer + "|ZT4"}));
    EXPECT_EQ(Table("ztdbbk"), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(Listing(Fm->SupGrids1), (Rows{Long + "|ZT2", Longer + "|ZT4"}));
    EXPECT_EQ(Listing(Fm->SupGrids2), (Rows{"甲|ZT1", "丙|ZT3"}));
    EXPECT_EQ(CountExact("select * from ztdbbk"), 1);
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
    // Every delete fails with error 1222 and a lock-timeout text.
    Server->failStatementsMatching("^delete from", 1222, "Lock request time out period exceeded.");
    // Hide all, then restore all, against the same refusal.
    for (QToolButton* Button : {Fm->SpeedButton3, Fm->SpeedButton4}) {
        Recorder.clear();
        Server->clearStatementLog();
        QTest::mouseClick(Button, Qt::LeftButton);
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << Button->objectName().toStdString();
        EXPECT_EQ(Table("ztdb"), Current);
        EXPECT_EQ(Table("ztdbbk"), Hidden);
        // Each press reloads the lists once, however many sets failed.
        EXPECT_EQ(CountExact("select * from ztdb"), 1) << "both lists reloaded once";
        EXPECT_FALSE(platform::isHourglassCursor());
    }
    EXPECT_EQ(Listing(Fm->SupGrids2).size(), 40u);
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
    const int Chunk = int(catalogue::MoveChunk);
    // Without the clause, request 0 is the refused OUTPUT form and the first set takes requests 1
    // to 5, so 3 answered drops the link at the delete. For hide all, 9 answered means the second
    // set's begin, read and delete (6 to 8) were answered and the link drops at its insert, with
    // one set hidden.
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
            // With the OUTPUT clause, hide all needs more sets than one chunk so that a second
            // chunk exists.
            const int Listed = C.All && GetParam() ? Chunk + 3 : 3;
            std::string Values;
            Rows Seeded;
            for (int i = 1; i <= Listed; ++i) {
                // Numbers are padded to four digits, so text order matches numeric order.
                const QString Name = QStringLiteral("帐套%1").arg(i, 4, 10, QChar(u'0'));
                const QString Db = QStringLiteral("ZT%1").arg(i, 4, 10, QChar(u'0'));
                Values +=
                    std::string(Values.empty() ? "" : ", ") + "(" + Quoted(Name) + ", " + Quoted(Db) + ")";
                Seeded.push_back(Name + u'|' + Db);
            }
            Server->run("INSERT INTO ztdb (ztname, dbname) VALUES " + Values);
            Ready();
            const Rows Shown = Listing(Fm->SupGrids1);
            const int Listings = CountExact("select * from ztdb");
            Server->dropConnectionAfterRequests(C.Answered, BackAtOnce);
            // With the server kept down, the reconnect attempt is refused too.
            if (!BackAtOnce)
                Server->refuseLogins();
            if (C.All)
                QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton);
            else
                DoubleClick(Fm->SupGrids1, 1);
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
            // Waits up to three seconds for the server to end the dropped transaction, after which
            // each set is in exactly one table.
            EXPECT_TRUE(QTest::qWaitFor([&] { return Both() == Seeded; }, 3000))
                << What << ": every account set in exactly one table";
            // Only the sets moved before the drop are hidden.
            EXPECT_EQ(int(Table("ztdbbk").size()), C.HiddenThen) << What << ": the rest not attempted";
            // Nothing waits on the server after the message, not even a reconnect: the lists stay as
            // they were until the next operation.
            EXPECT_EQ(Listing(Fm->SupGrids1), Shown) << What;
            EXPECT_EQ(CountExact("select * from ztdb"), Listings) << What << ": not reloaded";
            // The window still shows the connected state.
            EXPECT_TRUE(Connected()) << What;

            Server->clearFaults();
            Recorder.clear();
            // The last row listed was never attempted, whether or not the lists were reloaded.
            const int Last = int(Listing(Fm->SupGrids1).size());
            const QString LastRow = Fm->SupGrids1->cell(1, Last) + u'|' + Fm->SupGrids1->cell(2, Last);
            Fm->SupGrids1->setRow(Last);
            // Hides the current row, with no message while the window reconnects.
            QTest::mouseClick(Fm->SpeedButton1, Qt::LeftButton);
            EXPECT_TRUE(Recorder.texts().empty()) << What << ": the next operation reconnects silently";
            EXPECT_EQ(int(Table("ztdbbk").size()), C.HiddenThen + 1) << What;
            EXPECT_EQ(int(Listing(Fm->SupGrids2).size()), C.HiddenThen + 1) << What;
            const Rows Hidden = Table("ztdbbk");
            EXPECT_NE(std::find(Hidden.begin(), Hidden.end(), LastRow), Hidden.end()) << What;
        }
    }
}

TEST_P(CatalogueTest, TheKeyboardAloneHidesAndRestores) {
    Ready();
    ASSERT_EQ(QApplication::focusWidget(), Fm->SupGrids1);
    // Row 1 is current, so Return hides the first set.
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Return); // the current row, as a double-click moves it
    EXPECT_EQ(Listing(Fm->SupGrids1), (Rows{All[1], All[2]}));
    EXPECT_EQ(Listing(Fm->SupGrids2), Rows{All[0]});
    EXPECT_EQ(CountExact("select * from ztdb"), 1) << "one reload";

    typeText(Fm->SupGrids1, QStringLiteral("北京")); // type-to-find, then Enter
    // With All[1] and All[2] left, typing finds All[2] in row 2.
    ASSERT_EQ(Fm->SupGrids1->row(), 2);
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Listing(Fm->SupGrids1), Rows{All[1]});

    // Tab reaches the speed buttons; Space and Enter press them.
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Fm->SpeedButton1);
    QTest::keyClick(Fm->SpeedButton1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Fm->SpeedButton2);
    // The hidden list holds All[0] and All[2]. Its current row 1 goes back, leaving All[2].
    QTest::keyClick(Fm->SpeedButton2, Qt::Key_Space); // restores the current row of the hidden list
    EXPECT_EQ(Listing(Fm->SupGrids2), Rows{All[2]});
    QTest::keyClick(Fm->SpeedButton2, Qt::Key_Tab);
    QTest::keyClick(Fm->SpeedButton3, Qt::Key_Return);
    EXPECT_TRUE(Listing(Fm->SupGrids1).empty()) << "hide all by Enter on its button";
    QTest::keyClick(Fm->SpeedButton3, Qt::Key_Tab);
    QTest::keyClick(Fm->SpeedButton4, Qt::Key_Tab);
    // Tab from SpeedButton4 reaches the hidden grid.
    ASSERT_EQ(QApplication::focusWidget(), Fm->SupGrids2);
    QTest::keyClick(Fm->SupGrids2, Qt::Key_Down);
    // Down makes row 2 current, and Return restores that set alone.
    QTest::keyClick(Fm->SupGrids2, Qt::Key_Return);
    EXPECT_EQ(Listing(Fm->SupGrids1).size(), 1u);
    EXPECT_EQ(Table("ztdb").size() + Table("ztdbbk").size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

// Clicks a row of a grid with the given keys held.
void ClickRow(TSupGrids* Grid, int Row, Qt::KeyboardModifiers Modifiers) {
    // Grid row Row is model row Row - 1, as in DoubleClick.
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
    ClickRow(Fm->SupGrids1, 1, {});
    ClickRow(Fm->SupGrids1, 3, Qt::ControlModifier);
    // A click followed by a Ctrl+click chooses rows 1 and 3.
    ASSERT_EQ(Fm->SupGrids1->selectedRows(), (std::vector<int>{1, 3}));
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Return);
    EXPECT_EQ(Listing(Fm->SupGrids1), Rows{All[1]});
    EXPECT_EQ(Sorted(Listing(Fm->SupGrids2)), Sorted(Rows{All[0], All[2]}));
    EXPECT_EQ(CountExact("select * from ztdb"), 1) << "one reload";
    EXPECT_EQ(CountExact("select * from ztdbbk"), 1);
    if (GetParam()) {
        // With the OUTPUT clause, both sets go in a single statement.
        EXPECT_EQ(Count("output"), 1) << "in one chunk";
    }

    // Shift+Down, then a double-click on one of the chosen rows.
    Server->clearStatementLog();
    ClickRow(Fm->SupGrids2, 1, {});
    QTest::keyClick(Fm->SupGrids2, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(Fm->SupGrids2->selectedRows(), (std::vector<int>{1, 2}));
    // The double-click lands on a chosen row, so it moves both chosen rows.
    DoubleClick(Fm->SupGrids2, 1);
    EXPECT_TRUE(Listing(Fm->SupGrids2).empty());
    EXPECT_EQ(Listing(Fm->SupGrids1).size(), 3u);
    EXPECT_EQ(CountExact("select * from ztdb"), 1);

    // Shift+click, then the single-arrow button; chosen rows below the listed ones are left out.
    Server->clearStatementLog();
    ClickRow(Fm->SupGrids1, 2, {});
    // Rows 2 to 6 are chosen, but only rows 2 and 3 hold sets, so two move.
    ClickRow(Fm->SupGrids1, 6, Qt::ShiftModifier);
    QTest::mouseClick(Fm->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Listing(Fm->SupGrids1).size(), 1u);
    EXPECT_EQ(Listing(Fm->SupGrids2).size(), 2u);
    EXPECT_EQ(CountExact("select * from ztdb"), 1);

    // Chosen rows none of which holds an account set: nothing happens, not even a reload.
    Server->clearStatementLog();
    // Rows 4 and 5 are both empty.
    ClickRow(Fm->SupGrids1, 4, {});
    ClickRow(Fm->SupGrids1, 5, Qt::ControlModifier);
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Return);
    // Nothing was sent, not even a reload.
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

TEST_P(CatalogueTest, ChosenRowsThatFailCostOneMessage) {
    // Names too long for the backup table make their moves fail; the others go on.
    Server->run("DROP TABLE ztdb");
    // A 200-byte name column: each 61-character long name, at 122 bytes, fits the catalogue but
    // not the 50-byte backup table.
    CreateCatalogue("ztdb", "ztname", 200);
    const QString Long(60, u'长');
    Insert("ztdb", Long + "1", "ZT1");
    Insert("ztdb", "乙", "ZT2");
    Insert("ztdb", Long + "3", "ZT3");
    Insert("ztdb", "丁", "ZT4");
    Ready();
    ClickRow(Fm->SupGrids1, 1, {});
    // A click on row 1 and a Shift+click on row 4 choose all four rows.
    ClickRow(Fm->SupGrids1, 4, Qt::ShiftModifier);
    QTest::keyClick(Fm->SupGrids1, Qt::Key_Return);
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << "one message for both";
    // The two short names moved, and the long ones stayed.
    EXPECT_EQ(Table("ztdbbk"), (Rows{"乙|ZT2", "丁|ZT4"}));
    EXPECT_EQ(Table("ztdb"), (Rows{Long + "1|ZT1", Long + "3|ZT3"}));
    EXPECT_EQ(CountExact("select * from ztdb"), 1) << "one reload";
    EXPECT_TRUE(Reports.empty());
}

TEST_P(CatalogueTest, AListThatCannotBeFilledAfterAnOperationGoesToTheErrorReport) {
    Ready();
    // The NULL row goes in after the lists are shown, so only the reload meets it.
    Server->run("INSERT INTO ztdb (ztname, dbname) VALUES (NULL, 'ZT_NULL')");
    DoubleClick(Fm->SupGrids1, 2);
    ASSERT_EQ(Reports.size(), 1u);
    // The report names the column that holds the NULL.
    EXPECT_TRUE(Reports[0].contains("ztname")) << Reports[0].toStdString();
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Fm->isVisible());
    EXPECT_TRUE(Connected());
    // All[1] was hidden, so the rows shown before the NULL are All[0] and All[2].
    EXPECT_EQ(Listing(Fm->SupGrids1), (Rows{All[0], All[2]})) << "the rows before the NULL stay";
    EXPECT_EQ(Fm->SupGrids1->row(), 2) << "the fill stopped before setting the current row";
    EXPECT_TRUE(Fm->SupGrids1->cell(1, 3).isEmpty());
    EXPECT_TRUE(Listing(Fm->SupGrids2).empty()) << "the hidden list is not touched";
    // The move itself succeeded before the reload failed.
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    EXPECT_FALSE(platform::isHourglassCursor());
}

// A server that stops answering in the middle of an operation, as a stopped or frozen server does: the
// operation ends with its one message once the query timeout and the grace for the driver's cancel
// have passed, not after the driver has waited as long again for the cancel's answer, and nothing
// waits on the server after the message. The hourglass shows while the window waits.
TEST_F(ServerLoginTest, AServerThatStopsAnsweringCostsTheQueryTimeoutAndOneMessage) {
    using namespace std::chrono;
    // A two-second query timeout, short enough to measure.
    constexpr int Timeout = 2;
    CreateCatalogue();
    Insert("ztdb", "甲", "ZT1");
    Insert("ztdb", "乙", "ZT2");
    Open();
    platform::ConnectionSettings Settings = Fm->ADOConn.settings();
    Settings.driver.queryTimeoutSeconds = Timeout;
    Settings.cancelGrace = milliseconds(500);
    // Set before the login, so the connection uses the short timeout and a 500 ms cancel grace.
    Fm->ADOConn.setSettings(Settings);
    Fill(0, Here(), "sa");
    QTest::mouseClick(Fm->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(Connected());
    const Rows Shown = Listing(Fm->SupGrids1);

    struct Case {
        const char* What;
        std::function<void()> Press;
    };
    const Case Cases[] = {
        {"hide all", [&] { QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton); }},
        // The press after a lost connection connects anew, and finds the server as silent.
        {"hide one", [&] { DoubleClick(Fm->SupGrids1, 1); }},
    };
    // "." matches any statement, so every statement hangs.
    Server->hangStatementsMatching(".");
    for (const Case& C : Cases) {
        Recorder.clear();
        Server->clearStatementLog();
        // What the cursor is once the window waits on the server, seen from another thread: the window's
        // own thread is held in the driver's call meanwhile.
        std::atomic<bool> Hourglass{false};
        // Waits until the first statement is logged, when the window's thread is held in the
        // driver, then samples the cursor. It gives up after Timeout + 10 seconds.
        std::thread Watcher([&] {
            const auto Until = steady_clock::now() + seconds(Timeout + 10);
            while (Log().empty() && steady_clock::now() < Until)
                std::this_thread::sleep_for(milliseconds(10));
            Hourglass = platform::isHourglassCursor();
        });
        const auto Start = steady_clock::now();
        C.Press();
        const auto Waited = duration_cast<milliseconds>(steady_clock::now() - Start);
        Watcher.join();

        EXPECT_EQ(Recorder.texts(), std::vector<QString>{Busy}) << C.What;
        // With Timeout = 2 the press must take at least 2 s, at most 7 s, and under 4 s.
        EXPECT_GE(Waited, seconds(Timeout)) << C.What;
        EXPECT_LE(Waited, seconds(Timeout + 5)) << C.What << ": " << Waited.count() << " ms";
        // The driver alone would wait the timeout twice: once for the answer, once for the cancel's.
        EXPECT_LT(Waited, seconds(2 * Timeout)) << C.What << ": " << Waited.count() << " ms";
        // One request and nothing after it: no retry and no reconnect.
        EXPECT_EQ(Log().size(), 1u) << C.What << ": one request, then nothing more";
        EXPECT_TRUE(Hourglass) << C.What;
        EXPECT_FALSE(platform::isHourglassCursor()) << C.What;
        // The lists stay as they were.
        EXPECT_EQ(Listing(Fm->SupGrids1), Shown) << C.What;
        EXPECT_TRUE(Reports.empty()) << C.What;
    }

    // With the faults cleared, the next hide reconnects and works.
    Server->clearFaults();
    Recorder.clear();
    DoubleClick(Fm->SupGrids1, 1);
    EXPECT_TRUE(Recorder.texts().empty()) << "the server back, the next operation works";
    EXPECT_EQ(Listing(Fm->SupGrids1), Rows{"乙|ZT2"});
}

// Servers that answer the login with an older TDS version than the one the tool asks for: SQL Server
// 2000 (7.1, which knows no OUTPUT clause), 2005 (7.2), 2008 (7.3) and later (7.4).
class OlderServerTest : public ServerLoginTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The highest TDS version the server answers with: 0x71 to 0x74.
        MaxTdsVersion = static_cast<std::uint8_t>(GetParam());
        // Only version 7.1 gets a server without the OUTPUT clause.
        OutputClause = GetParam() >= 0x72;
        ServerLoginTest::SetUp();
        CreateCatalogue();
        for (const QString& Row : All)
            Insert("ztdb", Row.section(u'|', 0, 0), Row.section(u'|', 1, 1));
    }
    const Rows All = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(OlderServerTest, LogsInListsHidesAndRestores) {
    LogIn(0);
    ASSERT_TRUE(Connected());
    // The version's low nibble gives the minor number, so 0x73 reads "7.3".
    EXPECT_EQ(Fm->ADOConn.tdsVersion(), QStringLiteral("7.%1").arg(GetParam() & 0x0F));
    EXPECT_EQ(Listing(Fm->SupGrids1), All);
    DoubleClick(Fm->SupGrids1, 2);
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    EXPECT_EQ(Listing(Fm->SupGrids2), Rows{All[1]});
    DoubleClick(Fm->SupGrids2, 1);
    EXPECT_TRUE(Table("ztdbbk").empty());
    QTest::mouseClick(Fm->SpeedButton3, Qt::LeftButton);
    EXPECT_TRUE(Table("ztdb").empty());
    EXPECT_EQ(Listing(Fm->SupGrids2).size(), 3u);
    QTest::mouseClick(Fm->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Table("ztdb").size(), 3u);
    EXPECT_EQ(Listing(Fm->SupGrids1).size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

INSTANTIATE_TEST_SUITE_P(TdsVersions, OlderServerTest, ::testing::Values(0x71, 0x72, 0x73, 0x74),
                         [](const ::testing::TestParamInfo<int>& Info) {
                             // Names the cases Tds71 to Tds74.
                             return "Tds7" + std::to_string(Info.param & 0x0F);
                         });

INSTANTIATE_TEST_SUITE_P(Servers, CatalogueTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             // Names the two runs after whether the server has the OUTPUT clause.
                             return Info.param ? "WithOutputClause" : "WithoutOutputClause";
                         });

} // namespace
