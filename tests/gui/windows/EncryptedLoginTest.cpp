// The login as real installations are set up: encryption as FreeTDS's configuration asks for it against
// a server that offers none, the login only or forces it; certificate checks, the configured ones and the
// certificate remembered at a server's first login; named instances through the SQL Server Browser. The real
// window, unixODBC, FreeTDS and the TDS test server, with the diagnostic log.
#include "tests/gui/windows/AccountSetWindowControls.h"
#include "tests/support/DiagnosticLog.h"

#include "core/database/ServerTrust.h"
#include "core/store/LocalStore.h"
#include "core/store/RememberedCertificates.h"
#include "gui/application/Application.h"
#include "gui/grid/AccountGrid.h"
#include "gui/messagebox/MessageBox.h"
#include "tests/support/NamedInstance.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/WireText.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using tds_test_server::Encryption;

namespace {

// The one message box every refused login must show, as expectRefused checks.
const QString kLoginFailed = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
// Distinctive, so the searches of the server's received bytes and of the log lines below cannot
// match by chance.
const std::string kPassword = "Pq8;secret";

class EncryptedLoginBase : public ::testing::Test {
protected:
    // FREETDSCONF points FreeTDS at the freetds.conf in the temporary directory, so each test's
    // configure call alone decides the settings in force.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ::setenv("FREETDSCONF", QFile::encodeName(m_dir.file("freetds.conf")).constData(), 1);
    }
    void TearDown() override {
        // The window goes first, before the environment and cursor are reset.
        m_window.reset();
        ::unsetenv("FREETDSCONF");
        gui::setDefaultCursor();
    }
    // Truncates, so each call replaces the whole configuration rather than adding to it.
    void configure(const std::string& text) {
        QFile file(m_dir.file("freetds.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
    }
    // Two account sets in ztdb; the counts of 2, 1 and 0 in expectListHideRestore follow from
    // these rows.
    static void createCatalogue(tds_test_server::Server& server) {
        server.run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('北京总部帐套', 'ZT_BJ')");
        server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('上海分公司帐套', 'ZT_SH')");
    }
    static tds_test_server::Options serverOptions(Encryption mode) {
        tds_test_server::Options options;
        options.password = kPassword;
        options.encryption = mode;
        return options;
    }
    // A running test server with the catalogue's two account sets.
    static std::unique_ptr<tds_test_server::Server> startServer(const tds_test_server::Options& options) {
        // start must come before run, which sends the catalogue's statements to the running
        // server.
        auto server = std::make_unique<tds_test_server::Server>(options);
        server->start();
        createCatalogue(*server);
        return server;
    }
    // Each login builds a new window. zt.dat and vn2 are deleted first, because expectRefused
    // checks that zt.dat is absent and a file left by an earlier login would hide a success.
    void logIn(const QString& serverName) {
        m_recorder.clear();
        QFile::remove(m_dir.file("zt.dat")); // left by an earlier case's login
        QFile::remove(m_dir.file("vn2"));
        m_window = std::make_unique<AccountSetWindowUnderTest>(m_dir.path());
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        // Home picks the first entry of the family combo box before the fields are filled.
        QTest::keyClick(m_window->familyComboBox, Qt::Key_Home);
        for (auto [edit, text] : {std::pair{m_window->serverEdit, serverName},
                                  std::pair{m_window->userNameEdit, QStringLiteral("sa")},
                                  std::pair{m_window->passwordEdit, QString::fromStdString(kPassword)}}) {
            // Click, select all, then type, so any text the new window fills in is replaced rather
            // than extended.
            QTest::mouseClick(edit, Qt::LeftButton);
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(m_window->loginButton, Qt::LeftButton);
    }
    // The question of a server's first login, which the recorder answers yes: the one box so far.
    void expectFirstContactQuestion(const std::string& what, const QString& serverName) {
        // Exactly one box, the question, must have been shown. It is cleared afterwards so later
        // checks for an empty recorder still hold.
        ASSERT_EQ(m_recorder.calls().size(), 1u) << what;
        const MessageBoxRecorder::Call& call = m_recorder.calls().front();
        EXPECT_EQ(call.title, QStringLiteral("确认服务器证书")) << what;
        EXPECT_EQ(call.buttonSet, QStringLiteral("myyesno")) << what;
        EXPECT_EQ(call.iconKey, QStringLiteral("question")) << what;
        EXPECT_TRUE(call.text.startsWith(QStringLiteral("首次连接服务器 ") + serverName))
            << what << ": " << call.text.toStdString();
        EXPECT_TRUE(call.text.contains(QStringLiteral("SHA-256 指纹："))) << what;
        m_recorder.clear();
    }
    bool connected() const {
        // Logged in means the login button is disabled and the hide button enabled.
        return !m_window->loginButton->isEnabled() && m_window->hideOneButton->isEnabled();
    }
    // Counts consecutive non-empty cells cell(0, n + 1) from index 1 on, stopping at the first
    // empty one or at rowCount. For example, two listed sets in a grid of ten rows give 2.
    static int listedCount(const AccountGrid* grid) {
        int n = 0;
        while (n + 1 < grid->rowCount() && !grid->cell(0, n + 1).isEmpty())
            ++n;
        return n;
    }
    static void doubleClickFirstRow(AccountGrid* grid) {
        // Double-clicks the centre of the first row's first cell; this moves that account set
        // between the two grids.
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Logged in: the lists show, one account set is hidden and restored.
    void expectListHideRestore(const std::string& what) {
        // On failure, shows the last diagnostic line, which says why the login did not connect.
        ASSERT_TRUE(connected()) << what << ": " << DiagnosticLog::last().toStdString();
        EXPECT_TRUE(m_recorder.texts().empty()) << what;
        EXPECT_EQ(listedCount(m_window->currentSetsGrid), 2) << what;
        doubleClickFirstRow(m_window->currentSetsGrid);
        EXPECT_EQ(listedCount(m_window->currentSetsGrid), 1) << what;
        EXPECT_EQ(listedCount(m_window->hiddenSetsGrid), 1) << what;
        doubleClickFirstRow(m_window->hiddenSetsGrid);
        EXPECT_EQ(listedCount(m_window->currentSetsGrid), 2) << what;
        EXPECT_EQ(listedCount(m_window->hiddenSetsGrid), 0) << what;
        EXPECT_TRUE(m_recorder.texts().empty()) << what;
    }
    // A refusal shows only the login-failed box, and the last log line starts with that shown text
    // followed by the given diagnostic. No zt.dat is written.
    void expectRefused(const std::string& what, const QString& diagnostic) {
        EXPECT_FALSE(connected()) << what;
        EXPECT_EQ(m_recorder.texts(), std::vector<QString>{kLoginFailed}) << what;
        const QString line = DiagnosticLog::last();
        EXPECT_TRUE(line.startsWith("shown: " + kLoginFailed)) << what << ": " << line.toStdString();
        EXPECT_TRUE(line.contains(diagnostic)) << what << ": " << line.toStdString();
        EXPECT_FALSE(QFile::exists(m_dir.file("zt.dat"))) << what;
    }

    TempAppDir m_dir;
    MessageBoxRecorder m_recorder;
    std::unique_ptr<AccountSetWindowUnderTest> m_window;
};

// One row of the matrix of server encryption mode against FreeTDS setting.
struct Pair {
    Encryption server;
    const char* setting; // FreeTDS's encryption, in [global] of its configuration; empty: none written
    const char* outcome; // the diagnostic log's words for the encryption, or for the failure
    // Whether the login is expected to connect; false rows go through expectRefused with outcome
    // as the diagnostic.
    bool works;
};

// Any mode other than None and LoginOnly prints as "forced"; the matrix uses only these three.
const char* modeName(Encryption e) {
    return e == Encryption::None ? "none" : e == Encryption::LoginOnly ? "loginonly" : "forced";
}

// Lets googletest print a parameter as mode/setting, with an empty setting shown as "default".
void PrintTo(const Pair& p, std::ostream* out) {
    *out << modeName(p.server) << "/" << (*p.setting ? p.setting : "default");
}

// Each of the three server modes against off, request, require and no setting, minus None with no
// setting, plus three spellings: "REQUIRE" behaves like require, so the setting's case does not
// matter.
const Pair pairs[] = {
    {Encryption::None, "off", "encryption: none: FreeTDS's configuration turns it off", true},
    {Encryption::None, "request", "encryption: none: the server offers no encryption", true},
    {Encryption::None, "require", "encryption: missing: FreeTDS's configuration requires encryption", false},
    {Encryption::LoginOnly, "off", "encryption: none: FreeTDS's configuration turns it off", true},
    // Once its certificate is remembered, encryption is required: the whole session goes in TLS.
    {Encryption::LoginOnly, "request", "encryption: whole session in TLS", true},
    {Encryption::LoginOnly, "", "encryption: whole session in TLS", true},
    {Encryption::LoginOnly, "require", "encryption: whole session in TLS", true},
    {Encryption::Forced, "off", "encryption: refused: the server forces encryption", false},
    {Encryption::Forced, "request", "encryption: whole session in TLS", true},
    {Encryption::Forced, "", "encryption: whole session in TLS", true},
    {Encryption::Forced, "require", "encryption: whole session in TLS", true},
    // Values FreeTDS 1.3 does not know: it refuses its whole configuration and sends nothing.
    {Encryption::LoginOnly, "required", "encryption: not valid", false},
    {Encryption::LoginOnly, "strict", "encryption: not valid", false},
    {Encryption::LoginOnly, "REQUIRE", "encryption: whole session in TLS", true},
};

class EncryptionPairLoginTest : public EncryptedLoginBase, public ::testing::WithParamInterface<Pair> {};

// Whether the login works must match the row, and the log must name the encryption. The password
// must reach the wire in readable form only when nothing was encrypted.
TEST_P(EncryptionPairLoginTest, TheLoginWorksOrFailsAsFreeTdsAndTheServerAgreeAndTheLogSaysWhich) {
    const Pair& p = GetParam();
    const std::string what = std::string(modeName(p.server)) + "/" + (*p.setting ? p.setting : "default");
    // An empty setting writes a bare [global], leaving FreeTDS's default in force.
    configure(*p.setting ? std::string("[global]\n\tencryption = ") + p.setting + "\n" : "[global]\n");
    tds_test_server::Options options = serverOptions(p.server);
    // The server keeps every byte it received, so the password can be looked for afterwards.
    options.keepReceivedBytes = true;
    const auto server = startServer(options);
    // Created before the login so its lines hold only this login's messages.
    DiagnosticLog log;
    const QString serverName = QStringLiteral("127.0.0.1,%1").arg(server->port());
    logIn(serverName);
    // A server that offers TLS is asked about at its first login, unless encryption is turned off.
    const bool asks = p.server != Encryption::None && std::string(p.setting) != "off";
    if (p.works && asks)
        expectFirstContactQuestion(what, serverName);
    if (p.works) {
        expectListHideRestore(what);
        if (asks) {
            // When the question was asked and answered yes, the connected line must report the
            // remembered certificate.
            bool pinnedLine = false;
            for (const QString& line : DiagnosticLog::lines())
                pinnedLine = pinnedLine || (line.startsWith("connected |") &&
                                            line.contains("certificate: the one remembered for the server"));
            EXPECT_TRUE(pinnedLine) << what;
        }
        // The encryption on the login's line, or on a line of its own should the answer come after it.
        bool found = false;
        for (const QString& line : DiagnosticLog::lines())
            found = found ||
                    ((line.startsWith("connected |") || line.startsWith("encryption of the login before")) &&
                     line.contains(p.outcome));
        EXPECT_TRUE(found) << what << ": "
                           << (DiagnosticLog::lines().empty() ? "" : DiagnosticLog::lines()[0].toStdString());
    } else {
        expectRefused(what, p.outcome);
    }
    const std::string wire = server->received();
    // The password is looked for in three forms: as the login packet encodes it, as UTF-16 and as
    // plain text. For example, None/request works unencrypted, so it is seen. Forced/off fails
    // before any login is sent, so it is not.
    const bool passwordSeen = wire.find(loginPacketPassword(kPassword)) != std::string::npos ||
                              wire.find(utf16(kPassword)) != std::string::npos ||
                              wire.find(kPassword) != std::string::npos;
    const bool encrypts = p.server != Encryption::None && std::string(p.setting) != "off";
    EXPECT_EQ(passwordSeen, !encrypts && p.works) << what;
    // No log line may contain the password, whatever the outcome.
    for (const QString& line : DiagnosticLog::lines())
        EXPECT_FALSE(line.contains(QString::fromStdString(kPassword))) << line.toStdString();
}

// Names each instance mode_setting, for example loginonly_default.
INSTANTIATE_TEST_SUITE_P(ServerModeTimesFreeTdsEncryption, EncryptionPairLoginTest,
                         ::testing::ValuesIn(pairs), [](const auto& paramInfo) {
                             return std::string(modeName(paramInfo.param.server)) + "_" +
                                    (*paramInfo.param.setting ? paramInfo.param.setting : "default");
                         });

// The global "off" loses to "require" in a section named after the host, so a server offering no
// encryption is refused. The diagnostic names the setting, the file and the section.
TEST_F(EncryptedLoginBase, ASectionNamedAfterTheServerOverridesGlobal) {
    const auto server = startServer(serverOptions(Encryption::None));
    DiagnosticLog log;
    configure("[global]\n\tencryption = off\n[127.0.0.1]\n\tencryption = require ; the database server\n");
    logIn(QStringLiteral("127.0.0.1,%1").arg(server->port()));
    expectRefused("section [127.0.0.1]",
                  QStringLiteral("encryption = require (%1 [127.0.0.1])").arg(m_dir.file("freetds.conf")));
}

// With a CA file configured, no first-contact question is shown: expectListHideRestore requires an
// empty recorder in the trusted case.
TEST_F(EncryptedLoginBase, ACertificateThatFailsAConfiguredCheckFailsTheLoginAndTheLogNamesTheCheck) {
    struct Case {
        const char* what;
        std::vector<std::string> serverNames;
        bool trusted;
        const char* diagnostic; // empty: the login works
    };
    const Case cases[] = {
        {"trusted, made out to the host", {"localhost", "127.0.0.1"}, true, ""},
        {"not signed by the CA file", {"localhost", "127.0.0.1"}, false, "the check is \"ca file\""},
        {"made out to another host",
         {"db.example.invalid"},
         true,
         "the check is \"check certificate hostname\""},
    };
    for (const Case& c : cases) {
        tds_test_server::Options options = serverOptions(Encryption::Forced);
        options.certificate = tds_test_server::selfSignedCertificate(c.serverNames);
        const auto server = startServer(options);
        QFile ca(m_dir.file("ca.pem"));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // When not trusted, the CA file holds a second self-signed certificate for the same names,
        // so only the signature check can fail. The third case is trusted but made out to another
        // host, so only the hostname check fails.
        ca.write(QByteArray::fromStdString(
            c.trusted ? options.certificate.certificatePem
                      : tds_test_server::selfSignedCertificate({"localhost", "127.0.0.1"}).certificatePem));
        ca.close();
        configure("[global]\n\tencryption = require\n\tca file = " + m_dir.file("ca.pem").toStdString() +
                  "\n\tcheck certificate hostname = yes\n");
        DiagnosticLog log;
        logIn(QStringLiteral("127.0.0.1,%1").arg(server->port()));
        if (*c.diagnostic)
            expectRefused(c.what, QString::fromUtf8(c.diagnostic));
        else
            expectListHideRestore(c.what);
    }
}

// Drops the PEM lines that start with dashes and decodes the rest from base64. The DER bytes are
// the form the remembered store returns.
QByteArray derOf(const std::string& pem) {
    QByteArray base64;
    for (const QByteArray& line : QByteArray::fromStdString(pem).split('\n'))
        if (!line.startsWith("-----"))
            base64 += line;
    return QByteArray::fromBase64(base64);
}

// A new server costs one question; the answer is kept beside the tool's other files for the next start.
TEST_F(EncryptedLoginBase, TheFirstLoginAsksOnceAndTheNextStartKnowsTheServer) {
    configure("[global]\n");
    const auto server = startServer(serverOptions(Encryption::LoginOnly));
    const QString name = QStringLiteral("127.0.0.1,%1").arg(server->port());
    logIn(name);
    expectFirstContactQuestion("first login", name);
    expectListHideRestore("first login");
    // Built on a fresh LocalStore of the same directory, so it reads what the first login wrote to
    // disk.
    const store::RememberedCertificates remembered{store::LocalStore(m_dir.path())};
    EXPECT_EQ(remembered.find(name), derOf(server->certificate().certificatePem));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(remembered.path()).constData(), &st), 0);
    // Only the owner may read or write the file of remembered certificates.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // No question this time: the certificate remembered at the first login is found.
    logIn(name); // a new window, as at the next start
    expectListHideRestore("second login");
}

TEST_F(EncryptedLoginBase, DecliningTheQuestionStopsTheLoginAndKeepsNothing) {
    configure("[global]\n");
    tds_test_server::Options options = serverOptions(Encryption::LoginOnly);
    options.keepReceivedBytes = true;
    const auto server = startServer(options);
    const QString name = QStringLiteral("127.0.0.1,%1").arg(server->port());
    // The recorder answers the question with mycancel, declining it.
    m_recorder.setNextAnswer(QStringLiteral("mycancel"));
    logIn(name);
    EXPECT_FALSE(connected());
    // Two boxes: the question, then the notice that the login was cancelled and the password not
    // sent.
    ASSERT_EQ(m_recorder.texts().size(), 2u);
    EXPECT_TRUE(m_recorder.texts()[0].startsWith(QStringLiteral("首次连接服务器 ")));
    EXPECT_EQ(m_recorder.texts()[1],
              QStringLiteral("未信任服务器 %1 的证书，登录已取消，密码未发送。").arg(name));
    EXPECT_FALSE(QFile::exists(m_dir.file("zt.dat")));
    EXPECT_FALSE(QFile::exists(m_dir.file("servercerts.pem")));
    EXPECT_EQ(server->received().find(loginPacketPassword(kPassword)), std::string::npos);
}

// A server remembered with another certificate, or remembered offering TLS and now offering none: the
// login stops before the password leaves, with a message saying what changed and how to go on; once
// the certificate is forgotten, the next login asks again.
TEST_F(EncryptedLoginBase, AChangedCertificateOrAMissingEncryptionStopsTheLoginUntilForgotten) {
    configure("[global]\n");
    // A certificate that neither server ever presents, remembered under each server's name before
    // the login.
    const QByteArray other = derOf(tds_test_server::selfSignedCertificate({"other.example"}).certificatePem);
    struct Case {
        const char* what;
        Encryption server;
        QString shownStart;
    };
    const Case cases[] = {
        {"changed certificate", Encryption::LoginOnly, QStringLiteral("服务器 %1 出示的证书与记住的不同")},
        {"no encryption any more", Encryption::None,
         QStringLiteral("服务器 %1 以前提供加密连接，这次却回答不支持加密")},
    };
    for (const Case& c : cases) {
        tds_test_server::Options options = serverOptions(c.server);
        options.keepReceivedBytes = true;
        const auto server = startServer(options);
        const QString name = QStringLiteral("127.0.0.1,%1").arg(server->port());
        const store::RememberedCertificates remembered{store::LocalStore(m_dir.path())};
        remembered.remember(name, other);
        logIn(name);
        EXPECT_FALSE(connected()) << c.what;
        ASSERT_EQ(m_recorder.calls().size(), 1u) << c.what;
        const QString shown = m_recorder.calls().front().text;
        EXPECT_TRUE(shown.startsWith(c.shownStart.arg(name))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("zttool --forget-certificate \"%1\"").arg(name)))
            << shown.toStdString();
        EXPECT_EQ(m_recorder.calls().front().iconKey, QStringLiteral("stop"));
        EXPECT_FALSE(QFile::exists(m_dir.file("zt.dat"))) << c.what;
        // A refused login leaves the remembered certificate as it was.
        EXPECT_EQ(remembered.find(name), other) << c.what;
        EXPECT_EQ(server->received().find(loginPacketPassword(kPassword)), std::string::npos) << c.what;

        // After forgetting, a server that offers TLS is asked about again; one that offers none
        // connects with no question.
        ASSERT_TRUE(remembered.forget(name));
        logIn(name);
        if (c.server != Encryption::None)
            expectFirstContactQuestion(c.what, name);
        expectListHideRestore(c.what);
    }
}

// A server in strict mode cannot be reached even with encryption required, and the log names
// strict encryption.
TEST_F(EncryptedLoginBase, AServerThatInsistsOnStrictEncryptionCannotBeReachedAndTheLogSaysWhy) {
    configure("[global]\n\tencryption = require\n");
    const auto server = startServer(serverOptions(Encryption::Strict));
    DiagnosticLog log;
    logIn(QStringLiteral("127.0.0.1,%1").arg(server->port()));
    expectRefused("strict", QStringLiteral("strict encryption (TDS 8.0)"));
}

// A UDP port 1434 on a loopback address of its own that takes questions and never answers.
class SilentBrowser {
public:
    SilentBrowser() {
        for (int last = 254; last > 2 && fd < 0; --last) {
            const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(1434);
            host = "127.0.1." + std::to_string(last);
            ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                fd = server;
            else
                ::close(server);
        }
    }
    ~SilentBrowser() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    std::string host;
};

TEST_F(EncryptedLoginBase, ANamedInstanceIsFoundThroughTheBrowserAndAnUnansweredOneFailsWithinSeconds) {
    configure("[global]\n");
    tds_test_server::Options options = serverOptions(Encryption::LoginOnly);
    options.instanceName = "SQLEXPRESS";
    std::string whyNot;
    // Returns null with a reason when no loopback address can take the Browser's port; the test is
    // then skipped rather than failed.
    const auto server = startNamedInstance(options, whyNot);
    if (!server)
        GTEST_SKIP() << "no loopback address for a Browser on UDP port 1434: " << whyNot;
    createCatalogue(*server);
    const QString host = QString::fromStdString(server->host());
    {
        DiagnosticLog log;
        // The instance is given in lower case while the server is named SQLEXPRESS, so the Browser
        // lookup must ignore case.
        logIn(host + QStringLiteral("\\sqlexpress"));
        expectFirstContactQuestion("named instance", host + QStringLiteral("\\sqlexpress"));
        expectListHideRestore("named instance");
        // The Browser was asked exactly once for the whole login.
        EXPECT_EQ(server->browserAnswers(), 1);
    }

    SilentBrowser silent;
    ASSERT_GE(silent.fd, 0);
    struct Case {
        const char* what;
        QString serverName;
        const char* diagnostic;
    };
    // An unknown instance and a silent Browser both end in no answer. A host with nothing on UDP
    // port 1434 refuses at once.
    const Case cases[] = {
        {"an instance the Browser does not know", host + QStringLiteral("\\OTHER"),
         "SQL Server Browser: no answer from"},
        {"a Browser that does not answer",
         QString::fromStdString(silent.host) + QStringLiteral("\\SQLEXPRESS"),
         "SQL Server Browser: no answer from"},
        // The host says at once that nothing listens on UDP port 1434: no wait, and the log says so.
        {"no Browser at all", QStringLiteral("127.0.0.1\\SQLEXPRESS"), "refused the question at once"},
    };
    for (const Case& c : cases) {
        // A new log for each case, so DiagnosticLog::last in expectRefused reads this case's line.
        DiagnosticLog log;
        QElapsedTimer timer;
        timer.start();
        logIn(c.serverName);
        // The Browser is asked for three seconds at most, where FreeTDS alone would ask for sixteen.
        EXPECT_LT(timer.elapsed(), 10000) << c.what;
        expectRefused(c.what, QString::fromUtf8(c.diagnostic));
    }
}

} // namespace
