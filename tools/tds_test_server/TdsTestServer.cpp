// The public face of the server: starting and stopping it, running T-SQL for tests, and the faults
// that tests inject.

#include "tools/tds_test_server/TdsTestServer.h"

#include "tools/tds_test_server/ServerCore.h"
#include "tools/tds_test_server/Wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tds_test_server {

namespace {

// Patterns are matched against whole requests, some of them many kilobytes long: libstdc++'s default
// matcher recurses once a character and overflows a thread's stack on them (under the sanitizers
// first); its polynomial matcher walks the text in a loop.
#ifdef __GLIBCXX__
constexpr auto kPatternSyntax =
    std::regex::ECMAScript | std::regex::icase | std::regex_constants::__polynomial;
#else
constexpr auto kPatternSyntax = std::regex::ECMAScript | std::regex::icase;
#endif

} // namespace

// All of the server's state lives in ServerCore, which the accept, Browser and client threads
// share.
struct Server::Impl : detail::ServerCore {};

// runSession is the session that run() executes in, as spid 1 with the configured user.
Server::Server(Options options) : m_impl(std::make_unique<Impl>()), m_hostAddress(options.host) {
    m_impl->options = std::move(options);
    m_impl->runSession.spid = 1;
    m_impl->runSession.user = m_impl->options.user;
    m_impl->runSession.fromClient = false;
}

Server::~Server() {
    stop();
}

void Server::start() {
    // Calling start() while the server is already running does nothing.
    if (m_impl->running)
        return;
    // The engine is made before listening, so run() and clients share one engine.
    m_impl->ensureEngine();
    if (m_impl->options.encryption != Encryption::None) {
        // An empty certificate PEM is replaced by a fresh self-signed one, which certificate()
        // then returns.
        if (m_impl->options.certificate.certificatePem.empty())
            m_impl->options.certificate = selfSignedCertificate();
        m_impl->tls = std::make_unique<detail::TlsContext>(m_impl->options.certificate);
    }
    in_addr address{};
    // Only IPv4 text addresses are accepted for the host.
    if (::inet_pton(AF_INET, m_impl->options.host.c_str(), &address) != 1)
        throw std::runtime_error("not an IPv4 address: " + m_impl->options.host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_impl->options.port);
    sa.sin_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + m_impl->options.host + ":" +
                                 std::to_string(m_impl->options.port) + ": " + why);
    }
    // With port 0 the kernel picks the port; getsockname reads back the one actually bound, for
    // port().
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int pipeFds[2];
    // stop() writes one byte to the write end of this pipe to wake the server's threads.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    int browserFd = -1;
    if (!m_impl->options.instanceName.empty()) {
        browserFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The Browser socket takes the listener's address with UDP port 1434. If it fails, every
        // descriptor opened so far is closed before the throw.
        sockaddr_in browser = sa;
        browser.sin_port = htons(1434);
        if (browserFd < 0 || ::bind(browserFd, reinterpret_cast<sockaddr*>(&browser), sizeof browser) != 0) {
            const std::string why = std::strerror(errno);
            if (browserFd >= 0)
                ::close(browserFd);
            ::close(fd);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw std::runtime_error("cannot answer as the SQL Server Browser on " + m_impl->options.host +
                                     ":1434 (UDP): " + why);
        }
    }
    m_impl->browserFd = browserFd;
    m_impl->listenFd = fd;
    m_impl->wakeRead = pipeFds[0];
    m_impl->wakeWrite = pipeFds[1];
    m_impl->boundPort = ntohs(sa.sin_port);
    // running is set and every descriptor is stored before the threads start, so they see a
    // complete state.
    m_impl->running = true;
    // The threads hold a raw pointer to Impl; the destructor's stop() joins them before Impl is
    // destroyed.
    m_impl->acceptThread = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
    if (browserFd >= 0)
        m_impl->browserThread = std::thread([impl = m_impl.get()] { impl->browserLoop(); });
}

void Server::stop() {
    // exchange lets only one caller do the shutdown; later calls, and a call when the server never
    // started, return at once.
    if (!m_impl->running.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Notifying under the mutex wakes statements waiting on faults, such as hung ones, so they
        // see running is false.
        m_impl->faultsChanged.notify_all();
    }
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(m_impl->wakeWrite, &wake, 1);
    // The accept and Browser threads are joined before their descriptors are closed beneath them.
    if (m_impl->acceptThread.joinable())
        m_impl->acceptThread.join();
    if (m_impl->browserThread.joinable())
        m_impl->browserThread.join();
    if (m_impl->browserFd >= 0)
        ::close(m_impl->browserFd);
    m_impl->browserFd = -1;
    ::close(m_impl->listenFd);
    ::close(m_impl->wakeRead);
    ::close(m_impl->wakeWrite);
    m_impl->listenFd = m_impl->wakeRead = m_impl->wakeWrite = -1;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Shutting down the client sockets ends their blocked reads so their threads can finish.
        for (auto& c : m_impl->clients)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    std::list<detail::ServerCore::Client> clients;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // The client list is moved out under the lock and joined without it, since client threads
        // may need the mutex to finish.
        clients.splice(clients.end(), m_impl->clients);
    }
    for (auto& c : clients)
        if (c.thread.joinable())
            c.thread.join();
}

std::uint16_t Server::port() const {
    return m_impl->boundPort;
}

Certificate Server::certificate() const {
    return m_impl->options.certificate;
}

int Server::browserAnswers() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->browserAnswers;
}

std::string Server::received() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->received;
}

std::vector<Row> Server::run(const std::string& tsql) {
    m_impl->ensureEngine();
    // Any message above severity 10 throws its text. Statements before it have already taken
    // effect.
    const auto outs = m_impl->engine->execute(m_impl->runSession, tsql);
    std::vector<Row> rows;
    for (const auto& out : outs) {
        for (const auto& m : out.messages)
            if (m.severity > 10)
                throw std::runtime_error(m.text);
        if (out.hasResultSet) {
            // Each result set replaces the rows kept so far, so the last one is returned. With no
            // result set, the vector is empty.
            rows.clear();
            for (const auto& r : out.rows) {
                Row row;
                for (const auto& c : r)
                    row.push_back(c.kind == Cell::Null ? Value() : Value(detail::cellText(c)));
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

void Server::failStatementsMatching(const std::string& pattern, int errorNumber, const std::string& message) {
    // The pattern is compiled before the lock is taken. An invalid pattern throws std::regex_error
    // and adds nothing.
    detail::Fault f{std::regex(pattern, kPatternSyntax), errorNumber, message};
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.push_back(std::move(f));
}

void Server::runBeforeStatementMatching(const std::string& pattern, const std::string& tsql) {
    m_impl->ensureEngine();
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->interleaved.push_back({std::regex(pattern, kPatternSyntax), tsql});
}

void Server::refuseCreateTable(bool refuse) {
    m_impl->ensureEngine();
    m_impl->engine->refuseCreateTable = refuse;
}

void Server::hangStatementsMatching(const std::string& pattern) {
    // A fault with the final true and no error number or message marks a statement to hang.
    detail::Fault f{std::regex(pattern, kPatternSyntax), 0, {}, true};
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.push_back(std::move(f));
}

void Server::refuseLogins(bool refuse) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->refuseLogins = refuse;
}

void Server::dropConnectionAfterRequests(int requests, bool once) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Bumping dropGeneration makes connections count their requests anew from this call.
    m_impl->dropAfter = requests;
    m_impl->dropOnce = once;
    ++m_impl->dropGeneration;
}

void Server::clearFaults() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->faults.clear();
        m_impl->interleaved.clear();
        // -1 turns connection dropping off.
        m_impl->dropAfter = -1;
        ++m_impl->dropGeneration;
        m_impl->refuseLogins = false;
    }
    // Notified after the lock is released, to wake statements that hang on a fault.
    m_impl->faultsChanged.notify_all();
    // Without an engine there is no refuseCreateTable flag to reset.
    if (m_impl->engine)
        m_impl->engine->refuseCreateTable = false;
}

std::vector<std::string> Server::statementLog() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->log;
}

void Server::clearStatementLog() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->log.clear();
}

std::uint64_t Server::requestCount() const {
    return m_impl->requests;
}

} // namespace tds_test_server
