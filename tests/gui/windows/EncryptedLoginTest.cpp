// The login as real installations are set up: encryption as FreeTDS's configuration asks for it against
// a server that offers none, the login only or forces it; certificate checks; named instances through the
// SQL Server Browser. The real window, unixODBC, FreeTDS and the TDS test server, with the diagnostic log.
#include "tests/gui/windows/AccountSetWindowControls.h"
#include "tests/gui/windows/DiagnosticLog.h"

#include "core/store/LocalStore.h"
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
#include <unistd.h>

using tds_test_server::Encryption;

namespace {

const QString LoginFailed = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
const std::string Password = "Pq8;secret";

class EncryptedLoginBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ::setenv("FREETDSCONF", QFile::encodeName(Dir.file("freetds.conf")).constData(), 1);
    }
    void TearDown() override {
        Fm.reset();
        ::unsetenv("FREETDSCONF");
        gui::setDefaultCursor();
    }
    void Configure(const std::string& Text) {
        QFile F(Dir.file("freetds.conf"));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(QByteArray::fromStdString(Text));
    }
    static void Catalogue(tds_test_server::Server& S) {
        S.run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        S.run("INSERT INTO ztdb (ztname, dbname) VALUES ('北京总部帐套', 'ZT_BJ')");
        S.run("INSERT INTO ztdb (ztname, dbname) VALUES ('上海分公司帐套', 'ZT_SH')");
    }
    static tds_test_server::Options ServerOptions(Encryption Mode) {
        tds_test_server::Options Options;
        Options.password = Password;
        Options.encryption = Mode;
        return Options;
    }
    // A running test server with the catalogue's two account sets.
    static std::unique_ptr<tds_test_server::Server> StartServer(const tds_test_server::Options& Options) {
        auto S = std::make_unique<tds_test_server::Server>(Options);
        S->start();
        Catalogue(*S);
        return S;
    }
    void LogIn(const QString& ServerName) {
        Recorder.clear();
        QFile::remove(Dir.file("zt.dat")); // left by an earlier case's login
        QFile::remove(Dir.file("vn2"));
        Fm = std::make_unique<ToolWindow>(Dir.path());
        Fm->show();
        Fm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
        QTest::keyClick(Fm->familyComboBox, Qt::Key_Home);
        for (auto [Edit, Text] :
             {std::pair{Fm->serverEdit, ServerName}, std::pair{Fm->userNameEdit, QStringLiteral("sa")},
              std::pair{Fm->passwordEdit, QString::fromStdString(Password)}}) {
            QTest::mouseClick(Edit, Qt::LeftButton);
            Edit->selectAll();
            QTest::keyClicks(Edit, Text);
        }
        QTest::mouseClick(Fm->loginButton, Qt::LeftButton);
    }
    bool Connected() const { return !Fm->loginButton->isEnabled() && Fm->hideOneButton->isEnabled(); }
    static int Listed(const AccountGrid* Grid) {
        int N = 0;
        while (N + 1 < Grid->rowCount() && !Grid->cell(0, N + 1).isEmpty())
            ++N;
        return N;
    }
    static void DoubleClickFirstRow(AccountGrid* Grid) {
        const QRect Cell = Grid->visualRect(Grid->model()->index(0, 0));
        QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
    }
    // Logged in: the lists show, one account set is hidden and restored.
    void ExpectListHideRestore(const std::string& What) {
        ASSERT_TRUE(Connected()) << What << ": " << DiagnosticLog::Last().toStdString();
        EXPECT_TRUE(Recorder.texts().empty()) << What;
        EXPECT_EQ(Listed(Fm->currentSetsGrid), 2) << What;
        DoubleClickFirstRow(Fm->currentSetsGrid);
        EXPECT_EQ(Listed(Fm->currentSetsGrid), 1) << What;
        EXPECT_EQ(Listed(Fm->hiddenSetsGrid), 1) << What;
        DoubleClickFirstRow(Fm->hiddenSetsGrid);
        EXPECT_EQ(Listed(Fm->currentSetsGrid), 2) << What;
        EXPECT_EQ(Listed(Fm->hiddenSetsGrid), 0) << What;
        EXPECT_TRUE(Recorder.texts().empty()) << What;
    }
    void ExpectRefused(const std::string& What, const QString& Diagnostic) {
        EXPECT_FALSE(Connected()) << What;
        EXPECT_EQ(Recorder.texts(), std::vector<QString>{LoginFailed}) << What;
        const QString Line = DiagnosticLog::Last();
        EXPECT_TRUE(Line.startsWith("shown: " + LoginFailed)) << What << ": " << Line.toStdString();
        EXPECT_TRUE(Line.contains(Diagnostic)) << What << ": " << Line.toStdString();
        EXPECT_FALSE(QFile::exists(Dir.file("zt.dat"))) << What;
    }

    TempAppDir Dir;
    MessageBoxRecorder Recorder;
    std::unique_ptr<ToolWindow> Fm;
};

struct Pair {
    Encryption Server;
    const char* Setting; // FreeTDS's encryption, in [global] of its configuration; empty: none written
    const char* Outcome; // the diagnostic log's words for the encryption, or for the failure
    bool Works;
};

const char* ModeName(Encryption E) {
    return E == Encryption::None ? "none" : E == Encryption::LoginOnly ? "loginonly" : "forced";
}

void PrintTo(const Pair& P, std::ostream* Out) {
    *Out << ModeName(P.Server) << "/" << (*P.Setting ? P.Setting : "default");
}

const Pair Pairs[] = {
    {Encryption::None, "off", "encryption: none: FreeTDS's configuration turns it off", true},
    {Encryption::None, "request", "encryption: none: the server offers no encryption", true},
    {Encryption::None, "require", "encryption: missing: FreeTDS's configuration requires encryption", false},
    {Encryption::LoginOnly, "off", "encryption: none: FreeTDS's configuration turns it off", true},
    {Encryption::LoginOnly, "request", "encryption: login only", true},
    {Encryption::LoginOnly, "", "encryption: login only", true},
    {Encryption::LoginOnly, "require", "encryption: whole session in TLS", true},
    {Encryption::Forced, "off", "encryption: refused: the server forces encryption", false},
    {Encryption::Forced, "request", "encryption: whole session in TLS", true},
    {Encryption::Forced, "", "encryption: whole session in TLS", true},
    {Encryption::Forced, "require", "encryption: whole session in TLS", true},
};

class EncryptionPairLoginTest : public EncryptedLoginBase, public ::testing::WithParamInterface<Pair> {};

TEST_P(EncryptionPairLoginTest, TheLoginWorksOrFailsAsFreeTdsAndTheServerAgreeAndTheLogSaysWhich) {
    const Pair& P = GetParam();
    const std::string What = std::string(ModeName(P.Server)) + "/" + (*P.Setting ? P.Setting : "default");
    Configure(*P.Setting ? std::string("[global]\n\tencryption = ") + P.Setting + "\n" : "[global]\n");
    tds_test_server::Options Options = ServerOptions(P.Server);
    Options.keepReceivedBytes = true;
    const auto Server = StartServer(Options);
    DiagnosticLog Log;
    LogIn(QStringLiteral("127.0.0.1,%1").arg(Server->port()));
    if (P.Works) {
        ExpectListHideRestore(What);
        bool Found = false;
        for (const QString& Line : DiagnosticLog::Lines())
            Found = Found || (Line.startsWith("connected |") && Line.contains(P.Outcome));
        EXPECT_TRUE(Found) << What << ": "
                           << (DiagnosticLog::Lines().empty() ? "" : DiagnosticLog::Lines()[0].toStdString());
    } else {
        ExpectRefused(What, P.Outcome);
    }
    const std::string Wire = Server->received();
    const bool PasswordSeen = Wire.find(loginPacketPassword(Password)) != std::string::npos ||
                              Wire.find(utf16(Password)) != std::string::npos ||
                              Wire.find(Password) != std::string::npos;
    const bool Encrypts = P.Server != Encryption::None && std::string(P.Setting) != "off";
    EXPECT_EQ(PasswordSeen, !Encrypts && P.Works) << What;
    for (const QString& Line : DiagnosticLog::Lines())
        EXPECT_FALSE(Line.contains(QString::fromStdString(Password))) << Line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ServerModeTimesFreeTdsEncryption, EncryptionPairLoginTest,
                         ::testing::ValuesIn(Pairs), [](const auto& Info) {
                             return std::string(ModeName(Info.param.Server)) + "_" +
                                    (*Info.param.Setting ? Info.param.Setting : "default");
                         });

TEST_F(EncryptedLoginBase, ASectionNamedAfterTheServerOverridesGlobal) {
    const auto Server = StartServer(ServerOptions(Encryption::None));
    DiagnosticLog Log;
    Configure("[global]\n\tencryption = off\n[127.0.0.1]\n\tencryption = require ; the database server\n");
    LogIn(QStringLiteral("127.0.0.1,%1").arg(Server->port()));
    ExpectRefused("section [127.0.0.1]",
                  QStringLiteral("encryption = require (%1 [127.0.0.1])").arg(Dir.file("freetds.conf")));
}

TEST_F(EncryptedLoginBase, ACertificateThatFailsAConfiguredCheckFailsTheLoginAndTheLogNamesTheCheck) {
    struct Case {
        const char* What;
        std::vector<std::string> ServerNames;
        bool Trusted;
        const char* Diagnostic; // empty: the login works
    };
    const Case Cases[] = {
        {"trusted, made out to the host", {"localhost", "127.0.0.1"}, true, ""},
        {"not signed by the CA file", {"localhost", "127.0.0.1"}, false, "the check is \"ca file\""},
        {"made out to another host",
         {"db.example.invalid"},
         true,
         "the check is \"check certificate hostname\""},
    };
    for (const Case& C : Cases) {
        tds_test_server::Options Options = ServerOptions(Encryption::Forced);
        Options.certificate = tds_test_server::selfSignedCertificate(C.ServerNames);
        const auto Server = StartServer(Options);
        QFile Ca(Dir.file("ca.pem"));
        ASSERT_TRUE(Ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Ca.write(QByteArray::fromStdString(
            C.Trusted ? Options.certificate.certificatePem
                      : tds_test_server::selfSignedCertificate({"localhost", "127.0.0.1"}).certificatePem));
        Ca.close();
        Configure("[global]\n\tencryption = require\n\tca file = " + Dir.file("ca.pem").toStdString() +
                  "\n\tcheck certificate hostname = yes\n");
        DiagnosticLog Log;
        LogIn(QStringLiteral("127.0.0.1,%1").arg(Server->port()));
        if (*C.Diagnostic)
            ExpectRefused(C.What, QString::fromUtf8(C.Diagnostic));
        else
            ExpectListHideRestore(C.What);
    }
}

TEST_F(EncryptedLoginBase, AServerThatInsistsOnStrictEncryptionCannotBeReachedAndTheLogSaysWhy) {
    Configure("[global]\n\tencryption = require\n");
    const auto Server = StartServer(ServerOptions(Encryption::Strict));
    DiagnosticLog Log;
    LogIn(QStringLiteral("127.0.0.1,%1").arg(Server->port()));
    ExpectRefused("strict", QStringLiteral("strict encryption (TDS 8.0)"));
}

// A UDP port 1434 on a loopback address of its own that takes questions and never answers.
class SilentBrowser {
public:
    SilentBrowser() {
        for (int Last = 254; Last > 2 && Fd < 0; --Last) {
            const int S = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in A{};
            A.sin_family = AF_INET;
            A.sin_port = htons(1434);
            Host = "127.0.1." + std::to_string(Last);
            ::inet_pton(AF_INET, Host.c_str(), &A.sin_addr);
            if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0)
                Fd = S;
            else
                ::close(S);
        }
    }
    ~SilentBrowser() {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Fd = -1;
    std::string Host;
};

TEST_F(EncryptedLoginBase, ANamedInstanceIsFoundThroughTheBrowserAndAnUnansweredOneFailsWithinSeconds) {
    Configure("[global]\n");
    tds_test_server::Options Options = ServerOptions(Encryption::LoginOnly);
    Options.instanceName = "SQLEXPRESS";
    std::string WhyNot;
    const auto Server = startNamedInstance(Options, WhyNot);
    if (!Server)
        GTEST_SKIP() << "no loopback address for a Browser on UDP port 1434: " << WhyNot;
    Catalogue(*Server);
    const QString Host = QString::fromStdString(Server->host());
    {
        DiagnosticLog Log;
        LogIn(Host + QStringLiteral("\\sqlexpress"));
        ExpectListHideRestore("named instance");
        EXPECT_EQ(Server->browserAnswers(), 1);
    }

    SilentBrowser Silent;
    ASSERT_GE(Silent.Fd, 0);
    struct Case {
        const char* What;
        QString ServerName;
    };
    const Case Cases[] = {
        {"an instance the Browser does not know", Host + QStringLiteral("\\OTHER")},
        {"a Browser that does not answer",
         QString::fromStdString(Silent.Host) + QStringLiteral("\\SQLEXPRESS")},
        {"no Browser at all", QStringLiteral("127.0.0.1\\SQLEXPRESS")},
    };
    for (const Case& C : Cases) {
        DiagnosticLog Log;
        QElapsedTimer Clock;
        Clock.start();
        LogIn(C.ServerName);
        // The Browser is asked for three seconds at most, where FreeTDS alone would ask for sixteen.
        EXPECT_LT(Clock.elapsed(), 10000) << C.What;
        ExpectRefused(C.What, QStringLiteral("SQL Server Browser: no answer from"));
    }
}

} // namespace
