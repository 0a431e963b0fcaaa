// TLS and the SQL Server Browser at the wire: FreeTDS's ODBC driver against the test server in each of
// its encryption modes, with what crossed the network checked byte for byte.
#include "tests/support/NamedInstance.h"
#include "tests/support/WireText.h"
#include "tests/tools/tds_test_server/OdbcClient.h"
#include "tools/tds_test_server/TdsTestServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tds_test_server::Encryption;

namespace {

// Searched for in the captured bytes as plain ASCII, as UTF-16LE and in the login packet's
// scrambled form; a hit in any of them counts as the password crossing readable.
const std::string kPassword = "Kw7-secret";

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Used in failure messages and, with the dash removed, in generated test names.
const char* name(Encryption e) {
    return e == Encryption::None ? "none" : e == Encryption::LoginOnly ? "login-only" : "forced";
}

struct Pair {
    Encryption server;
    const char* client; // FreeTDS's encryption setting
    // Refused pairs have loginInClear false as well, because the password check below runs for
    // every pair: a refused login must leave no readable password on the wire.
    bool connects;
    bool loginInClear;   // the password crosses the network as the login packet carries it
    bool sessionInClear; // statements cross the network readable
};

// SQL Server's answers: without a certificate nothing is encrypted (and a client that requires it gives
// up); with one, the login is encrypted unless the client cannot encrypt, the whole session when either
// side asks for it, and a client that cannot encrypt is refused by a server that forces encryption.
const Pair kPairs[] = {
    {Encryption::None, "off", true, true, true},
    {Encryption::None, "request", true, true, true},
    {Encryption::None, "require", false, false, false},
    {Encryption::LoginOnly, "off", true, true, true},
    {Encryption::LoginOnly, "request", true, false, true},
    {Encryption::LoginOnly, "require", true, false, false},
    {Encryption::Forced, "off", false, false, false},
    {Encryption::Forced, "request", true, false, false},
    {Encryption::Forced, "require", true, false, false},
};

// gtest finds this by argument lookup and prints a pair as "login-only/request" instead of raw
// bytes.
void PrintTo(const Pair& p, std::ostream* out) {
    *out << name(p.server) << "/" << p.client;
}

class EncryptionPairTest : public ::testing::TestWithParam<Pair> {};

// Each pair starts its own server with keepReceivedBytes, so received() holds everything the
// server read for this one connection, encrypted or not.
TEST_P(EncryptionPairTest, TheServersAnswerDecidesWhatCrossesTheNetworkInTheClear) {
    const Pair& p = GetParam();
    tds_test_server::Options options;
    options.password = kPassword;
    options.encryption = p.server;
    options.keepReceivedBytes = true;
    tds_test_server::Server server(options);
    server.start();
    server.run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
    server.run("INSERT INTO ztdb (ztname, dbname) VALUES ('上海分公司帐套', 'ZT001')");

    OdbcClient client;
    // The base string's settings stay as they are, and FreeTDS reads the Encryption value last.
    const auto connected = client.connect(OdbcClient::connectionString(server.port(), "sa", kPassword) +
                                          ";Encryption=" + p.client);
    // ASSERT stops the test when the outcome differs, since the wire checks below assume the
    // expected outcome.
    ASSERT_EQ(connected.ok, p.connects) << name(p.server) << "/" << p.client << ": " << connected.errorText;
    if (p.connects) {
        const auto listed = client.exec("select ztname, dbname from ztdb where dbname = 'ZT001'");
        ASSERT_TRUE(listed.ok) << listed.errorText;
        ASSERT_EQ(listed.rows.size(), 1u);
        EXPECT_EQ(listed.rows[0][0], "上海分公司帐套");
        // After a login-only handshake the session goes on in the clear: another request still works.
        EXPECT_TRUE(client.exec("select dbname from ztdb").ok);
    } else {
        // A refusal must come with at least one native error, not just a false ok.
        EXPECT_FALSE(connected.nativeErrors.empty());
    }

    const std::string wire = server.received();
    const bool passwordSeen = contains(wire, loginPacketPassword(kPassword)) ||
                              contains(wire, utf16(kPassword)) || contains(wire, kPassword);
    EXPECT_EQ(passwordSeen, p.loginInClear) << name(p.server) << "/" << p.client;
    if (p.connects) {
        // Statements travel as UTF-16LE, so the search uses that form. It only applies when a
        // statement was sent.
        EXPECT_EQ(contains(wire, utf16("where dbname = 'ZT001'")), p.sessionInClear)
            << name(p.server) << "/" << p.client;
    }
}

INSTANTIATE_TEST_SUITE_P(ServerModeTimesClientSetting, EncryptionPairTest, ::testing::ValuesIn(kPairs),
                         [](const auto& test) {
                             std::string n = name(test.param.server);
                             // Test names cannot hold '-', so login-only with "request" becomes
                             // loginonly_request.
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n + "_" + test.param.client;
                         });

// FreeTDS reads certificate checks only from its configuration file, for a server section of its own.
class CertificateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ::setenv("FREETDSCONF", (dir.path() + "/freetds.conf").toLocal8Bit().constData(), 1);
    }
    // Unset so later tests in the same process fall back to FreeTDS's default configuration.
    void TearDown() override { ::unsetenv("FREETDSCONF"); }

    std::string write(const std::string& file, const std::string& text) {
        const std::string path = (dir.path() + "/").toStdString() + file;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before FreeTDS reads it.
        std::ofstream(path) << text;
        return path;
    }
    // Rewrites the "checked" section on every call, then connects with SERVERNAME=checked, so
    // host, port, encryption and the certificate settings all come from the file.
    OdbcClient::Result connect(std::uint16_t port, const std::string& caFile, const char* checkHostname) {
        write("freetds.conf", "[checked]\n\thost = 127.0.0.1\n\tport = " + std::to_string(port) +
                                  "\n\tencryption = require\n\tca file = " + caFile +
                                  "\n\tcheck certificate hostname = " + checkHostname + "\n");
        OdbcClient client;
        return client.connect("DRIVER={FreeTDS};SERVERNAME=checked;DATABASE=master;UID=sa;PWD=" + kPassword +
                              ";TDS_Version=7.4;ClientCharset=UTF-8");
    }
    QTemporaryDir dir;
};

TEST_F(CertificateCheckTest, ACertificateThatFailsTheConfiguredCheckFailsTheLogin) {
    struct Case {
        const char* what;
        std::vector<std::string> serverNames;
        bool trusted;
        const char* checkHostname;
        bool connects;
    };
    const Case cases[] = {
        {"trusted, name matches", {"localhost", "127.0.0.1"}, true, "yes", true},
        {"signed by a certificate not in the ca file", {"localhost", "127.0.0.1"}, false, "yes", false},
        {"trusted, made out to another host", {"db.example.invalid"}, true, "yes", false},
        {"trusted, another host, name not checked", {"db.example.invalid"}, true, "no", true},
    };
    for (const Case& c : cases) {
        tds_test_server::Options options;
        options.password = kPassword;
        options.encryption = Encryption::LoginOnly;
        options.certificate = tds_test_server::selfSignedCertificate(c.serverNames);
        tds_test_server::Server server(options);
        server.start();
        const std::string trustedPem =
            c.trusted ? options.certificate.certificatePem
                      : tds_test_server::selfSignedCertificate({"localhost", "127.0.0.1"}).certificatePem;
        const auto r = connect(server.port(), write("ca.pem", trustedPem), c.checkHostname);
        EXPECT_EQ(r.ok, c.connects) << c.what << ": " << r.errorText;
    }
}

// The Browser's answer to one question, or nothing within the wait.
std::string askBrowser(const std::string& host, const std::string& request) {
    // One UDP datagram to port 1434, then a wait of up to 300 ms. A timeout or a failed recv
    // yields an empty answer. Datagrams longer than 1024 bytes are cut short.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1434);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd wait{fd, POLLIN, 0};
    std::string answer;
    if (::poll(&wait, 1, 300) == 1) {
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        answer.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return answer;
}

TEST(BrowserTest, ANamedInstanceIsAnsweredWithItsPortAndAnUnknownOneGetsNoAnswer) {
    tds_test_server::Options options;
    options.password = kPassword;
    options.instanceName = "SQLEXPRESS";
    std::string whyNot;
    const auto server = startNamedInstance(options, whyNot);
    // startNamedInstance returns nothing, with a reason, when the Browser's port cannot be had;
    // the test is skipped rather than failed.
    if (!server)
        GTEST_SKIP() << "no loopback address for a Browser on UDP port 1434: " << whyNot;

    // The instance is asked for in lowercase while it was started as "SQLEXPRESS", so the
    // Browser's lookup must ignore case.
    const std::string answer = askBrowser(server->host(), std::string("\x04sqlexpress", 11) + '\0');
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ(answer[0], '\x05');
    // Bytes 1 and 2 are a little-endian count of the bytes after them: a 200-byte answer must
    // carry 197.
    EXPECT_EQ(std::size_t(static_cast<unsigned char>(answer[1]) | static_cast<unsigned char>(answer[2]) << 8),
              answer.size() - 3);
    EXPECT_TRUE(contains(answer, ";InstanceName;SQLEXPRESS;")) << answer;
    EXPECT_TRUE(contains(answer, ";tcp;" + std::to_string(server->port()) + ";")) << answer;
    EXPECT_EQ(askBrowser(server->host(), std::string("\x04OTHER", 6) + '\0'), "");
    // Only the known instance was answered; the unknown one left the count at 1.
    EXPECT_EQ(server->browserAnswers(), 1);

    OdbcClient client;
    const auto r = client.connect("DRIVER={FreeTDS};SERVER=" + server->host() +
                                  "\\SQLEXPRESS;DATABASE=master;"
                                  "UID=sa;PWD=" +
                                  kPassword + ";TDS_Version=7.4;ClientCharset=UTF-8");
    EXPECT_TRUE(r.ok) << r.errorText;
    // Connecting by host\SQLEXPRESS makes FreeTDS ask the Browser for the port itself, raising the
    // count to 2.
    EXPECT_EQ(server->browserAnswers(), 2);
}

} // namespace
