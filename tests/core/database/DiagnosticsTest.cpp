// The diagnostic log's own questions to a server: they cost the user no wait, and they say what
// happened. A stopped server process, a SQL Server Browser that answers oddly or not at all, through the
// connection layer, unixODBC and FreeTDS.
#include "core/database/Diagnostics.h"
#include "core/database/Database.h"
#include "core/database/ServerProbe.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/DiagnosticLog.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/StoppedProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace database;

namespace {

const QString kShown = QStringLiteral("登录失败，请确认输入正确的服务器设置！");

// The demo server as a process of its own, so that it can be stopped as a frozen server is.
class ServerProcess {
public:
    ServerProcess() {
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            const quint16 candidate = closedLoopbackPort();
            m_process.start(QStringLiteral(TDS_TEST_SERVER_DEMO),
                            {"--port", QString::number(candidate), "--user", "sa", "--password", "pw"});
            if (!m_process.waitForStarted())
                return;
            while (m_process.state() == QProcess::Running && !m_process.canReadLine())
                m_process.waitForReadyRead(100);
            if (m_process.readLine().contains("listening"))
                m_port = candidate;
            else
                m_process.waitForFinished();
        }
    }
    // Killed: a server stopped and resumed may still be serving what waited in its queue.
    ~ServerProcess() {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    bool stop() { return ::kill(pid(), SIGSTOP) == 0 && waitUntilEveryThreadStopped(pid()); }
    void resume() { ::kill(pid(), SIGCONT); }

private:
    pid_t pid() const { return pid_t(m_process.processId()); }
    QProcess m_process;
    quint16 m_port = 0;
};

ConnectionSettings shortWaits() {
    ConnectionSettings settings;
    settings.loginTimeoutSeconds = 2;
    settings.driver.queryTimeoutSeconds = 2;
    settings.cancelGrace = std::chrono::milliseconds(500);
    return settings;
}

// What the user waits for: the failure and the log line written before the message shows.
template <typename Step> qint64 millisecondsUntilTheMessage(Connection& connection, Step step) {
    QElapsedTimer timer;
    timer.start();
    try {
        step();
        ADD_FAILURE() << "a stopped server answered";
    } catch (...) {
        logFailure(kShown, std::current_exception(), connection);
    }
    return timer.elapsed();
}

// Against a stopped server the log's question finds no answer either, for its whole three seconds:
// asked beside the login it runs within the login's own wait, and a connection lost later is logged with
// what the login found.
TEST(DiagnosticLogWait, AStoppedServerCostsNoMoreWithTheLogOnThanOff) {
    ServerProcess server;
    ASSERT_NE(server.port(), 0) << "the server did not start";
    const LoginDetails login{QStringLiteral("127.0.0.1,%1").arg(server.port()), "sa", "pw"};
    for (const bool on : {false, true}) {
        DiagnosticLog log(on);
        {
            Connection connection(shortWaits());
            connection.setLoginDetails(login);
            connection.open();
            Query query(connection);
            query.setSql("select 1 as one");
            query.open();
            probe::waitForExaminations(); // the login's question answered before the server stops
            ASSERT_TRUE(server.stop());
            const qint64 waited = millisecondsUntilTheMessage(connection, [&] { query.open(); });
            EXPECT_LT(waited, 4000) << "a statement to a silent server, log " << (on ? "on" : "off");
            if (on) {
                EXPECT_TRUE(
                    DiagnosticLog::last().contains("encryption: none: the server offers no encryption"))
                    << DiagnosticLog::last().toStdString();
            }
        }
        {
            // Stopped from the start: the login waits its timeout, and so does the log's question.
            Connection connection(shortWaits());
            connection.setLoginDetails(login);
            const qint64 waited = millisecondsUntilTheMessage(connection, [&] { connection.open(); });
            EXPECT_LT(waited, 4000) << "a login to a silent server, log " << (on ? "on" : "off");
            if (on) {
                const QString line = DiagnosticLog::last();
                EXPECT_TRUE(line.startsWith("shown: " + kShown)) << line.toStdString();
                EXPECT_TRUE(line.contains("did not answer the pre-login")) << line.toStdString();
            }
        }
        server.resume();
    }
}

// A SQL Server Browser on UDP port 1434 of a loopback address of its own that answers every question
// with the bytes given. Only the superuser may take port 1434.
class FakeBrowser {
public:
    explicit FakeBrowser(std::string reply) : m_answer(std::move(reply)) {
        for (int last = 254; last > 2 && m_fd < 0; --last) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(1434);
            m_host = "127.0.2." + std::to_string(last);
            ::inet_pton(AF_INET, m_host.c_str(), &address.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                m_fd = fd;
            else
                ::close(fd);
        }
        if (m_fd >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakeBrowser() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_fd >= 0; }
    QString host() const { return QString::fromStdString(m_host); }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char question[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(m_fd, question, sizeof question, 0, reinterpret_cast<sockaddr*>(&from), &length) >
                0)
                ::sendto(m_fd, m_answer.data(), m_answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         length);
        }
    }

    std::string m_answer;
    std::string m_host;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// SVR_RESP: 0x05, the length of the text (16 bits, little-endian), the text.
std::string browserAnswer(const std::string& text) {
    return std::string(1, '\x05') + char(text.size() & 0xFF) + char(text.size() >> 8) + text;
}

std::string instanceText(const std::string& tcp, const std::string& version = "16.0.1000.6") {
    return "ServerName;DB01;InstanceName;SQLEXPRESS;IsClustered;No;Version;" + version + ";" + tcp + ";;";
}

TEST(BrowserAnswers, APortIsTakenOnlyFromAWholeAnswerAndEachOtherAnswerIsToldForWhatItIs) {
    struct Case {
        const char* what;
        std::string answer;
        int port;               // 0: refused
        const char* diagnostic; // the words of the refusal
    };
    const Case cases[] = {
        {"a port", browserAnswer(instanceText("tcp;1433")), 1433, ""},
        {"the highest port", browserAnswer(instanceText("tcp;65535")), 65535, ""},
        // Longer than one page: the port comes after the first 4,096 bytes.
        {"an answer of 6,000 bytes", browserAnswer(instanceText("tcp;50123", std::string(5900, '9'))), 50123,
         ""},
        {"no TCP port", browserAnswer(instanceText("np;\\\\DB01\\pipe\\sql\\query")), 0,
         "TCP/IP is turned off for it"},
        {"port 0", browserAnswer(instanceText("tcp;0")), 0, "\"tcp;0\" is no TCP port"},
        {"port 65536", browserAnswer(instanceText("tcp;65536")), 0, "\"tcp;65536\" is no TCP port"},
        {"letters", browserAnswer(instanceText("tcp;abc")), 0, "\"tcp;abc\" is no TCP port"},
        {"an empty port", browserAnswer(instanceText("tcp;")), 0, "\"tcp;\" is no TCP port"},
        {"a signed port", browserAnswer(instanceText("tcp;+1433")), 0, "\"tcp;+1433\" is no TCP port"},
    };
    for (const Case& c : cases) {
        FakeBrowser browser(c.answer);
        if (!browser.listening())
            GTEST_SKIP() << "UDP port 1434 cannot be had here (it takes the superuser)";
        try {
            EXPECT_EQ(
                probe::instancePort(browser.host(), QStringLiteral("sqlexpress"), std::chrono::seconds(2)),
                c.port)
                << c.what;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(c.port, 0) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.diagnostic), std::string::npos)
                << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("within"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(BrowserAnswers, AHostWithNothingOnPort1434IsToldAtOnceAndNotAsSilence) {
    // Nothing listens on UDP port 1434 of 127.0.0.1: the host answers "port unreachable" at once.
    QElapsedTimer timer;
    timer.start();
    try {
        probe::instancePort(QStringLiteral("127.0.0.1"), QStringLiteral("SQLEXPRESS"));
        ADD_FAILURE() << "an instance port from nowhere";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("refused the question at once"), std::string::npos) << e.what();
        EXPECT_EQ(e.sqlState(), "08001");
    }
    EXPECT_LT(timer.elapsed(), 1000);
}

} // namespace
