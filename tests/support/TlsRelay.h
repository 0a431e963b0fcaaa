#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tds_test_server::detail {
class TlsContext;
}

// An attacker on the path between the tool and a server, on loopback: every connection to the relay's
// port is carried on to the server, and the relay records what it could read of the login packet.
// The server behind it is the TDS test server, set to offer the login's encryption only (SQL Server's
// default), so that a login the relay reads can go on to the server.
namespace test_support {

enum class RelayMode {
    // Every byte both ways as it came.
    PassThrough,
    // The server's pre-login answer rewritten to "encryption not supported" (and the client's request
    // to the server likewise, so that the server takes a login in the clear).
    StripEncryption,
    // TLS with the client under a certificate of the relay's own; the server is asked for no encryption,
    // and what the client sends is decrypted and carried on to it.
    OwnCertificate,
};

class TlsRelay {
public:
    // Listens on 127.0.0.1 at an ephemeral port; throws std::runtime_error when it cannot.
    TlsRelay(std::uint16_t serverPort, RelayMode mode);
    ~TlsRelay();
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    std::uint16_t port() const { return m_port; }
    // Takes effect for the next connection.
    void setMode(RelayMode mode) { m_mode = mode; }
    // The relay's own certificate (PEM), made at construction.
    std::string certificatePem() const;

    struct Seen {
        int connections = 0;
        int loginsInClear = 0;    // login packets that crossed unencrypted
        int loginsDecrypted = 0;  // login packets the relay decrypted with its own certificate
        int loginsUnreadable = 0; // logins that went past in TLS the relay could not read
        std::string readLogins;   // the bytes of every login packet it could read
    };
    Seen seen() const;
    // Whether a login packet the relay read holds the password (in the packet's scrambled form).
    bool readPassword(const std::string& password) const;

private:
    void acceptLoop();
    void relay(int client);
    void record(const std::string& login, bool decrypted);

    std::uint16_t m_serverPort;
    std::atomic<RelayMode> m_mode;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::string m_certificatePem;
    std::unique_ptr<tds_test_server::detail::TlsContext> m_context;
    mutable std::mutex m_mutex;
    Seen m_seen;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace test_support
