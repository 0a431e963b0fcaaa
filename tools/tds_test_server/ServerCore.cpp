// The accept loop: one thread per client connection, joined once it has finished.

#include "tools/tds_test_server/ServerCore.h"

#include "tools/tds_test_server/Connection.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tds_test_server::detail {

// Runs the whole connection on the calling thread and returns when it ends.
void ServerCore::serve(int fd) {
    Connection connection(*this, fd);
    connection.run();
}

void ServerCore::reapFinished() {
    // Finished clients are spliced out under the lock and joined after it is released. That way,
    // threads of clients still running, which take the mutex, do not stall behind a join.
    std::list<Client> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->finished) {
                auto next = std::next(it);
                done.splice(done.end(), clients, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c.thread.joinable())
            c.thread.join();
}

bool ServerCore::awaitInput(int fd, short& events) {
    while (running) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        // The wait has no timeout. Only input on fd or wakeRead, a failed poll, or an interrupt
        // followed by a check of running ends it. EINTR is retried.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Any event on the wake pipe, or a stop, ends the wait with false, even when fd is also
        // ready.
        if (fds[1].revents || !running)
            return false;
        events = fds[0].revents;
        return true;
    }
    return false;
}

void ServerCore::acceptLoop() {
    while (running) {
        short events = 0;
        if (!awaitInput(listenFd, events))
            break;
        // Events without POLLIN, such as an error alone, are skipped.
        if (!(events & POLLIN))
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reapFinished();
        std::lock_guard<std::mutex> lock(mutex);
        // std::list keeps each Client at a fixed address through later inserts and splices, so the
        // thread may hold a reference to it.
        clients.emplace_back();
        Client& client = clients.back();
        client.fd = fd;
        client.thread = std::thread([this, &client, fd] {
            serve(fd);
            // The thread takes the mutex before marking itself finished. The accept loop assigns
            // client.thread while holding that mutex, so the handle is set before reapFinished can
            // see finished and join.
            std::lock_guard<std::mutex> guard(mutex);
            ::close(fd);
            client.fd = -1;
            client.finished = true;
        });
    }
}

} // namespace tds_test_server::detail

namespace tds_test_server::detail {

// The SQL Server Browser's side of the resolution protocol: a client names an instance (0x04, the name,
// a NUL) or asks for every instance (0x02, 0x03); the answer (0x05, its length, then "key;value;"
// pairs) carries the instance's TCP port. A name the Browser does not know gets no answer at all.
void ServerCore::browserLoop() {
    // The length goes out as two little-endian bytes after 0x05. A 70-byte answer, for example,
    // starts 05 46 00.
    const std::string answer = "ServerName;TDSTEST;InstanceName;" + options.instanceName +
                               ";IsClustered;No;Version;10.50.1600.1;tcp;" + std::to_string(boundPort) + ";;";
    std::string reply;
    reply += '\x05';
    reply += static_cast<char>(answer.size() & 0xFF);
    reply += static_cast<char>(answer.size() >> 8);
    reply += answer;
    while (running) {
        short events = 0;
        if (!awaitInput(browserFd, events))
            break;
        char request[1024];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // One byte is held back so the request can be NUL-terminated for strcasecmp.
        const ssize_t n = ::recvfrom(browserFd, request, sizeof request - 1, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 1)
            continue;
        request[n] = '\0';
        bool known = false;
        if (request[0] == 0x02 || request[0] == 0x03)
            known = true;
        else if (request[0] == 0x04 && n >= 2)
            known = ::strcasecmp(request + 1, options.instanceName.c_str()) == 0;
        if (!known)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Answers are counted under the mutex that guards browserAnswers.
            ++browserAnswers;
        }
        ::sendto(browserFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

} // namespace tds_test_server::detail
