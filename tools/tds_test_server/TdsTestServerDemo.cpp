// Serves a catalogue for both product families on a loopback address (127.0.0.1 unless told) until
// Ctrl+C or SIGTERM.
#include "tools/tds_test_server/TdsTestServer.h"
#include "tools/tds_test_server/TdsText.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Set by the signal handler and polled by the wait loop in main. A volatile std::sig_atomic_t is
// the type a handler may write and the normal flow may then read.
volatile std::sig_atomic_t stopRequested = 0;

// Only raises the flag. The shutdown itself runs in main after pause() returns, outside the
// handler.
void onSignal(int) {
    stopRequested = 1;
}

// Prints the accepted options to stderr and returns exit status 2, which each caller in main
// returns at once.
int usage(const char* program) {
    std::cerr << "usage: " << program
              << " [--port N] [--user NAME] [--password TEXT] [--db PATH] [--latency-ms N]"
                 " [--tds-version 7.1|7.2|7.3|7.4] [--encryption none|login-only|forced|strict]"
                 " [--host 127.0.0.N] [--instance NAME]\n";
    return 2;
}

std::string quoted(const std::string& s) {
    return tds_test_server::text::sqlStringLiteral(s);
}

// Creates the table, then inserts five years, 2021 to 2025, of seven rows each. Each year has a
// ledger row with dbname ZT<year>, then one row per company whose dbname also carries the running
// count n. Traced: 2021 uses n=1 for its ledger row and ZT2021_2 to ZT2021_7 for its companies.
// 2022 starts at n=8, so its companies get ZT2022_9 to ZT2022_14, and there are 35 rows in all.
// The table and column names are pasted in unquoted.
void fillCatalogue(tds_test_server::Server& server, const std::string& table, const std::string& nameColumn) {
    server.run("CREATE TABLE " + table + " (" + nameColumn + " varchar(50) NULL, dbname varchar(50) NULL)");
    // One name holds an apostrophe, which quoted() doubles, so the INSERT still carries a single
    // literal.
    const char* companies[] = {"上海分公司帐套", "北京总部帐套", "广州分公司帐套",
                               "深圳分公司帐套", "O'Neil贸易",   "杭州办事处帐套"};
    int n = 0;
    for (int year = 2021; year <= 2025; ++year) {
        server.run("INSERT INTO " + table + " (" + nameColumn + ", dbname) VALUES (" +
                   quoted(std::to_string(year) + "年度总账") + ", " + quoted("ZT" + std::to_string(year)) +
                   ")");
        ++n;
        for (const char* company : companies) {
            const std::string name = std::to_string(year) + company;
            server.run("INSERT INTO " + table + " (" + nameColumn + ", dbname) VALUES (" + quoted(name) +
                       ", " + quoted("ZT" + std::to_string(year) + "_" + std::to_string(++n)) + ")");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    tds_test_server::Options options;
    options.port = 14330;
    options.password = "demo";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes exactly one value, so a flag given last with no value ends in
        // usage().
        if (i + 1 >= argc)
            return usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--port") {
            // Only 1 to 65535 is accepted, which also keeps the cast to std::uint16_t lossless.
            const long port = std::strtol(value.c_str(), nullptr, 10);
            if (port <= 0 || port > 65535)
                return usage(argv[0]);
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--user") {
            options.user = value;
        } else if (arg == "--password") {
            options.password = value;
        } else if (arg == "--db") {
            options.databasePath = value;
        } else if (arg == "--latency-ms") {
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            // A non-zero *end means characters followed the digits. The delay is limited to
            // 0..60000 ms.
            if (*end || ms < 0 || ms > 60000)
                return usage(argv[0]);
            options.latency = std::chrono::milliseconds(ms);
        } else if (arg == "--tds-version") {
            // Only 7.1 to 7.4 pass. The digit is then added to 0x70, so "7.3" gives 0x73.
            if (value.size() != 3 || value.compare(0, 2, "7.") != 0 || value[2] < '1' || value[2] > '4')
                return usage(argv[0]);
            options.maxTdsVersion = static_cast<std::uint8_t>(0x70 + (value[2] - '0'));
        } else if (arg == "--encryption") {
            if (value == "none")
                options.encryption = tds_test_server::Encryption::None;
            else if (value == "login-only")
                options.encryption = tds_test_server::Encryption::LoginOnly;
            else if (value == "forced")
                options.encryption = tds_test_server::Encryption::Forced;
            else if (value == "strict")
                options.encryption = tds_test_server::Encryption::Strict;
            else
                return usage(argv[0]);
        } else if (arg == "--host") {
            // Loopback only: the demo is never reachable from another machine.
            if (value.rfind("127.", 0) != 0)
                return usage(argv[0]);
            options.host = value;
        } else if (arg == "--instance") {
            options.instanceName = value;
        } else {
            return usage(argv[0]);
        }
    }
    try {
        tds_test_server::Server server(options);
        // The catalogue is filled only when sysobjects lists no user table of that name. A
        // database that already holds the table keeps its rows and gets no second copy.
        if (server.run("select * from sysobjects where type='U' and name='ztdb'").empty())
            fillCatalogue(server, "ztdb", "ztname");
        if (server.run("select * from sysobjects where type='U' and name='Nelkocwzt'").empty())
            fillCatalogue(server, "Nelkocwzt", "fullname");
        // Handlers are installed only after start(), so a signal that arrives earlier still gets
        // the default action.
        server.start();
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // Indexed by the integer value of options.encryption, so this order must stay that of the
        // Encryption enumerators.
        const char* encryption[] = {"none", "login-only", "forced", "strict"};
        std::cout << "TDS test server listening on " << options.host << ":" << server.port() << " (user "
                  << options.user << ", database " << options.databasePath << ", encryption "
                  << encryption[static_cast<int>(options.encryption)] << ")";
        if (!options.instanceName.empty())
            std::cout << "; SQL Server Browser on " << options.host << ":1434 (UDP) for instance "
                      << options.instanceName;
        std::cout << "; Ctrl+C stops it." << std::endl;
        // pause() returns after any handled signal, and the loop then tests the flag again.
        while (!stopRequested)
            ::pause();
        server.stop();
        std::cout << "stopped" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "tds_test_server_demo: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
