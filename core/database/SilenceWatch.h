#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace database {

// Ends a request's wait on a server that has stopped answering. The ODBC driver gives up on a
// silent server after the query timeout, but then sends a cancel and waits as long again for its
// answer, which a stopped server never sends. Once nothing has come from the server for the
// query timeout and a short grace, this shuts the connection's socket down from a thread of its
// own, and the driver's wait ends at once with a lost connection. Silence is measured on the
// socket itself, so a server that answers slowly but steadily is never cut off.
class SilenceWatch {
public:
    // The TCP sockets open in this process, to tell afterwards which one a connect made.
    using Sockets = std::vector<ino_t>;
    static Sockets openSockets();

    // A TCP socket that the tool opens itself while a driver may be connecting (the diagnostic log's
    // question to the server): never the driver's, so never watched. It is made and registered, and
    // later unregistered and closed, under the lock that watchNewSocket() lists the sockets under, so
    // that no listing meets it unregistered. -1 with errno as socket() sets it.
    static int openOwnSocket(int domain, int type, int protocol);
    static void closeOwnSocket(int fd);

    SilenceWatch() = default;
    ~SilenceWatch();
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    // Watches the one outgoing TCP socket opened since `before`: not a listening socket, nor one
    // that a listener of this process accepted, nor one of the tool's own (openOwnSocket()). Where there is
    // not exactly one, nothing is watched and the driver's own timeouts are all there is.
    void watchNewSocket(const Sockets& before);
    void forget();
    bool watching() const;

    // A request waits on the server until disarm(); silence of `limit` cuts the connection.
    void arm(std::chrono::milliseconds limit);
    void disarm();
    // Whether the connection was cut during the last request.
    bool cut() const;

    // Arms for one scope.
    class Request {
    public:
        Request(SilenceWatch& watch, std::chrono::milliseconds limit) : m_watch(watch) { m_watch.arm(limit); }
        ~Request() { m_watch.disarm(); }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

    private:
        SilenceWatch& m_watch;
    };

private:
    void run();
    bool sameSocket() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    int m_fd = -1;
    ino_t m_inode = 0;
    bool m_armed = false;
    bool m_cut = false;
    std::chrono::steady_clock::time_point m_armedAt;
    std::chrono::milliseconds m_limit{0};
};

} // namespace database
