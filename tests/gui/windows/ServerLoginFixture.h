#pragma once

// The window against the TDS test server, through unixODBC and FreeTDS, driven with the keyboard and
// the mouse as a user drives it: the fixture of the login, catalogue and server-version tests.
#include "core/catalogue/CatalogueMove.h"
#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"
#include "tests/gui/windows/AccountSetWindowControls.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace server_login {

using Rows = std::vector<QString>;

inline const QString Busy = QStringLiteral("网络繁忙，请稍后再试！");
inline const QString LoginFailed = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
inline const char* const Password = "Pw;1'x"; // needs quoting in the connection string

inline std::string Quoted(QString Text) {
    return "'" + Text.replace(u'\'', QStringLiteral("''")).toStdString() + "'";
}

class ServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::setErrorReport([this](const QString& Text) { Reports.push_back(Text); });
        Start();
    }
    void TearDown() override {
        Fm.reset();
        gui::setErrorReport(nullptr);
        gui::setDefaultCursor();
    }
    // A fresh application directory and server; loops over cases call it for each case.
    void Start() {
        Fm.reset();
        Dir = std::make_unique<TempAppDir>();
        ASSERT_TRUE(Dir->isValid());
        tds_test_server::Options Options;
        Options.password = Password;
        Options.outputClause = OutputClause;
        Options.maxTdsVersion = MaxTdsVersion;
        Server = std::make_unique<tds_test_server::Server>(Options);
        Server->start();
        Recorder.clear();
        Reports.clear();
    }

    void CreateCatalogue(const char* Table = "ztdb", const char* NameColumn = "ztname", int NameWidth = 50) {
        Server->run(std::string("CREATE TABLE ") + Table + " (" + NameColumn + " varchar(" +
                    std::to_string(NameWidth) + ") NULL, dbname varchar(50) NULL)");
    }
    void Insert(const char* Table, const QString& Name, const QString& Db,
                const char* NameColumn = "ztname") {
        Server->run(std::string("INSERT INTO ") + Table + " (" + NameColumn + ", dbname) VALUES (" +
                    Quoted(Name) + ", " + Quoted(Db) + ")");
    }
    // The rows of a table as "name|db", in the order the server lists them.
    Rows Table(const char* Table, const char* NameColumn = "ztname") {
        Rows Out;
        for (const auto& Row :
             Server->run(std::string("select ") + NameColumn + ", dbname from " + Table + " order by dbname"))
            Out.push_back(QString::fromStdString(Row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(Row[1].value_or("<null>")));
        return Out;
    }
    bool TableExists(const char* Name) {
        return !Server->run(std::string("select * from sysobjects where type='U' and name='") + Name + "'")
                    .empty();
    }
    // The filled rows of a grid as "name|db"; checks the row numbers on the way.
    static Rows Listing(const AccountGrid* Grid) {
        Rows Out;
        for (int r = 1; r < Grid->rowCount() && !Grid->cell(0, r).isEmpty(); ++r) {
            EXPECT_EQ(Grid->cell(0, r), QString::number(r));
            Out.push_back(Grid->cell(1, r) + u'|' + Grid->cell(2, r));
        }
        return Out;
    }
    std::vector<std::string> Log() const { return Server->statementLog(); }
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
    // Listings of a table sent, alone or in a batch with other statements.
    int Listings(const std::string& Table) const {
        const std::regex Listing("select \\* from " + Table + "(;|$)");
        int n = 0;
        for (const auto& Request : Log())
            n += int(std::distance(std::sregex_iterator(Request.begin(), Request.end(), Listing),
                                   std::sregex_iterator()));
        return n;
    }
    // Requests the server received since the last call (pre-login and login included).
    int Requests() {
        const std::uint64_t Now = Server->requestCount();
        const int Since = int(Now - Counted);
        Counted = Now;
        return Since;
    }
    std::uint64_t Counted = 0;

    void Open() {
        Fm = std::make_unique<ToolWindow>(Dir->path());
        Fm->show();
        Fm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
    }
    static void Type(QLineEdit* Edit, const QString& Text) {
        QTest::mouseClick(Edit, Qt::LeftButton);
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    // Family -1 chooses none; the password is the server's unless given.
    void Fill(int Family, const QString& ServerName, const QString& User, const QString& Pass = Password) {
        ASSERT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
        if (Family >= 0)
            QTest::keyClick(Fm->familyComboBox, Qt::Key_Home);
        for (int i = 0; i < Family; ++i)
            QTest::keyClick(Fm->familyComboBox, Qt::Key_Down);
        Type(Fm->serverEdit, ServerName);
        Type(Fm->userNameEdit, User);
        Type(Fm->passwordEdit, Pass);
    }
    QString Here() const { return QStringLiteral("127.0.0.1,%1").arg(Server->port()); }
    void LogIn(int Family = 0) {
        Open();
        Fill(Family, Here(), "sa");
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
    }
    bool Connected() const { return !Fm->loginButton->isEnabled() && Fm->hideOneButton->isEnabled(); }
    static void DoubleClick(AccountGrid* Grid, int Row) {
        const QRect Cell = Grid->visualRect(Grid->model()->index(Row - 1, 0));
        QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
    }
    static void Select(AccountGrid* Grid, int Row) {
        const QRect Cell = Grid->visualRect(Grid->model()->index(Row - 1, 0));
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
        ASSERT_EQ(Grid->row(), Row);
    }
    QByteArray FileBytes(const QString& Name) const {
        QFile F(Dir->file(Name));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    }

    // False: a server before SQL Server 2005, which knows no DELETE ... OUTPUT.
    bool OutputClause = true;
    // The newest TDS version the server speaks.
    std::uint8_t MaxTdsVersion = 0x74;
    store::LocalStore Store() const { return store::LocalStore(Dir->path()); }
    std::unique_ptr<TempAppDir> Dir;
    std::vector<QString> Reports;
    MessageBoxRecorder Recorder;
    std::unique_ptr<tds_test_server::Server> Server;
    std::unique_ptr<ToolWindow> Fm;
};

} // namespace server_login
