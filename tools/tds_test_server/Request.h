#pragma once

// One request of a session: a batch, or the statement of a remote procedure, run statement by
// statement under the engine's lock. Statement dispatch, SET and the transaction statements are in
// Request.cpp; the statements rewritten for SQLite to run in Rewrite.cpp.

#include "tools/tds_test_server/Engine.h"
#include "tools/tds_test_server/SqliteSupport.h"
#include "tools/tds_test_server/TSql.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tds_test_server {

// Error 1222, as a statement that waited for its lock longer than the session's lock timeout ends.
StatementOutcome lockTimeoutOutcome();

struct Engine::Request {
    using Tokens = detail::Tokens;

    Engine& engine;
    Session& session;
    const std::vector<Param>& params;
    const std::vector<std::optional<Message>>& injected;
    std::vector<StatementOutcome> outcomes;
    // The engine's lock, held while the request runs; a statement that needs another session's
    // transaction to end waits on it (Engine::waitForLocks()).
    std::unique_lock<std::mutex>* lock = nullptr;

    sqlite3* db() const { return engine.m_db; }
    const Param* findParam(const std::string& name) const;

    void begin(StatementOutcome& out);
    void commit(StatementOutcome& out);
    void rollback(StatementOutcome& out);
    void implicitBegin(StatementOutcome& out);

    void run(const std::string& tsql);
    void compile(const Tokens& s);
    bool evaluateCondition(const Tokens& s);
    void runOne(const Tokens& s);
    void dispatch(const Tokens& s, StatementOutcome& out);
    void runSet(const Tokens& s);
    std::string globalValue(const std::string& name);
    void runProcedure(const Tokens& s, std::size_t i, StatementOutcome& out);
    void dataTypeInfo(int type, StatementOutcome& out);

    std::string translate(const Tokens& s);
    void bindParams(sqlite3_stmt* stmt);
    static void bindCell(sqlite3_stmt* stmt, int k, const Cell& v);
    bool changesData(const Tokens& s) const;
    void checkIdentityInsert(const Tokens& s);
    void runSqlite(const Tokens& s, StatementOutcome& out);
    void runDeleteOutput(const Tokens& s, std::size_t output, StatementOutcome& out);
    void runCreateTable(const Tokens& s, StatementOutcome& out);
    std::string nameList(const Tokens& s, std::size_t& i);
    std::string tableConstraint(const Tokens& s, std::size_t& i, bool& hasPrimaryKey);
    std::string columnDefinition(const Tokens& s, std::size_t& i, int number, bool& hasIdentity,
                                 bool& hasPrimaryKey);
};

} // namespace tds_test_server
