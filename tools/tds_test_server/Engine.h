#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

// The SQL side of the server: a small T-SQL dialect mapped onto SQLite. Knows nothing of the wire.
namespace tds_test_server {

struct Message {
    int number = 0;
    int state = 1;
    int severity = 16; // 10 or less: an informational message
    std::string text;
};

struct Cell {
    enum Kind { Null, Int, Real, Text, Blob } kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s; // UTF-8 for Text, raw bytes for Blob
};

struct ColumnInfo {
    std::string name;
    std::string declaredType; // as the table declares it, upper case; empty for expressions
    bool nullable = true;
    bool identity = false;
};

enum class TransactionEvent { None, Begin, Commit, Rollback };

struct StatementOutcome {
    bool hasResultSet = false;
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Cell>> rows;
    bool hasCount = false;
    std::int64_t count = 0;
    bool error = false;
    std::vector<Message> messages; // in order; errors have severity above 10
    std::vector<TransactionEvent> transactionEvents;
    bool databaseChanged = false;
};

struct Param {
    std::string name; // with '@'
    Cell value;
};

struct PreparedStatement {
    std::string sql;
    std::string paramDeclarations;
};

// Per client connection.
struct Session {
    int spid = 51;
    bool fromClient = true; // faults apply to clients only
    std::string user;
    int trancount = 0;
    bool implicitTransactions = false;
    bool nocount = false;
    std::int64_t rowcount = 0;
    int lastError = 0;
    std::int64_t lastIdentity = 0;
    bool hasIdentity = false;
    std::uint64_t transactionId = 0;
    std::map<int, PreparedStatement> prepared;
    int nextHandle = 1;
    // SET LOCK_TIMEOUT: how long a statement waits for another session's transaction, in ms; -1, SQL
    // Server's default, waits until the client gives up.
    int lockTimeoutMs = -1;
    // Whether the client has asked for the request to end (an attention) or gone away; a statement
    // waiting for a lock asks it now and then.
    std::function<bool()> cancelRequested;
};

// A request that the client cancelled while it waited for a lock: nothing of it is answered but the
// acknowledgement of the attention.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("the client cancelled the request") {}
};

// Raised for a statement that the server refuses before running anything of the request.
struct SqlError : std::runtime_error {
    explicit SqlError(Message m) : std::runtime_error(m.text), message(std::move(m)) {}
    Message message;
};

class Engine {
public:
    explicit Engine(const std::string& databasePath);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs one request (a batch, or the statement of an RPC) for a session, one outcome per statement,
    // as SQL Server runs a batch: an error found in compiling any statement (a syntax error, an unknown
    // column of an existing table) runs nothing of it; a missing table (208), a deadlock (1205) or a
    // failed conversion (245) ends the batch at that statement; any other error ends only its
    // statement. `injected` fails the statement of that index (see statementTexts()) with the message
    // instead of running it, by the same rules.
    std::vector<StatementOutcome> execute(Session& session, const std::string& tsql,
                                          const std::vector<Param>& params = {},
                                          const std::vector<std::optional<Message>>& injected = {});
    // Errors that SQL Server finds in compiling a batch, before anything of it runs.
    static bool isCompileError(int number);
    // Errors at which SQL Server abandons the rest of the batch.
    static bool abortsBatch(int number);
    // Result columns of a statement without running it, for sp_prepare. Throws SqlError.
    std::vector<ColumnInfo> describe(Session& session, const std::string& tsql);

    // Transaction manager requests.
    StatementOutcome beginTransaction(Session& session);
    StatementOutcome commitTransaction(Session& session, bool beginNew);
    StatementOutcome rollbackTransaction(Session& session, bool beginNew);

    // A connection ends: its open transaction is rolled back.
    void endSession(Session& session);

    std::atomic<bool> refuseCreateTable{false};
    // False plays a server before SQL Server 2005, which knows no OUTPUT clause.
    std::atomic<bool> outputClause{true};

private:
    struct Request;
    friend struct Request;

    void openDatabase(const std::string& path);
    std::unique_lock<std::mutex> acquire(Session& session, bool& timedOut);
    // Waits, holding `lock` in between, until no other session's transaction holds the engine: false
    // when the session's lock timeout ran out first; throws Cancelled when the client cancelled.
    bool waitForLocks(Session& session, std::unique_lock<std::mutex>& lock);
    void release(Session& session, std::unique_lock<std::mutex>& lock);
    template <typename Steps> StatementOutcome transactionRequest(Session& session, Steps&& steps);

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_released;
    Session* m_owner = nullptr; // the session with an open transaction
    std::uint64_t m_nextTransactionId = 1;
};

} // namespace tds_test_server
