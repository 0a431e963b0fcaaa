// A request's statement dispatch: the batch split into statements, SET, the transaction statements,
// the global variables and the procedures a batch may call.

#include "tools/tds_test_server/Request.h"

#include "tools/tds_test_server/TdsText.h"

#include <algorithm>
#include <cstdlib>

namespace tds_test_server {

using namespace detail;

namespace {

// @@VERSION returns this text as an SQL string literal.
const char* kVersion = "Microsoft SQL Server 2008 R2 (TDS test server) - 10.50.1600.1 (X64)";

// Statements that touch no table wait for no other session's transaction.
bool needsLocks(const Tokens& s) {
    // A SELECT waits only if it reads a table, judged by a FROM anywhere in it. SET, COMMIT and
    // ROLLBACK never wait, and every other statement, BEGIN and EXEC included, does.
    if (isWord(s[0], "SELECT"))
        return std::any_of(s.begin(), s.end(), [](const Token& t) { return isWord(t, "FROM"); });
    return !isWord(s[0], "SET") && !isWord(s[0], "COMMIT") && !isWord(s[0], "ROLLBACK");
}

} // namespace

// Names are compared without regard to case, and the first match wins when a name repeats; nullptr
// when no parameter has the name.
const Param* Engine::Request::findParam(const std::string& name) const {
    for (const auto& p : params)
        if (iequals(p.name, name.c_str()))
            return &p;
    return nullptr;
}

// Only the outermost BEGIN opens the SQLite transaction, takes a new transaction id and records a
// Begin event. Nested ones only raise trancount: two BEGINs give trancount 2 and one event.
void Engine::Request::begin(StatementOutcome& out) {
    if (session.trancount == 0) {
        exec(db(), "BEGIN");
        session.transactionId = engine.m_nextTransactionId++;
        out.transactionEvents.push_back(TransactionEvent::Begin);
    }
    ++session.trancount;
}

// Only the COMMIT that brings trancount to 0 commits in SQLite and records the event. At trancount
// 0 it raises 3902 instead.
void Engine::Request::commit(StatementOutcome& out) {
    if (session.trancount == 0)
        throw SqlError(error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    if (--session.trancount == 0) {
        exec(db(), "COMMIT");
        out.transactionEvents.push_back(TransactionEvent::Commit);
    }
}

// ROLLBACK ends the whole nest whatever its depth: trancount 3 becomes 0 with a single SQLite
// ROLLBACK.
void Engine::Request::rollback(StatementOutcome& out) {
    if (session.trancount == 0)
        throw SqlError(
            error(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    exec(db(), "ROLLBACK");
    session.trancount = 0;
    out.transactionEvents.push_back(TransactionEvent::Rollback);
}

// This opens a transaction only when IMPLICIT_TRANSACTIONS is on and none is open; otherwise it
// leaves trancount alone.
void Engine::Request::implicitBegin(StatementOutcome& out) {
    if (session.implicitTransactions && session.trancount == 0)
        begin(out);
}

// Runs in two passes: every statement compiles first, then they run in order, each adding one
// outcome. Locks are taken per statement, through the lock that Engine::execute passed in.
void Engine::Request::run(const std::string& tsql) {
    const auto statements = splitStatements(tokenize(tsql));
    // fault(k) is the message injected for statement k, or empty when the injected list is shorter
    // than the batch.
    const auto fault = [&](std::size_t k) -> const std::optional<Message>& {
        static const std::optional<Message> none;
        return k < injected.size() ? injected[k] : none;
    };
    // The whole batch compiles first: an error there runs none of it (Engine::execute reports it).
    for (std::size_t k = 0; k < statements.size(); ++k) {
        // An injected fault whose number is a compile error fails the whole batch, the way a real
        // compile error does.
        if (fault(k) && isCompileError(fault(k)->number))
            throw SqlError(*fault(k));
        compile(statements[k]);
    }
    for (std::size_t k = 0; k < statements.size(); ++k) {
        const Tokens& s = statements[k];
        // IF uses the next statement as its body; a false condition skips it. An IF that ends the
        // batch is a syntax error, raised only here at run time, after earlier statements have
        // already run.
        if (isWord(s[0], "IF")) {
            const bool condition = evaluateCondition(s);
            if (k + 1 >= statements.size())
                throw SqlError(syntaxError(s.back().text));
            ++k;
            if (!condition)
                continue;
        }
        // From here on k names the IF's body when there was one. A statement with an injected
        // fault takes no locks.
        if (!fault(k) && needsLocks(statements[k]) && !engine.waitForLocks(session, *lock)) {
            // SQL Server ends the statement, not the batch, nor the transaction.
            outcomes.push_back(lockTimeoutOutcome());
            // A lock timeout fails only this statement; it sets @@ERROR to 1222 and @@ROWCOUNT to
            // 0.
            session.lastError = 1222;
            session.rowcount = 0;
        } else if (fault(k)) {
            StatementOutcome out;
            out.error = true;
            out.messages.push_back(*fault(k));
            session.lastError = fault(k)->number;
            session.rowcount = 0;
            outcomes.push_back(std::move(out));
        } else {
            runOne(statements[k]);
        }
        const StatementOutcome& last = outcomes.back();
        // Errors 208, 1205 and 245 end the batch at this statement; any other error lets the next
        // statement run.
        if (last.error && !last.messages.empty() && abortsBatch(last.messages.back().number))
            return;
    }
}

// What SQL Server finds wrong before running anything of the batch. A table that does not exist yet
// is no error here: its name is resolved when the statement runs (and fails it with 208 then).
void Engine::Request::compile(const Tokens& s) {
    // A DELETE with OUTPUT is never prepared by SQLite. It fails to compile only when the engine
    // plays a server without the OUTPUT clause.
    const Token& first = s[0];
    const bool output = isWord(first, "DELETE") &&
                        std::any_of(s.begin(), s.end(), [](const Token& t) { return isWord(t, "OUTPUT"); });
    if (output) {
        if (!engine.outputClause)
            throw SqlError(syntaxError("OUTPUT"));
        return;
    }
    // Only SELECT, INSERT, UPDATE and DELETE are checked here; the other statements find their
    // errors when they run.
    if (!isWord(first, "SELECT") && !isWord(first, "INSERT") && !isWord(first, "UPDATE") &&
        !isWord(first, "DELETE"))
        return;
    try {
        // Preparing the translated statement brings out syntax and column errors without running
        // anything. Error 208 is let through because the table may be created earlier in the same
        // batch.
        Statement stmt(db(), translate(s));
    } catch (const SqlError& e) {
        if (e.message.number != 208)
            throw;
    }
}

// Accepts exactly four tokens of the form IF @@TRANCOUNT > n or IF @@TRANCOUNT = n. Anything else
// is a syntax error near the second token.
bool Engine::Request::evaluateCondition(const Tokens& s) {
    // Only the guard that drivers put in front of COMMIT and ROLLBACK.
    if (s.size() == 4 && s[1].kind == T::Global && iequals(s[1].text, "@@TRANCOUNT") &&
        s[3].kind == T::Number) {
        const long value = std::strtol(s[3].text.c_str(), nullptr, 10);
        if (isSym(s[2], ">"))
            return session.trancount > value;
        if (isSym(s[2], "="))
            return session.trancount == value;
    }
    throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "IF"));
}

// Success resets @@ERROR to 0, and a statement's count becomes @@ROWCOUNT. NOCOUNT hides the count
// from the client only after @@ROWCOUNT has taken it.
void Engine::Request::runOne(const Tokens& s) {
    StatementOutcome out;
    try {
        dispatch(s, out);
        if (!out.error)
            session.lastError = 0;
    } catch (const SqlError& e) {
        out.error = true;
        out.messages.push_back(e.message);
        session.lastError = e.message.number;
    }
    if (out.error)
        session.rowcount = 0;
    else if (out.hasCount)
        session.rowcount = out.count;
    if (session.nocount)
        out.hasCount = false;
    outcomes.push_back(std::move(out));
}

// Chooses by the first keyword. Any SqlError thrown here becomes the statement's own error in
// runOne.
void Engine::Request::dispatch(const Tokens& s, StatementOutcome& out) {
    const Token& first = s[0];
    if (isWord(first, "SET"))
        return runSet(s);
    if (isWord(first, "BEGIN")) {
        // BEGIN TRAN or BEGIN TRANSACTION is accepted with at most one further token, a
        // transaction name.
        if (s.size() >= 2 && (isWord(s[1], "TRAN") || isWord(s[1], "TRANSACTION")) && s.size() <= 3)
            return begin(out);
        throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "BEGIN"));
    }
    if (isWord(first, "COMMIT") || isWord(first, "ROLLBACK")) {
        // COMMIT or ROLLBACK may stand alone or be followed by TRAN, TRANSACTION or WORK and at
        // most one name.
        if (s.size() > 3 ||
            (s.size() >= 2 && !isWord(s[1], "TRAN") && !isWord(s[1], "TRANSACTION") && !isWord(s[1], "WORK")))
            throw SqlError(syntaxError(tokenText(s[1])));
        return isWord(first, "COMMIT") ? commit(out) : rollback(out);
    }
    if (isWord(first, "USE")) {
        // Only master is accepted. The 5701 message has severity 0, so it is informational, and
        // databaseChanged lets the connection report the change.
        if (s.size() == 2 && isName(s[1]) && iequals(s[1].text, "master")) {
            out.databaseChanged = true;
            out.messages.push_back(error(5701, "Changed database context to 'master'.", 0, 1));
            return;
        }
        throw SqlError(error(911,
                             "Database '" + (s.size() > 1 ? s[1].text : std::string()) +
                                 "' does not exist. Make sure that the name is entered correctly.",
                             16, 1));
    }
    if (isWord(first, "CREATE")) {
        if (s.size() > 1 && isWord(s[1], "TABLE"))
            return runCreateTable(s, out);
        throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "CREATE"));
    }
    if (isWord(first, "EXEC") || isWord(first, "EXECUTE"))
        return runProcedure(s, 1, out);
    // A DELETE that contains OUTPUT takes its own path, which is given the position of the OUTPUT
    // token.
    if (isWord(first, "DELETE")) {
        const auto output =
            std::find_if(s.begin(), s.end(), [](const Token& t) { return isWord(t, "OUTPUT"); });
        if (output != s.end())
            return runDeleteOutput(s, static_cast<std::size_t>(output - s.begin()), out);
    }
    if (isWord(first, "SELECT") || isWord(first, "INSERT") || isWord(first, "UPDATE") ||
        isWord(first, "DELETE") || (isWord(first, "DROP") && s.size() > 1 && isWord(s[1], "TABLE")))
        return runSqlite(s, out);
    // A procedure named without EXEC runs only when it is the batch's first statement, because
    // outcomes is still empty then.
    if (first.kind == T::Word && s.size() >= 1 && outcomes.empty() && first.text.rfind("sp_", 0) == 0)
        return runProcedure(s, 0, out);
    throw SqlError(syntaxError(tokenText(first)));
}

// SET LOCK_TIMEOUT and the ON/OFF options change the session. Options that change nothing here are
// accepted and ignored.
void Engine::Request::runSet(const Tokens& s) {
    if (s.size() < 3)
        throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "SET"));
    const std::string option = upper(s[1].text);
    if (option == "LOCK_TIMEOUT") {
        // SET LOCK_TIMEOUT n, n in milliseconds; -1 waits without end, 0 not at all.
        const bool negative = s.size() == 4 && isSym(s[2], "-");
        const Token& number = s.back();
        if (s.size() != (negative ? 4u : 3u) || number.kind != T::Number)
            throw SqlError(syntaxError(tokenText(s[2])));
        const long value = (negative ? -1 : 1) * std::strtol(number.text.c_str(), nullptr, 10);
        if (value < -1)
            throw SqlError(syntaxError(number.text));
        session.lockTimeoutMs = static_cast<int>(std::min(value, 2147483647L));
        return;
    }
    // These options are accepted whatever follows them and have no effect here.
    if (option == "TRANSACTION" || option == "LANGUAGE" || option == "DATEFORMAT" || option == "DATEFIRST" ||
        option == "TEXTSIZE" || option == "DEADLOCK_PRIORITY" || option == "ROWCOUNT")
        return;
    // One or more ON/OFF options: SET A, B ON
    const Token& value = s.back();
    if (!isWord(value, "ON") && !isWord(value, "OFF"))
        throw SqlError(syntaxError(tokenText(value)));
    const bool on = isWord(value, "ON");
    static const char* known[] = {"ANSI_NULLS",
                                  "ANSI_WARNINGS",
                                  "ANSI_PADDING",
                                  "ANSI_NULL_DFLT_ON",
                                  "ANSI_NULL_DFLT_OFF",
                                  "ANSI_DEFAULTS",
                                  "CONCAT_NULL_YIELDS_NULL",
                                  "QUOTED_IDENTIFIER",
                                  "ARITHABORT",
                                  "ARITHIGNORE",
                                  "NOCOUNT",
                                  "IMPLICIT_TRANSACTIONS",
                                  "CURSOR_CLOSE_ON_COMMIT",
                                  "XACT_ABORT",
                                  "NUMERIC_ROUNDABORT",
                                  "NOEXEC",
                                  "FMTONLY",
                                  "STATISTICS"};
    // Walks the names between SET and the final ON or OFF, skipping commas. SET ANSI_NULLS,
    // NOCOUNT ON, for example, applies ON to both, and only NOCOUNT and IMPLICIT_TRANSACTIONS
    // change session state.
    for (std::size_t k = 1; k + 1 < s.size(); ++k) {
        if (isSym(s[k], ","))
            continue;
        const std::string name = upper(s[k].text);
        bool found = false;
        for (const char* kn : known)
            found = found || name == kn;
        // A name that is not listed, or is not a bare word, fails with error 195 at severity 15.
        if (!found || s[k].kind != T::Word)
            throw SqlError(error(195, "'" + s[k].text + "' is not a recognized SET option.", 15, 1));
        // FMTONLY and NOEXEC are refused only when turned on; OFF is accepted.
        if ((name == "FMTONLY" || name == "NOEXEC") && on)
            throw SqlError(error(50000, "SET " + name + " ON is not supported by this test server."));
        if (name == "NOCOUNT")
            session.nocount = on;
        if (name == "IMPLICIT_TRANSACTIONS")
            session.implicitTransactions = on;
    }
}

// Returns SQL text to place where the variable stood: strings are quoted as literals, and
// @@IDENTITY is NULL before any identity value exists. An unknown name raises 137, as an
// undeclared variable does.
std::string Engine::Request::globalValue(const std::string& name) {
    const std::string n = upper(name);
    if (n == "@@VERSION")
        return text::sqlStringLiteral(kVersion);
    if (n == "@@SPID")
        return std::to_string(session.spid);
    if (n == "@@TRANCOUNT")
        return std::to_string(session.trancount);
    if (n == "@@SERVERNAME" || n == "@@SERVICENAME")
        return text::sqlStringLiteral(n == "@@SERVERNAME" ? "TDSTEST" : "MSSQLSERVER");
    if (n == "@@LANGUAGE")
        return text::sqlStringLiteral("us_english");
    if (n == "@@IDENTITY")
        return session.hasIdentity ? std::to_string(session.lastIdentity) : "NULL";
    if (n == "@@ROWCOUNT")
        return std::to_string(session.rowcount);
    if (n == "@@ERROR")
        return std::to_string(session.lastError);
    if (n == "@@MAX_PRECISION")
        return "38";
    if (n == "@@TEXTSIZE")
        return "2147483647";
    if (n == "@@LOCK_TIMEOUT")
        return std::to_string(session.lockTimeoutMs);
    if (n == "@@DATEFIRST")
        return "7";
    if (n == "@@OPTIONS")
        return "5496";
    if (n == "@@MICROSOFTVERSION")
        return "171050560";
    if (n == "@@NESTLEVEL" || n == "@@PROCID")
        return "0";
    throw SqlError(error(137, "Must declare the scalar variable \"" + name + "\".", 15, 2));
}

// i is the position of the procedure name: 1 after EXEC, 0 for a bare name. It is moved past any
// qualifier first. Matching by prefix means any name beginning SP_DATATYPE_INFO is served.
void Engine::Request::runProcedure(const Tokens& s, std::size_t i, StatementOutcome& out) {
    i = skipQualifier(s, i);
    if (i >= s.size() || !isName(s[i]))
        throw SqlError(syntaxError(s.back().text));
    const std::string name = upper(s[i].text);
    if (name.rfind("SP_DATATYPE_INFO", 0) == 0) {
        int type = 0;
        if (i + 1 < s.size()) {
            std::size_t k = i + 1;
            bool negative = false;
            // An optional signed number follows the name. A missing or non-numeric argument leaves
            // type 0, which lists every type.
            if (isSym(s[k], "-") && k + 1 < s.size()) {
                negative = true;
                ++k;
            }
            if (s[k].kind == T::Number)
                type = (negative ? -1 : 1) * static_cast<int>(std::strtol(s[k].text.c_str(), nullptr, 10));
        }
        return dataTypeInfo(type, out);
    }
    throw SqlError(error(2812, "Could not find stored procedure '" + s[i].text + "'.", 16, 62));
}

// Builds a fixed 20-column result with one row per known type, filtered by data type unless type
// is 0. A filter of 11 also matches the type listed as 93.
void Engine::Request::dataTypeInfo(int type, StatementOutcome& out) {
    struct Info {
        const char* name;
        int dataType;
        int precision;
        const char* prefix;
        const char* params;
        int caseSensitive;
    };
    static const Info types[] = {
        {"bit", -7, 1, nullptr, nullptr, 0},         {"tinyint", -6, 3, nullptr, nullptr, 0},
        {"bigint", -5, 19, nullptr, nullptr, 0},     {"nvarchar", -9, 4000, "N'", "max length", 0},
        {"char", 1, 8000, "'", "length", 0},         {"int", 4, 10, nullptr, nullptr, 0},
        {"smallint", 5, 5, nullptr, nullptr, 0},     {"float", 6, 53, nullptr, nullptr, 0},
        {"varchar", 12, 8000, "'", "max length", 0}, {"datetime", 93, 23, "'", nullptr, 0},
    };
    static const char* names[] = {
        "TYPE_NAME",     "DATA_TYPE",        "PRECISION",       "LITERAL_PREFIX",     "LITERAL_SUFFIX",
        "CREATE_PARAMS", "NULLABLE",         "CASE_SENSITIVE",  "SEARCHABLE",         "UNSIGNED_ATTRIBUTE",
        "MONEY",         "AUTO_INCREMENT",   "LOCAL_TYPE_NAME", "MINIMUM_SCALE",      "MAXIMUM_SCALE",
        "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX",  "INTERVAL_PRECISION", "USERTYPE"};
    static const char* decls[] = {
        "NVARCHAR(128)", "SMALLINT", "INT",      "NVARCHAR(32)", "NVARCHAR(32)", "NVARCHAR(32)",  "SMALLINT",
        "SMALLINT",      "SMALLINT", "SMALLINT", "SMALLINT",     "SMALLINT",     "NVARCHAR(128)", "SMALLINT",
        "SMALLINT",      "SMALLINT", "SMALLINT", "INT",          "SMALLINT",     "SMALLINT"};
    out.hasResultSet = true;
    for (std::size_t c = 0; c < 20; ++c)
        out.columns.push_back(ColumnInfo{names[c], decls[c], true, false});
    const Cell null;
    for (const auto& t : types) {
        if (type != 0 && t.dataType != type && !(type == 11 && t.dataType == 93))
            continue;
        // Types with a literal prefix, datetime aside, are searchable as 3 rather than 2. For them
        // and for datetime, the unsigned and auto-increment columns are NULL.
        const bool text = t.prefix != nullptr && t.dataType != 93;
        std::vector<Cell> row{textCell(t.name),
                              intCell(t.dataType),
                              intCell(t.precision),
                              t.prefix ? textCell(t.prefix) : null,
                              t.prefix ? textCell("'") : null,
                              t.params ? textCell(t.params) : null,
                              intCell(1),
                              intCell(t.caseSensitive),
                              intCell(text ? 3 : 2),
                              text || t.dataType == 93 ? null : intCell(0),
                              intCell(0),
                              text || t.dataType == 93 ? null : intCell(0),
                              textCell(t.name),
                              t.dataType == 93 ? intCell(3) : null,
                              t.dataType == 93 ? intCell(3) : null,
                              intCell(t.dataType == 93 ? 9 : t.dataType),
                              t.dataType == 93 ? intCell(3) : null,
                              text || t.dataType == 93 ? null : intCell(10),
                              null,
                              intCell(0)};
        out.rows.push_back(std::move(row));
    }
    // The count is the number of rows listed: type 4 gives 1 row and type 0 gives all 10.
    out.hasCount = true;
    out.count = static_cast<std::int64_t>(out.rows.size());
}

} // namespace tds_test_server
