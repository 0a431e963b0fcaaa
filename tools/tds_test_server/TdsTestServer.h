#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small server that speaks enough of SQL Server's wire protocol (TDS) for FreeTDS's ODBC driver,
// keeping its data in SQLite. A stand-in for tests and demos, not a database server to keep data in.
namespace tds_test_server {

// What the server answers a client's encryption request with, as SQL Server's settings make it answer.
enum class Encryption {
    None,      // "encryption not supported": everything in the clear
    LoginOnly, // a certificate, encryption not forced: the login packet in TLS, the session in the clear
               // (unless the client asks for more); SQL Server's default
    Forced,    // "force encryption": the whole session in TLS; a client that cannot encrypt is refused
    Strict,    // "force strict encryption" (TDS 8.0): TLS from the first byte, before the pre-login
};

// A certificate and its private key, PEM.
struct Certificate {
    std::string certificatePem;
    std::string privateKeyPem;
};
// A self-signed certificate for the given names (host names or IP addresses; the first is also the
// subject's common name), valid for a week from an hour ago; made anew, so nothing secret is kept.
Certificate selfSignedCertificate(const std::vector<std::string>& names = {"localhost", "127.0.0.1"});

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: an ephemeral port, see Server::port()
    std::string user = "sa";
    std::string password = "";
    std::string databasePath = ":memory:"; // SQLite file, or ":memory:"
    // Every login starts with SET NOCOUNT ON, as a server's "user options" can make it.
    bool nocountAtLogin = false;
    // False plays a server before SQL Server 2005: DELETE ... OUTPUT fails with a syntax error.
    bool outputClause = true;
    // The newest TDS version the server speaks, 0x71 to 0x74: it answers the login with the older of
    // this and the client's version, as SQL Server 2000 (0x71), 2005 (0x72) and 2008 (0x73) do.
    std::uint8_t maxTdsVersion = 0x74;
    // Waited before every answer, and once when a client connects (the TCP handshake), as a network
    // round trip would take.
    std::chrono::milliseconds latency{0};
    Encryption encryption = Encryption::None;
    // The certificate offered when encrypting; empty: a self-signed one made at start().
    Certificate certificate;
    // A named instance: the server also answers the SQL Server Browser's question for this instance
    // on UDP port 1434 of its host, with its TCP port. Empty: no Browser.
    std::string instanceName;
    // Keeps every byte that clients send, as it crossed the wire, for received().
    bool keepReceivedBytes = false;
};

using Value = std::optional<std::string>; // UTF-8 text; nullopt is NULL
using Row = std::vector<Value>;

class Server {
public:
    explicit Server(Options options = {});
    ~Server(); // stops the server
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void start(); // binds and listens; throws std::runtime_error when it cannot
    void stop();  // closes the listener and every client connection
    std::uint16_t port() const;
    std::string host() const { return m_hostAddress; }
    // The certificate in use when encrypting (after start()).
    Certificate certificate() const;
    // How many instance questions the Browser answered.
    int browserAnswers() const;

    // Runs T-SQL through the same engine that serves clients (same dialect and mappings), for tests
    // to fill and inspect data. Returns the rows of the last result; throws std::runtime_error with
    // the server's error text on failure. It does not wait for a client's open transaction: it sees
    // that transaction's changes, and what it changes then is committed or rolled back with them.
    std::vector<Row> run(const std::string& tsql);

    // Faults on demand. A pattern is an ECMAScript regular expression, matched case-insensitively
    // against the text of each statement that a client sends (not against run()), each statement of a
    // batch on its own. A statement that matches fails with the error as SQL Server would fail it: an
    // error number that SQL Server raises in compiling (102, 156, 207, ...) refuses the whole batch,
    // 208, 1205 and 245 end the batch at that statement, any other ends only the statement.
    void failStatementsMatching(const std::string& pattern, int errorNumber = 50000,
                                const std::string& message = "injected failure");
    // Matching requests get no answer until clearFaults() or stop(); then the connection closes.
    void hangStatementsMatching(const std::string& pattern);
    // Runs T-SQL as run() does, once, just before the first client statement that matches the pattern:
    // another client's change landing between two statements of a transaction.
    void runBeforeStatementMatching(const std::string& pattern, const std::string& tsql);
    void refuseCreateTable(bool refuse = true); // CREATE TABLE fails with error 262 (permission)
    // Each client connection, counted from the call; -1 turns it off. Once: only the first connection
    // to get there is dropped, as a network that failed for a moment.
    void dropConnectionAfterRequests(int requests, bool once = false);
    void refuseLogins(bool refuse = true); // new connections close at login, as a server that is down
    void clearFaults();

    // Statements received from clients, in order, as text (RPC calls rendered with their procedure
    // name and statement text). For tests that check what the client sent.
    std::vector<std::string> statementLog() const;
    void clearStatementLog();
    // Messages received from clients since the server started: each request (batch, RPC, transaction
    // manager request, attention) and each login's pre-login and login. Tests take the difference.
    std::uint64_t requestCount() const;

    // With Options::keepReceivedBytes: the bytes clients sent, as the network carried them.
    std::string received() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_hostAddress;
};

} // namespace tds_test_server
