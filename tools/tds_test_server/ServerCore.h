#pragma once

// What the server's threads share: options, the engine, the listener, the client threads, and the
// faults that tests inject, under one mutex.

#include "tools/tds_test_server/Engine.h"
#include "tools/tds_test_server/TSql.h"
#include "tools/tds_test_server/TdsTestServer.h"
#include "tools/tds_test_server/Tls.h"
#include "tools/tds_test_server/Wire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tds_test_server::detail {

struct Fault {
    std::regex pattern;
    int number;
    std::string message;
    bool hang = false; // no answer at all, as a server that stopped answering
};

// T-SQL that a test has run as another client would, just before the first client statement that
// matches.
struct Interleaved {
    std::regex pattern;
    std::string tsql;
};

struct ServerCore {
    Options options;
    std::unique_ptr<Engine> engine;
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::uint16_t boundPort = 0;
    std::thread acceptThread;
    std::atomic<bool> running{false};
    std::atomic<int> nextSpid{51};
    std::unique_ptr<TlsContext> tls; // set while running with encryption
    int browserFd = -1;              // UDP 1434 of the host, with a named instance
    std::thread browserThread;

    std::mutex mutex; // guards everything below
    struct Client {
        int fd = -1;
        std::thread thread;
        bool finished = false;
    };
    std::list<Client> clients;
    std::vector<Fault> faults;
    std::vector<Interleaved> interleaved;
    int dropAfter = -1;
    std::uint64_t dropGeneration = 0;
    bool refuseLogins = false;
    bool dropOnce = false;
    std::vector<std::string> log;
    std::string received;
    int browserAnswers = 0;
    Session runSession;
    std::atomic<std::uint64_t> requests{0}; // messages received from clients, the login's included

    void ensureEngine() {
        if (engine)
            return;
        engine = std::make_unique<Engine>(options.databasePath);
        engine->outputClause = options.outputClause;
    }
    void acceptLoop();
    void browserLoop();
    // Waits until `fd` has news (its poll events in `events`); false once the server stops or the wait fails.
    bool awaitInput(int fd, short& events);
    void keepReceived(const char* bytes, std::size_t n) {
        if (!options.keepReceivedBytes || n == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        received.append(bytes, n);
    }
    void serve(int fd);
    void reapFinished();
    // Logs a request and finds the fault it is to meet. The pattern sees the statement itself, the log
    // also the procedure that carried it.
    std::optional<Fault> faultFor(const std::string& logged, const std::string& statement) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!logged.empty())
            log.push_back(logged);
        for (auto i = interleaved.begin(); i != interleaved.end();) {
            if (!std::regex_search(statement, i->pattern)) {
                ++i;
                continue;
            }
            const std::string tsql = std::move(i->tsql);
            i = interleaved.erase(i);
            engine->execute(runSession, tsql);
        }
        for (const auto& f : faults) {
            if (!std::regex_search(statement, f.pattern))
                continue;
            if (f.hang) {
                // Holds the request unanswered until the faults are cleared or the server stops, then
                // ends the connection without a word.
                const std::uint64_t generation = dropGeneration;
                faultsChanged.wait(lock, [&] { return dropGeneration != generation || !running; });
                throw ProtocolError("the server stopped answering");
            }
            return f;
        }
        return std::nullopt;
    }
    std::condition_variable faultsChanged;
    std::optional<Fault> faultFor(const std::string& statement) { return faultFor(statement, statement); }
    // Logs a request that the engine runs and finds, for each of its statements (statementTexts()),
    // the error it is to fail with, for Engine::execute(). A statement that is to hang holds the whole
    // request, as faultFor() does.
    std::vector<std::optional<Message>> injectedFor(const std::string& logged, const std::string& request) {
        const std::vector<std::string> statements = statementTexts(request);
        std::vector<std::optional<Message>> injected(statements.size());
        for (std::size_t k = 0; k < statements.size(); ++k) {
            std::optional<Fault> fault =
                k == 0 ? faultFor(logged, statements[k]) : faultFor(std::string(), statements[k]);
            if (fault)
                injected[k] = Message{fault->number, 1, 16, fault->message};
        }
        return injected;
    }
};

} // namespace tds_test_server::detail
