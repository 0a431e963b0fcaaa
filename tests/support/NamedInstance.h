#pragma once

#include "tools/tds_test_server/TdsTestServer.h"

#include <memory>
#include <random>
#include <stdexcept>
#include <string>

// Starts a test server that also answers as the SQL Server Browser for its named instance, on a loopback
// address of its own between 127.0.0.2 and 127.0.0.254, so that tests running at once do not meet on UDP
// port 1434. Null, with the reason in whyNot, when no address could be had (the tests then skip).
inline std::unique_ptr<tds_test_server::Server> startNamedInstance(tds_test_server::Options options,
                                                                   std::string& whyNot) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> lastByte(2, 254);
    for (int attempt = 0; attempt < 20; ++attempt) {
        options.host = "127.0.0." + std::to_string(lastByte(random));
        auto server = std::make_unique<tds_test_server::Server>(options);
        try {
            server->start();
            return server;
        } catch (const std::runtime_error& e) {
            whyNot = e.what();
        }
    }
    return nullptr;
}
