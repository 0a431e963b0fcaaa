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

struct Server::Impl : detail::ServerCore {};

Server::Server(Options options) : impl_(std::make_unique<Impl>()), hostAddress_(options.host) {
    impl_->options = std::move(options);
    impl_->runSession.spid = 1;
    impl_->runSession.user = impl_->options.user;
    impl_->runSession.fromClient = false;
}

Server::~Server() {
    stop();
}

void Server::start() {
    if (impl_->running)
        return;
    impl_->ensureEngine();
    if (impl_->options.encryption != Encryption::None) {
        if (impl_->options.certificate.certificatePem.empty())
            impl_->options.certificate = selfSignedCertificate();
        impl_->tls = std::make_unique<detail::TlsContext>(impl_->options.certificate);
    }
    in_addr address{};
    if (::inet_pton(AF_INET, impl_->options.host.c_str(), &address) != 1)
        throw std::runtime_error("not an IPv4 address: " + impl_->options.host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(impl_->options.port);
    sa.sin_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + impl_->options.host + ":" +
                                 std::to_string(impl_->options.port) + ": " + why);
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    int browserFd = -1;
    if (!impl_->options.instanceName.empty()) {
        browserFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in browser = sa;
        browser.sin_port = htons(1434);
        if (browserFd < 0 || ::bind(browserFd, reinterpret_cast<sockaddr*>(&browser), sizeof browser) != 0) {
            const std::string why = std::strerror(errno);
            if (browserFd >= 0)
                ::close(browserFd);
            ::close(fd);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw std::runtime_error("cannot answer as the SQL Server Browser on " + impl_->options.host +
                                     ":1434 (UDP): " + why);
        }
    }
    impl_->browserFd = browserFd;
    impl_->listenFd = fd;
    impl_->wakeRead = pipeFds[0];
    impl_->wakeWrite = pipeFds[1];
    impl_->boundPort = ntohs(sa.sin_port);
    impl_->running = true;
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
    if (browserFd >= 0)
        impl_->browserThread = std::thread([impl = impl_.get()] { impl->browserLoop(); });
}

void Server::stop() {
    if (!impl_->running.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->faultsChanged.notify_all();
    }
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wakeWrite, &wake, 1);
    if (impl_->acceptThread.joinable())
        impl_->acceptThread.join();
    if (impl_->browserThread.joinable())
        impl_->browserThread.join();
    if (impl_->browserFd >= 0)
        ::close(impl_->browserFd);
    impl_->browserFd = -1;
    ::close(impl_->listenFd);
    ::close(impl_->wakeRead);
    ::close(impl_->wakeWrite);
    impl_->listenFd = impl_->wakeRead = impl_->wakeWrite = -1;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& c : impl_->clients)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    std::list<detail::ServerCore::Client> clients;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        clients.splice(clients.end(), impl_->clients);
    }
    for (auto& c : clients)
        if (c.thread.joinable())
            c.thread.join();
}

std::uint16_t Server::port() const {
    return impl_->boundPort;
}

Certificate Server::certificate() const {
    return impl_->options.certificate;
}

int Server::browserAnswers() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->browserAnswers;
}

std::string Server::received() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

std::vector<Row> Server::run(const std::string& tsql) {
    impl_->ensureEngine();
    const auto outs = impl_->engine->execute(impl_->runSession, tsql);
    std::vector<Row> rows;
    for (const auto& out : outs) {
        for (const auto& m : out.messages)
            if (m.severity > 10)
                throw std::runtime_error(m.text);
        if (out.hasResultSet) {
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
    detail::Fault f{std::regex(pattern, std::regex::ECMAScript | std::regex::icase), errorNumber, message};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(f));
}

void Server::runBeforeStatementMatching(const std::string& pattern, const std::string& tsql) {
    impl_->ensureEngine();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->interleaved.push_back({std::regex(pattern, std::regex::ECMAScript | std::regex::icase), tsql});
}

void Server::refuseCreateTable(bool refuse) {
    impl_->ensureEngine();
    impl_->engine->refuseCreateTable = refuse;
}

void Server::hangStatementsMatching(const std::string& pattern) {
    detail::Fault f{std::regex(pattern, std::regex::ECMAScript | std::regex::icase), 0, {}, true};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(f));
}

void Server::refuseLogins(bool refuse) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refuseLogins = refuse;
}

void Server::dropConnectionAfterRequests(int requests, bool once) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dropAfter = requests;
    impl_->dropOnce = once;
    ++impl_->dropGeneration;
}

void Server::clearFaults() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->faults.clear();
        impl_->interleaved.clear();
        impl_->dropAfter = -1;
        ++impl_->dropGeneration;
        impl_->refuseLogins = false;
    }
    impl_->faultsChanged.notify_all();
    if (impl_->engine)
        impl_->engine->refuseCreateTable = false;
}

std::vector<std::string> Server::statementLog() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

void Server::clearStatementLog() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

std::uint64_t Server::requestCount() const {
    return impl_->requests;
}

} // namespace tds_test_server
