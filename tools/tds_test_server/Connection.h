#pragma once

// One client connection: reads its messages and answers each in tokens. The login, the batch and the
// transaction manager are in Connection.cpp; the remote procedures, one function each, in
// Procedures.cpp.

#include "tools/tds_test_server/Engine.h"
#include "tools/tds_test_server/RpcParams.h"
#include "tools/tds_test_server/ServerCore.h"
#include "tools/tds_test_server/Tls.h"
#include "tools/tds_test_server/Wire.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tds_test_server::detail {

class Connection {
public:
    Connection(ServerCore& server, int fd);
    void run();

private:
    // Server cursors, which drivers use for scrollable results: a static snapshot per cursor.
    struct Cursor {
        std::vector<ColumnInfo> columns;
        std::vector<WireType> types;
        std::vector<std::vector<Cell>> rows;
        std::int64_t current = 0; // first row of the last rowset, 1-based; 0 before the first
        std::int64_t lastCount = 0;
    };

    bool tds72() const { return m_version >= 0x72; }
    static std::string lowerAscii(std::string s);
    static std::uint16_t commandOf(const std::string& statement);

    // What the pre-login settled: nothing encrypted, the login packet only, everything; or the client
    // is refused (it cannot encrypt and the server forces encryption).
    enum class Negotiated { None, LoginOnly, Full, Refused };

    std::size_t receiveSome(char* buf, std::size_t n);
    bool receiveAll(char* buf, std::size_t n);
    bool readMessage(std::uint8_t& type, std::string& payload);
    void sendRaw(const std::string& bytes);
    void send(std::uint8_t type, const std::string& data);
    void serve();
    bool tlsHandshake();
    bool strictHandshake();

    void message(Writer& w, const Message& m);
    void done(Writer& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
              std::uint64_t count);
    void envChange(Writer& w, std::uint8_t type, const std::string& newValue, const std::string& oldValue);
    void envChangeBytes(Writer& w, std::uint8_t type, std::string_view newValue, std::string_view oldValue);
    std::string descriptor() const;
    void transactionEvents(Writer& w, const StatementOutcome& out);
    std::vector<WireType> typesOf(const StatementOutcome& out) const;
    void metadata(Writer& w, const std::vector<ColumnInfo>& columns, const std::vector<WireType>& types);
    void rowTokens(Writer& w, const std::vector<WireType>& types, const std::vector<std::vector<Cell>>& rows,
                   std::size_t first, std::size_t count);
    void resultSet(Writer& w, const StatementOutcome& out);
    void returnInt(Writer& w, std::uint16_t ordinal, std::int64_t value);
    bool outcomes(Writer& w, const std::vector<StatementOutcome>& outs, bool inProcedure,
                  std::uint16_t command);
    void sendError(std::uint8_t doneToken, const Message& m);

    Negotiated preLogin(const std::string& payload);
    std::string productVersion() const;
    static std::string loginString(const std::string& payload, std::size_t at);
    bool login(const std::string& payload);

    void skipAllHeaders(Reader& r);
    bool loginsRefused();
    bool dropNow();
    void sqlBatch(const std::string& payload);
    void transactionManager(const std::string& payload);
    void rpc(const std::string& payload);

    void executeSql(const RpcCall& call);
    void prepare(const RpcCall& call);
    void prepExec(const RpcCall& call);
    void execute(const RpcCall& call);
    void unprepare(const RpcCall& call);
    void cursorOpen(const RpcCall& call);
    void cursorFetch(const RpcCall& call);
    void cursorOption(const RpcCall& call);
    void cursorClose(const RpcCall& call);
    void unknownProcedure(const RpcCall& call);
    void runStatement(const RpcCall& call, const std::string& statement, const std::vector<Param>& bound);
    void endProcedure(Writer& w, bool failed, std::optional<int> returnedHandle = std::nullopt);

    ServerCore& m_server;
    int m_fd;
    Session m_session;
    std::uint32_t m_version = 0x74;
    std::size_t m_packetSize = 4096;
    std::uint64_t m_generation = 0;
    int m_requests = 0;
    std::map<int, Cursor> m_cursors;
    int m_nextCursor = 180150001;
    std::unique_ptr<TlsSession> m_tls; // while records, not packets, cross the socket
    std::string m_decrypted;           // decrypted bytes not yet read
};

} // namespace tds_test_server::detail
