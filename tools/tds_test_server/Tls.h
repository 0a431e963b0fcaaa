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
    ssl_ctx_st* get() const { return ctx_; }

private:
    ssl_ctx_st* ctx_ = nullptr;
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
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;  // owned by ssl_
    bio_st* out_ = nullptr; // owned by ssl_
};

} // namespace tds_test_server::detail
