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

inline const QString kBusy = QStringLiteral("网络繁忙，请稍后再试！");
inline const QString kInUse = QStringLiteral("帐套列表正被其他程序使用，请稍后再试！");
inline const QString kLoginFailed = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
inline const char* const kPassword = "Pw;1'x"; // needs quoting in the connection string

inline std::string quoted(QString text) {
    return "'" + text.replace(u'\'', QStringLiteral("''")).toStdString() + "'";
}

class ServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::setErrorReport([this](const QString& text) { m_reports.push_back(text); });
        start();
    }
    void TearDown() override {
        m_window.reset();
        gui::setErrorReport(nullptr);
        gui::setDefaultCursor();
    }
    // A fresh application directory and server; loops over cases call it for each case.
    void start() {
        m_window.reset();
        m_dir = std::make_unique<TempAppDir>();
        ASSERT_TRUE(m_dir->isValid());
        tds_test_server::Options options;
        options.password = m_serverPassword;
        options.outputClause = m_outputClause;
        options.maxTdsVersion = m_maxTdsVersion;
        m_server = std::make_unique<tds_test_server::Server>(options);
        m_server->start();
        m_recorder.clear();
        m_reports.clear();
    }

    void createCatalogue(const char* table = "ztdb", const char* nameColumn = "ztname", int nameWidth = 50) {
        m_server->run(std::string("CREATE TABLE ") + table + " (" + nameColumn + " varchar(" +
                      std::to_string(nameWidth) + ") NULL, dbname varchar(50) NULL)");
    }
    void insert(const char* table, const QString& name, const QString& db,
                const char* nameColumn = "ztname") {
        m_server->run(std::string("INSERT INTO ") + table + " (" + nameColumn + ", dbname) VALUES (" +
                      quoted(name) + ", " + quoted(db) + ")");
    }
    // The rows of a table as "name|db", in the order the server lists them.
    Rows tableRows(const char* table, const char* nameColumn = "ztname") {
        Rows out;
        for (const auto& row : m_server->run(std::string("select ") + nameColumn + ", dbname from " + table +
                                             " order by dbname"))
            out.push_back(QString::fromStdString(row[0].value_or("<null>")) + u'|' +
                          QString::fromStdString(row[1].value_or("<null>")));
        return out;
    }
    bool tableExists(const char* name) {
        return !m_server->run(std::string("select * from sysobjects where type='U' and name='") + name + "'")
                    .empty();
    }
    // The filled rows of a grid as "name|db"; checks the row numbers on the way.
    static Rows listing(const AccountGrid* grid) {
        Rows out;
        for (int r = 1; r < grid->rowCount() && !grid->cell(0, r).isEmpty(); ++r) {
            EXPECT_EQ(grid->cell(0, r), QString::number(r));
            out.push_back(grid->cell(1, r) + u'|' + grid->cell(2, r));
        }
        return out;
    }
    std::vector<std::string> statementLog() const { return m_server->statementLog(); }
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& statement : statementLog())
            n += statement.find(part) != std::string::npos;
        return n;
    }
    int countExact(const std::string& statement) const {
        const auto all = statementLog();
        return static_cast<int>(std::count(all.begin(), all.end(), statement));
    }
    // Listings of a table sent, alone or in a batch with other statements.
    int listings(const std::string& table) const {
        const std::regex pattern("select \\* from " + table + "(;|$)");
        int n = 0;
        for (const auto& request : statementLog())
            n += int(std::distance(std::sregex_iterator(request.begin(), request.end(), pattern),
                                   std::sregex_iterator()));
        return n;
    }
    // Requests the server received since the last call (pre-login and login included).
    int requests() {
        const std::uint64_t now = m_server->requestCount();
        const int since = int(now - m_counted);
        m_counted = now;
        return since;
    }
    std::uint64_t m_counted = 0;

    void openWindow() {
        m_window = std::make_unique<AccountSetWindowUnderTest>(m_dir->path());
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    static void typeInto(QLineEdit* edit, const QString& text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // A family of -1 chooses none; the password is the server's unless given.
    void fill(int family, const QString& serverName, const QString& user, const QString& pass = kPassword) {
        ASSERT_EQ(QApplication::focusWidget(), m_window->familyComboBox);
        if (family >= 0)
            QTest::keyClick(m_window->familyComboBox, Qt::Key_Home);
        for (int i = 0; i < family; ++i)
            QTest::keyClick(m_window->familyComboBox, Qt::Key_Down);
        typeInto(m_window->serverEdit, serverName);
        typeInto(m_window->userNameEdit, user);
        typeInto(m_window->passwordEdit, pass);
    }
    QString here() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }
    void logIn(int family = 0) {
        openWindow();
        fill(family, here(), "sa");
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
    }
    bool connected() const {
        return !m_window->loginButton->isEnabled() && m_window->hideOneButton->isEnabled();
    }
    static void doubleClick(AccountGrid* grid, int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, 0));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static void selectRow(AccountGrid* grid, int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_EQ(grid->row(), row);
    }
    QByteArray fileBytes(const QString& name) const {
        QFile file(m_dir->file(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The password of the server's sa login.
    std::string m_serverPassword = kPassword;
    // False: a server before SQL Server 2005, which knows no DELETE ... OUTPUT.
    bool m_outputClause = true;
    // The newest TDS version the server speaks.
    std::uint8_t m_maxTdsVersion = 0x74;
    store::LocalStore localStore() const { return store::LocalStore(m_dir->path()); }
    std::unique_ptr<TempAppDir> m_dir;
    std::vector<QString> m_reports;
    MessageBoxRecorder m_recorder;
    std::unique_ptr<tds_test_server::Server> m_server;
    std::unique_ptr<AccountSetWindowUnderTest> m_window;
};

} // namespace server_login
