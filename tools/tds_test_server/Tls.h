#pragma once

// TLS as SQL Server speaks it over TDS 7.x: the handshake travels inside pre-login packets, then the
// records go straight over TCP, for the login packet only or for the whole session. OpenSSL on memory
// buffers, so that the connection decides what goes into packets and what goes onto the socket.

#include "tools/tds_test_server/TdsTestServer.h"

#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

namespace tds_test_server::detail {

// The server's certificate and key, shared by every connection.
class TlsContext {
public:
    explicit TlsContext(const Certificate& certificate); // throws std::runtime_error
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ssl_ctx_st* get() const { return m_ctx; }

private:
    ssl_ctx_st* m_ctx = nullptr;
};

// One connection's TLS session, server side.
class TlsSession {
public:
    explicit TlsSession(const TlsContext& context);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Bytes that came from the client.
    void feed(const std::string& bytes);
    // Advances the handshake with what was fed; true once it is complete. Throws ProtocolError when
    // the handshake fails.
    bool handshake();
    // Decrypts whatever complete records were fed.
    std::string read();
    // Encrypts application data; takeOutgoing() then holds the records.
    void write(const std::string& plain);
    // Bytes to send to the client, taken out of the session.
    std::string takeOutgoing();

private:
    ssl_st* m_ssl = nullptr;
    bio_st* m_in = nullptr;  // owned by m_ssl
    bio_st* m_out = nullptr; // owned by m_ssl
};

} // namespace tds_test_server::detail
