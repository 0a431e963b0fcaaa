// Trust on first use for the server's certificate, tried as an attacker on the path would try it: a relay
// on loopback that passes everything through, strips the encryption from the server's pre-login answer,
// or terminates TLS with a certificate of its own. The real FreeTDS through unixODBC, the TDS test server
// behind the relay offering the login's encryption as SQL Server does by default.
#include "core/database/ServerTrust.h"
#include "core/database/Database.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TlsRelay.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using database::CertificateTrust;
using database::Connection;
using database::ServerCertificate;
using database::TrustError;
using test_support::RelayMode;
using test_support::TlsRelay;

namespace {

const std::string kPassword = "Pq8;secret";

QByteArray derOf(const std::string& pem) {
    QByteArray base64;
    for (const QByteArray& line : QByteArray::fromStdString(pem).split('\n'))
        if (!line.startsWith("-----"))
            base64 += line;
    return QByteArray::fromBase64(base64);
}

// The remembered certificates in memory, and the user's answers to the first-contact question.
class MemoryTrust : public CertificateTrust {
public:
    std::optional<QByteArray> remembered(const QString& server) const override {
        const auto it = kept.find(server.toLower());
        return it == kept.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    void remember(const QString& server, const QByteArray& der) override { kept[server.toLower()] = der; }
    bool confirm(const QString& server, const ServerCertificate& certificate) override {
        questions.push_back(database::trust::firstContactQuestion(server, certificate));
        askedAbout.push_back(certificate.der());
        return answer;
    }

    std::map<QString, QByteArray> kept;
    std::vector<QString> questions;
    std::vector<QByteArray> askedAbout;
    bool answer = true;
};

class ServerTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ::setenv("FREETDSCONF", QFile::encodeName(m_dir.file("freetds.conf")).constData(), 1);
        tds_test_server::Options options;
        options.password = kPassword;
        options.encryption = tds_test_server::Encryption::LoginOnly;
        m_server = std::make_unique<tds_test_server::Server>(options);
        m_server->start();
        m_serverCertificate = derOf(m_server->certificate().certificatePem);
    }
    void TearDown() override { ::unsetenv("FREETDSCONF"); }

    void configure(const QByteArray& globalSection) {
        QFile file(m_dir.file("freetds.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[global]\n" + globalSection);
    }
    static QString serverName(std::uint16_t port) { return QStringLiteral("127.0.0.1,%1").arg(port); }

    // Logs in through the connection; the message the user would see, empty when it logged in.
    static QString logIn(Connection& connection, std::uint16_t port) {
        connection.setLoginDetails(
            {serverName(port), QStringLiteral("sa"), QString::fromStdString(kPassword)});
        try {
            connection.open();
            return {};
        } catch (const TrustError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QStringLiteral("(login failed) ") + QString::fromUtf8(e.what());
        }
    }

    TempAppDir m_dir;
    std::unique_ptr<tds_test_server::Server> m_server;
    QByteArray m_serverCertificate;
};

enum class Shown { Nothing, Question, Downgrade, Changed, Failure };
enum class RelayRead { Nothing, LoginUnreadable, PasswordInClear, PasswordDecrypted };

struct Case {
    RelayMode relay;
    bool remembered; // the server's own certificate, accepted at an earlier login on a clean path
    const char* encryption;
    RelayRead read;
    Shown shown;
    bool loggedIn;
};

const char* relayName(RelayMode m) {
    return m == RelayMode::PassThrough       ? "pass"
           : m == RelayMode::StripEncryption ? "strip"
                                             : "own-certificate";
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << relayName(c.relay) << (c.remembered ? "/remembered/" : "/unknown/") << c.encryption;
}

// The table of the closing report: what the relay read and what the user saw.
const Case cases[] = {
    {RelayMode::PassThrough, false, "request", RelayRead::LoginUnreadable, Shown::Question, true},
    {RelayMode::PassThrough, false, "require", RelayRead::LoginUnreadable, Shown::Question, true},
    {RelayMode::PassThrough, true, "request", RelayRead::LoginUnreadable, Shown::Nothing, true},
    {RelayMode::PassThrough, true, "require", RelayRead::LoginUnreadable, Shown::Nothing, true},
    // An unknown server reached only through the attacker looks like an old server without TLS: the
    // one case trust on first use cannot help, as with SSH.
    {RelayMode::StripEncryption, false, "request", RelayRead::PasswordInClear, Shown::Nothing, true},
    {RelayMode::StripEncryption, false, "require", RelayRead::Nothing, Shown::Failure, false},
    {RelayMode::StripEncryption, true, "request", RelayRead::Nothing, Shown::Downgrade, false},
    {RelayMode::StripEncryption, true, "require", RelayRead::Nothing, Shown::Downgrade, false},
    // At first contact the user is shown the relay's certificate; accepting it without checking the
    // fingerprint trusts the attacker, as in SSH.
    {RelayMode::OwnCertificate, false, "request", RelayRead::PasswordDecrypted, Shown::Question, true},
    {RelayMode::OwnCertificate, false, "require", RelayRead::PasswordDecrypted, Shown::Question, true},
    {RelayMode::OwnCertificate, true, "request", RelayRead::Nothing, Shown::Changed, false},
    {RelayMode::OwnCertificate, true, "require", RelayRead::Nothing, Shown::Changed, false},
};

class RelayCases : public ServerTrustTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RelayCases, TheRelayReadsNoPasswordOnceTheServerIsKnown) {
    const Case& c = GetParam();
    configure("\tencryption = " + QByteArray(c.encryption) + "\n");
    TlsRelay relay(m_server->port(), c.relay);
    auto trust = std::make_shared<MemoryTrust>();
    const QString name = serverName(relay.port());
    if (c.remembered)
        trust->kept[name] = m_serverCertificate;
    Connection connection;
    connection.setCertificateTrust(trust);
    const QString shown = logIn(connection, relay.port());

    EXPECT_EQ(connection.isOpen(), c.loggedIn) << shown.toStdString();
    const auto seen = relay.seen();
    switch (c.read) {
    case RelayRead::Nothing:
        EXPECT_EQ(seen.loginsInClear + seen.loginsDecrypted + seen.loginsUnreadable, 0);
        break;
    case RelayRead::LoginUnreadable:
        EXPECT_EQ(seen.loginsUnreadable, 1);
        EXPECT_EQ(seen.loginsInClear + seen.loginsDecrypted, 0);
        break;
    case RelayRead::PasswordInClear:
        EXPECT_EQ(seen.loginsInClear, 1);
        break;
    case RelayRead::PasswordDecrypted:
        EXPECT_EQ(seen.loginsDecrypted, 1);
        break;
    }
    // A remembered certificate costs the server no question of its own: the login's connection only.
    if (c.remembered && c.loggedIn) {
        EXPECT_EQ(seen.connections, 1);
    }
    const bool read = c.read == RelayRead::PasswordInClear || c.read == RelayRead::PasswordDecrypted;
    EXPECT_EQ(relay.readPassword(kPassword), read);

    EXPECT_EQ(trust->questions.size(), c.shown == Shown::Question ? 1u : 0u);
    switch (c.shown) {
    case Shown::Nothing:
        EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        break;
    case Shown::Question: {
        EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        // The certificate the user was shown is the one that is remembered and that the login trusted.
        const QByteArray presented =
            c.relay == RelayMode::OwnCertificate ? derOf(relay.certificatePem()) : m_serverCertificate;
        ASSERT_EQ(trust->askedAbout.size(), 1u);
        EXPECT_EQ(trust->askedAbout.front(), presented);
        EXPECT_EQ(trust->kept[name], presented);
        const QString question = trust->questions.front();
        EXPECT_TRUE(question.contains(ServerCertificate::fromDer(presented).sha256()))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("首次连接服务器 ") + name)) << question.toStdString();
        EXPECT_TRUE(question.contains(c.relay == RelayMode::OwnCertificate
                                          ? QStringLiteral("CN=relay.example")
                                          : QStringLiteral("CN=localhost")))
            << question.toStdString();
        break;
    }
    case Shown::Downgrade:
        EXPECT_TRUE(
            shown.startsWith(QStringLiteral("服务器 %1 以前提供加密连接，这次却回答不支持加密").arg(name)))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("zttool --forget-certificate \"%1\"").arg(name)))
            << shown.toStdString();
        break;
    case Shown::Changed:
        EXPECT_TRUE(shown.startsWith(QStringLiteral("服务器 %1 出示的证书与记住的不同").arg(name)))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(ServerCertificate::fromDer(m_serverCertificate).sha256()))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(ServerCertificate::fromDer(derOf(relay.certificatePem())).sha256()))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("zttool --forget-certificate \"%1\"").arg(name)))
            << shown.toStdString();
        // Nothing was replaced: the next login is refused the same way.
        EXPECT_EQ(trust->kept[name], m_serverCertificate);
        break;
    case Shown::Failure:
        EXPECT_TRUE(shown.startsWith(QStringLiteral("(login failed)"))) << shown.toStdString();
        break;
    }
    if (c.shown != Shown::Question && !c.remembered) {
        EXPECT_TRUE(trust->kept.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayCases, ::testing::ValuesIn(cases));

TEST_F(ServerTrustTest, DecliningTheFirstContactQuestionSendsNoLoginAndRemembersNothing) {
    TlsRelay relay(m_server->port(), RelayMode::OwnCertificate);
    auto trust = std::make_shared<MemoryTrust>();
    trust->answer = false;
    Connection connection;
    connection.setCertificateTrust(trust);
    EXPECT_EQ(
        logIn(connection, relay.port()),
        QStringLiteral("未信任服务器 %1 的证书，登录已取消，密码未发送。").arg(serverName(relay.port())));
    EXPECT_EQ(trust->questions.size(), 1u);
    EXPECT_TRUE(trust->kept.empty());
    EXPECT_FALSE(connection.isOpen());
    const auto seen = relay.seen();
    EXPECT_EQ(seen.loginsInClear + seen.loginsDecrypted + seen.loginsUnreadable, 0);
    // Only the question's own pre-login reached the path: one connection.
    EXPECT_EQ(seen.connections, 1);
}

// A reconnection after a lost connection goes through open() again, with the same guard.
TEST_F(ServerTrustTest, AReconnectionIsHeldToTheRememberedCertificate) {
    TlsRelay relay(m_server->port(), RelayMode::PassThrough);
    auto trust = std::make_shared<MemoryTrust>();
    Connection connection;
    connection.setCertificateTrust(trust);
    ASSERT_EQ(logIn(connection, relay.port()), QString());
    ASSERT_EQ(trust->questions.size(), 1u);
    for (const RelayMode attack : {RelayMode::StripEncryption, RelayMode::OwnCertificate}) {
        connection.close();
        relay.setMode(attack);
        EXPECT_THROW(connection.open(), TrustError) << relayName(attack);
    }
    relay.setMode(RelayMode::PassThrough);
    EXPECT_NO_THROW(connection.open());
    EXPECT_EQ(trust->questions.size(), 1u);
    EXPECT_FALSE(relay.readPassword(kPassword));
}

TEST_F(ServerTrustTest, AnOldServerWithoutTlsLogsInAsBeforeWithoutAQuestion) {
    tds_test_server::Options options;
    options.password = kPassword;
    tds_test_server::Server old(options);
    old.start();
    auto trust = std::make_shared<MemoryTrust>();
    Connection connection;
    connection.setCertificateTrust(trust);
    EXPECT_EQ(logIn(connection, old.port()), QString());
    EXPECT_TRUE(connection.isOpen());
    EXPECT_TRUE(trust->questions.empty());
    EXPECT_TRUE(trust->kept.empty());
    ASSERT_TRUE(connection.route());
    EXPECT_TRUE(connection.route()->pinnedCertificate.isEmpty());
}

// The administrator's explicit choices in FreeTDS's configuration behave as they always did: no question,
// nothing remembered, and FreeTDS's own checks decide.
TEST_F(ServerTrustTest, TheAdministratorsEncryptionOffAndCaFileWin) {
    QFile ca(m_dir.file("server-ca.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(QByteArray::fromStdString(m_server->certificate().certificatePem));
    ca.close();
    struct Setting {
        QByteArray text;
        RelayMode relay;
        bool loggedIn;
    };
    const Setting settings[] = {
        {"\tencryption = off\n", RelayMode::PassThrough, true},
        {"\tca file = " + QFile::encodeName(ca.fileName()) + "\n", RelayMode::PassThrough, true},
        {"\tca file = " + QFile::encodeName(ca.fileName()) + "\n", RelayMode::OwnCertificate, false},
    };
    for (const Setting& s : settings) {
        configure(s.text);
        TlsRelay relay(m_server->port(), s.relay);
        auto trust = std::make_shared<MemoryTrust>();
        Connection connection;
        connection.setCertificateTrust(trust);
        const QString shown = logIn(connection, relay.port());
        EXPECT_EQ(connection.isOpen(), s.loggedIn) << s.text.constData() << shown.toStdString();
        EXPECT_TRUE(trust->questions.empty()) << s.text.constData();
        EXPECT_TRUE(trust->kept.empty()) << s.text.constData();
        EXPECT_FALSE(relay.readPassword(kPassword) && s.relay == RelayMode::OwnCertificate);
    }
}

// A SQL Server without a certificate of its own makes one for itself: no CA, no host name in it. Such a
// certificate is what FreeTDS is told to trust, and it trusts it alone.
TEST_F(ServerTrustTest, ASelfMadeCertificateThatIsNoCaIsTrustedOnceRemembered) {
    const auto fixture = [](const char* name) {
        QFile file(QStringLiteral(TRUST_FIXTURES "/") + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll().toStdString();
    };
    tds_test_server::Options options;
    options.password = kPassword;
    options.encryption = tds_test_server::Encryption::LoginOnly;
    options.certificate = {fixture("self-made-server.crt"), fixture("self-made-server.key")};
    tds_test_server::Server selfMade(options);
    selfMade.start();
    TlsRelay relay(selfMade.port(), RelayMode::PassThrough);
    auto trust = std::make_shared<MemoryTrust>();
    Connection connection;
    connection.setCertificateTrust(trust);
    ASSERT_EQ(logIn(connection, relay.port()), QString());
    ASSERT_EQ(trust->questions.size(), 1u);
    EXPECT_TRUE(trust->questions.front().contains(QStringLiteral("CN=SSL_Self_Signed_Fallback")));
    EXPECT_TRUE(trust->questions.front().contains(QStringLiteral("至 2126-")))
        << trust->questions.front().toStdString();
    connection.close();
    EXPECT_EQ(logIn(connection, relay.port()), QString());
    EXPECT_FALSE(connection.route()->pinnedCertificate.isEmpty());
    connection.close();
    relay.setMode(RelayMode::OwnCertificate);
    EXPECT_TRUE(logIn(connection, relay.port()).contains(QStringLiteral("出示的证书与记住的不同")));
    EXPECT_EQ(trust->questions.size(), 1u);
    EXPECT_FALSE(relay.readPassword(kPassword));
}

TEST(ServerCertificate, ShowsSubjectValidityAndFingerprintAndRefusesWhatIsNoCertificate) {
    const auto pem = tds_test_server::selfSignedCertificate({"sql01.example", "10.0.0.5"}).certificatePem;
    const ServerCertificate c = ServerCertificate::fromDer(derOf(pem));
    EXPECT_EQ(c.subject(), QStringLiteral("CN=sql01.example"));
    EXPECT_EQ(c.notAfter().toSecsSinceEpoch() - c.notBefore().toSecsSinceEpoch(), 7 * 24 * 3600 + 3600);
    EXPECT_EQ(c.sha256().size(), 32 * 3 - 1);
    EXPECT_EQ(ServerCertificate::fromDer(derOf(std::string(c.pem().constData()))).der(), c.der());
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("not a certificate"), derOf(pem) + "x", derOf(pem).left(100)})
        EXPECT_THROW(ServerCertificate::fromDer(bad), std::invalid_argument);
}

} // namespace
