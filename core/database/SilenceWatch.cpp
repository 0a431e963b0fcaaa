/*
 * Finds the TCP socket a driver's connect opened by listing this process's descriptors under
 * /proc/self/fd, then, while a request is armed, polls it from a background thread every 100 ms
 * and shuts it down once the server has been silent for the limit. openOwnSocket and
 * closeOwnSocket register the tool's own sockets by inode under a shared lock, so watchNewSocket
 * leaves them out. The calls go in order: openSockets before the connect, watchNewSocket after it,
 * then arm and disarm around each request (Request does this for a scope), and cut afterwards. The
 * thread starts at the first arm and is stopped by the destructor; per-watch state lives under
 * m_mutex.
 */
#include "core/database/SilenceWatch.h"

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace database {
namespace {

// How often a request's silence is looked at: the cut comes at most this late.
constexpr std::chrono::milliseconds kLookEvery{100};

// One entry per descriptor; a duplicated descriptor appears again with the same inode.
struct TcpSocket {
    int fd;
    ino_t inode;
    bool listening;
    in_port_t localPort;
    bool connected;
};

// The port stays in network byte order, which is enough for the equality tests it is used in;
// other families give 0.
in_port_t portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_port;
    if (address.ss_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
    return 0;
}

std::vector<TcpSocket> tcpSockets() {
    std::vector<TcpSocket> found;
    // An unreadable /proc listing gives no sockets, so watchNewSocket then watches nothing.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which strtol cannot parse, and the descriptor the listing itself
        // holds open.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        struct stat st;
        int domain = 0, type = 0, accepting = 0;
        socklen_t size = sizeof domain;
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            ::getsockopt(int(fd), SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
            (domain != AF_INET && domain != AF_INET6))
            continue;
        size = sizeof type;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        size = sizeof accepting;
        ::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size);
        sockaddr_storage local{}, peer{};
        socklen_t length = sizeof local;
        ::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &length);
        length = sizeof peer;
        // A socket whose connect has not completed or has failed has no peer, so it counts as not
        // connected.
        const bool connected = ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
        found.push_back({int(fd), st.st_ino, accepting != 0, portOf(local), connected});
    }
    ::closedir(dir);
    return found;
}

// The tool's own sockets (openOwnSocket()), by inode, and the lock they are made and listed under.
std::mutex ownSocketsMutex;
std::vector<ino_t> ownSockets;

} // namespace

int SilenceWatch::openOwnSocket(int domain, int type, int protocol) {
    // The lock covers both socket() and the registration, so a listing in watchNewSocket never
    // sees the new socket unregistered. If fstat fails, the descriptor is returned unregistered.
    const std::lock_guard<std::mutex> lock(ownSocketsMutex);
    const int fd = ::socket(domain, type, protocol);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        ownSockets.push_back(st.st_ino);
    return fd;
}

void SilenceWatch::closeOwnSocket(int fd) {
    const std::lock_guard<std::mutex> lock(ownSocketsMutex);
    struct stat st;
    // Unregistered before close: once closed, its inode may be reused by a driver socket that must
    // not be left out.
    if (::fstat(fd, &st) == 0)
        std::erase(ownSockets, st.st_ino);
    ::close(fd);
}

SilenceWatch::Sockets SilenceWatch::openSockets() {
    Sockets inodes;
    // Takes no lock and leaves in the tool's own sockets; they are only ever used as exclusions.
    for (const TcpSocket& s : tcpSockets())
        inodes.push_back(s.inode);
    return inodes;
}

SilenceWatch::~SilenceWatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the lock and then notified, so run wakes from either wait and leaves
        // its loop. join only happens if an arm ever started the thread.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SilenceWatch::watchNewSocket(const Sockets& before) {
    std::vector<TcpSocket> now;
    {
        const std::lock_guard<std::mutex> lock(ownSocketsMutex);
        now = tcpSockets();
        std::erase_if(now, [](const TcpSocket& s) {
            return std::find(ownSockets.begin(), ownSockets.end(), s.inode) != ownSockets.end();
        });
    }
    std::vector<in_port_t> listening;
    for (const TcpSocket& s : now)
        if (s.listening)
            listening.push_back(s.localPort);
    const TcpSocket* found = nullptr;
    int count = 0;
    for (const TcpSocket& s : now) {
        // A socket sharing a listening socket's local port was accepted by that listener, not
        // opened by a connect.
        if (s.listening || !s.connected || std::find(before.begin(), before.end(), s.inode) != before.end() ||
            std::find(listening.begin(), listening.end(), s.localPort) != listening.end())
            continue;
        found = &s;
        ++count;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // With two new connects, count is 2 and nothing is watched. With none, found stays null, and
    // the count test keeps it from being read.
    m_fd = count == 1 ? found->fd : -1;
    m_inode = count == 1 ? found->inode : 0;
}

void SilenceWatch::forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread keeps running. sameSocket fails on -1, so an armed loop skips every look.
    m_fd = -1;
    m_inode = 0;
}

bool SilenceWatch::watching() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

void SilenceWatch::arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A no-op unless a socket is watched. Clearing m_cut makes cut() report this request only.
        if (m_fd < 0)
            return;
        m_armed = true;
        m_cut = false;
        m_armedAt = std::chrono::steady_clock::now();
        m_limit = limit;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    // Wakes run from its untimed wait, which an armed state needs to start looking.
    m_changed.notify_all();
}

void SilenceWatch::disarm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Not notified: run notices at its next look, at most 100 ms later, and m_cut stays for cut().
    m_armed = false;
}

bool SilenceWatch::cut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cut;
}

// The driver may have closed the socket, and its number may belong to another file by now.
bool SilenceWatch::sameSocket() const {
    struct stat st;
    // Compares against the inode recorded by watchNewSocket, so a reused descriptor number is
    // never shut down.
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_inode;
}

void SilenceWatch::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_armed || m_cut) {
            m_changed.wait(lock);
            continue;
        }
        // Any wake, timed, notified or spurious, passes through the checks below.
        m_changed.wait_for(lock, kLookEvery);
        if (m_stop || !m_armed || m_cut || !sameSocket())
            continue;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_armedAt);
        // What the server last sent may be older than the request: silence counts from the later.
        tcp_info info{};
        socklen_t size = sizeof info;
        std::chrono::milliseconds silence = elapsed;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
            silence = std::min(silence, std::chrono::milliseconds(info.tcpi_last_data_recv));
        // shutdown rather than close leaves the descriptor the driver's to close, while its
        // pending read returns at once. With m_cut set, run then waits until the next arm.
        if (silence >= m_limit) {
            ::shutdown(m_fd, SHUT_RDWR);
            m_cut = true;
        }
    }
}

} // namespace database
