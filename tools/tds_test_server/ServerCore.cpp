// The accept loop: one thread per client connection, joined once it has finished.

#include "tools/tds_test_server/ServerCore.h"

#include "tools/tds_test_server/Connection.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tds_test_server::detail {

void ServerCore::serve(int fd) {
    Connection connection(*this, fd);
    connection.run();
}

void ServerCore::reapFinished() {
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

void ServerCore::acceptLoop() {
    while (running) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents || !running)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reapFinished();
        std::lock_guard<std::mutex> lock(mutex);
        clients.emplace_back();
        Client& client = clients.back();
        client.fd = fd;
        client.thread = std::thread([this, &client, fd] {
            serve(fd);
            std::lock_guard<std::mutex> guard(mutex);
            ::close(fd);
            client.fd = -1;
            client.finished = true;
        });
    }
}

} // namespace tds_test_server::detail
