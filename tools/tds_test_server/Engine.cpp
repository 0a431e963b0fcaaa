// The engine: the SQLite database, the lock a session's open transaction holds, and the entry points
// that run a request under it.

#include "tools/tds_test_server/Engine.h"

#include "tools/tds_test_server/Request.h"
#include "tools/tds_test_server/SqliteSupport.h"
#include "tools/tds_test_server/TSql.h"

#include <sqlite3.h>

namespace tds_test_server {

using namespace detail;

Engine::Engine(const std::string& databasePath) {
    openDatabase(databasePath);
}

Engine::~Engine() {
    sqlite3_close(m_db);
}

void Engine::openDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open the SQLite database '" + path + "': " + msg);
    }
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(m_db, "tds_cp936_length", 1, flags, nullptr, cp936Length, nullptr, nullptr);
    sqlite3_create_function(m_db, "tds_utf16_length", 1, flags, nullptr, utf16Length, nullptr, nullptr);
    sqlite3_create_collation(m_db, "TDS_CI", SQLITE_UTF8, nullptr, compareCaseInsensitive);
    // sysobjects lists user tables by name, compared without regard to case as SQL Server does.
    exec(m_db, "CREATE TEMP VIEW sysobjects AS SELECT name COLLATE NOCASE AS name, rowid AS id, "
               "'U' AS xtype, 'U' AS type, 1 AS uid, 0 AS parent_obj, "
               "'2000-01-01 00:00:00.000' AS crdate FROM main.sqlite_master "
               "WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
}

std::unique_lock<std::mutex> Engine::acquire(Session& session, bool& timedOut) {
    std::unique_lock<std::mutex> lock(m_mutex);
    timedOut = !waitForLocks(session, lock);
    return lock;
}

bool Engine::waitForLocks(Session& session, std::unique_lock<std::mutex>& lock) {
    // The test back door reads and writes through whatever transaction a client holds open.
    const auto free = [&] { return !session.fromClient || m_owner == nullptr || m_owner == &session; };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, session.lockTimeoutMs));
    // The client's attention arrives on its socket, not here: it is looked for between short waits.
    constexpr auto slice = std::chrono::milliseconds(20);
    while (!free()) {
        if (session.lockTimeoutMs >= 0 && Clock::now() >= deadline)
            return false;
        if (session.cancelRequested && session.cancelRequested())
            throw Cancelled();
        const auto until =
            session.lockTimeoutMs >= 0 ? std::min(deadline, Clock::now() + slice) : Clock::now() + slice;
        m_released.wait_until(lock, until, free);
    }
    return true;
}

void Engine::release(Session& session, std::unique_lock<std::mutex>& lock) {
    if (!session.fromClient) {
        lock.unlock();
        return;
    }
    if (session.trancount > 0)
        m_owner = &session;
    else if (m_owner == &session)
        m_owner = nullptr;
    lock.unlock();
    m_released.notify_all();
}

StatementOutcome lockTimeoutOutcome() {
    StatementOutcome out;
    out.error = true;
    out.messages.push_back(error(1222, "Lock request time out period exceeded.", 16, 51));
    return out;
}

bool Engine::isCompileError(int number) {
    switch (number) {
    case 102: // incorrect syntax
    case 105: // unclosed quotation mark
    case 113: // missing end comment mark
    case 137: // undeclared variable
    case 156: // incorrect syntax near a keyword
    case 170: // incorrect syntax (SQL Server 2000)
    case 195: // not a recognised function or option
    case 207: // invalid column name of an existing table
        return true;
    default:
        return false;
    }
}

bool Engine::abortsBatch(int number) {
    return number == 208 || number == 1205 || number == 245;
}

std::vector<StatementOutcome> Engine::execute(Session& session, const std::string& tsql,
                                              const std::vector<Param>& params,
                                              const std::vector<std::optional<Message>>& injected) {
    // Each statement waits for the locks it needs itself (Request::run), as SQL Server's do.
    std::unique_lock<std::mutex> lock(m_mutex);
    Request request{*this, session, params, injected, {}, &lock};
    try {
        request.run(tsql);
    } catch (const Cancelled&) {
        release(session, lock);
        throw;
    } catch (const SqlError& e) {
        // The batch did not compile: nothing of it runs.
        StatementOutcome out;
        out.error = true;
        out.messages.push_back(e.message);
        session.lastError = e.message.number;
        request.outcomes.push_back(std::move(out));
    }
    release(session, lock);
    return std::move(request.outcomes);
}

std::vector<ColumnInfo> Engine::describe(Session& session, const std::string& tsql) {
    bool timedOut = false;
    auto lock = acquire(session, timedOut);
    std::vector<ColumnInfo> columns;
    try {
        if (timedOut)
            throw SqlError(lockTimeoutOutcome().messages[0]);
        const auto statements = splitStatements(tokenize(tsql));
        if (statements.size() == 1 && isWord(statements[0][0], "SELECT")) {
            std::vector<Param> names;
            for (const auto& t : statements[0])
                if (t.kind == T::Var)
                    names.push_back(Param{t.text, Cell{}});
            Request request{*this, session, names, {}, {}, &lock};
            Statement stmt(m_db, request.translate(statements[0]));
            columns = columnsOf(m_db, stmt.get());
        }
    } catch (...) {
        release(session, lock);
        throw;
    }
    release(session, lock);
    return columns;
}

// Runs one transaction-manager request under the engine's lock, turning its SQL errors into messages.
template <typename Steps> StatementOutcome Engine::transactionRequest(Session& session, Steps&& steps) {
    bool timedOut = false;
    auto lock = acquire(session, timedOut);
    if (timedOut)
        return lockTimeoutOutcome();
    StatementOutcome out;
    Request request{*this, session, {}, {}, {}, &lock};
    try {
        steps(request, out);
    } catch (const SqlError& e) {
        out.error = true;
        out.messages.push_back(e.message);
    }
    release(session, lock);
    return out;
}

StatementOutcome Engine::beginTransaction(Session& session) {
    return transactionRequest(session, [](Request& request, StatementOutcome& out) { request.begin(out); });
}

StatementOutcome Engine::commitTransaction(Session& session, bool beginNew) {
    return transactionRequest(session, [&](Request& request, StatementOutcome& out) {
        if (session.trancount > 0) {
            // The transaction manager ends the transaction whatever its nesting.
            session.trancount = 1;
            request.commit(out);
        }
        if (beginNew)
            request.begin(out);
    });
}

StatementOutcome Engine::rollbackTransaction(Session& session, bool beginNew) {
    return transactionRequest(session, [&](Request& request, StatementOutcome& out) {
        // Without a transaction there is nothing to end; drivers ask anyway when autocommit returns.
        if (session.trancount > 0)
            request.rollback(out);
        if (beginNew)
            request.begin(out);
    });
}

void Engine::endSession(Session& session) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (session.trancount > 0 && m_owner == &session) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        session.trancount = 0;
    }
    if (m_owner == &session)
        m_owner = nullptr;
    lock.unlock();
    m_released.notify_all();
}

} // namespace tds_test_server
