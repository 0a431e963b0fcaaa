// The watch that ends a request's wait on a silent server, on real TCP sockets over loopback.
#include "core/database/SilenceWatch.h"
#include "core/files/UniqueFd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Fd = files::UniqueFd;

// A listener on loopback, and clients of it that this process opens.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 8), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        port = address.sin_port;
    }
    int connectClient() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = port;
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // A client connection and its server's end, the client's socket watched.
    void connectWatched() {
        const auto before = database::SilenceWatch::openSockets();
        client.reset(connectClient());
        // The server's end of the connection lives in this process too, and is not the one to watch.
        server.reset(::accept(listener.get(), nullptr, nullptr));
        watch.watchNewSocket(before);
        ASSERT_TRUE(watch.watching());
    }

    Fd listener{::socket(AF_INET, SOCK_STREAM, 0)};
    in_port_t port = 0;
    Fd client, server;
    database::SilenceWatch watch;
};

TEST_F(Loopback, ASilentServerIsCutOffOnceSilentForTheLimit) {
    ASSERT_NO_FATAL_FAILURE(connectWatched());

    const auto start = Clock::now();
    char byte;
    ssize_t got;
    {
        database::SilenceWatch::Request request(watch, 400ms);
        got = ::read(client.get(), &byte, 1);
    }
    const auto waited = Clock::now() - start;
    EXPECT_EQ(got, 0) << "the wait ends as the end of the connection";
    EXPECT_TRUE(watch.cut());
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 1500ms);
}

TEST_F(Loopback, AServerThatKeepsAnsweringIsNeverCutOff) {
    ASSERT_NO_FATAL_FAILURE(connectWatched());

    // A byte every 150 ms for three times the limit: slow, but never silent for the limit.
    std::thread answers([&] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(150ms);
            ASSERT_EQ(::write(server.get(), "x", 1), 1);
        }
    });
    int received = 0;
    {
        database::SilenceWatch::Request request(watch, 400ms);
        char byte;
        while (received < 8 && ::read(client.get(), &byte, 1) == 1)
            ++received;
    }
    answers.join();
    EXPECT_EQ(received, 8);
    EXPECT_FALSE(watch.cut());

    // Between requests nothing is cut, however long the connection rests.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(::write(server.get(), "y", 1), 1);
    char byte;
    EXPECT_EQ(::read(client.get(), &byte, 1), 1);
    EXPECT_FALSE(watch.cut());
}

TEST_F(Loopback, WithoutExactlyOneNewConnectionNothingIsWatched) {
    const auto before = database::SilenceWatch::openSockets();
    watch.watchNewSocket(before);
    EXPECT_FALSE(watch.watching()) << "no new connection";
    Fd first(connectClient()), second(connectClient());
    watch.watchNewSocket(before);
    EXPECT_FALSE(watch.watching()) << "two new connections";
    watch.watchNewSocket(database::SilenceWatch::openSockets());
    EXPECT_FALSE(watch.watching()) << "none since";
}

} // namespace
