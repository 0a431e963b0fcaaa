#include "Engine.h"

#include "TdsText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sqlite3.h>

namespace tds_test_server {
namespace {

// ---- Tokens -------------------------------------------------------------------------------------

enum class T { Word, QuotedId, String, NString, Number, Var, Global, Symbol };

struct Token {
    T kind;
    std::string text; // a quoted identifier or a string without its quotes
};

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool iequals(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isWord(const Token& t, const char* kw) {
    return t.kind == T::Word && iequals(t.text, kw);
}
bool isSym(const Token& t, const char* s) {
    return t.kind == T::Symbol && t.text == s;
}
bool isName(const Token& t) {
    return t.kind == T::Word || t.kind == T::QuotedId;
}

Message error(int number, std::string text, int severity = 16, int state = 1) {
    return Message{number, state, severity, std::move(text)};
}

Message syntaxError(const std::string& near) {
    return error(102, "Incorrect syntax near '" + near + "'.", 15);
}

bool identStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool identPart(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

std::vector<Token> tokenize(const std::string& sql) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    auto quoted = [&](char close, T kind, std::size_t start) {
        std::string value;
        std::size_t k = start;
        while (true) {
            if (k >= n)
                throw SqlError(
                    error(105, "Unclosed quotation mark after the character string '" + value + "'.", 15));
            if (sql[k] == close) {
                if (k + 1 < n && sql[k + 1] == close) {
                    value += close;
                    k += 2;
                    continue;
                }
                break;
            }
            value += sql[k++];
        }
        out.push_back({kind, value});
        i = k + 1;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            if (end == std::string::npos)
                throw SqlError(error(113, "Missing end comment mark '*/'.", 15));
            i = end + 2;
        } else if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
            quoted('\'', T::NString, i + 2);
        } else if (c == '\'') {
            quoted('\'', T::String, i + 1);
        } else if (c == '[') {
            quoted(']', T::QuotedId, i + 1);
        } else if (c == '"') {
            quoted('"', T::QuotedId, i + 1);
        } else if (c == '@') {
            std::size_t k = i + 1;
            const bool global = k < n && sql[k] == '@';
            if (global)
                ++k;
            const std::size_t start = k;
            while (k < n && identPart(static_cast<unsigned char>(sql[k])))
                ++k;
            if (k == start)
                throw SqlError(syntaxError("@"));
            out.push_back({global ? T::Global : T::Var, sql.substr(i, k - i)});
            i = k;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            std::size_t k = i;
            while (k < n && (std::isdigit(static_cast<unsigned char>(sql[k])) || sql[k] == '.'))
                ++k;
            if (k < n && (sql[k] == 'e' || sql[k] == 'E')) {
                std::size_t e = k + 1;
                if (e < n && (sql[e] == '+' || sql[e] == '-'))
                    ++e;
                if (e < n && std::isdigit(static_cast<unsigned char>(sql[e]))) {
                    k = e;
                    while (k < n && std::isdigit(static_cast<unsigned char>(sql[k])))
                        ++k;
                }
            }
            out.push_back({T::Number, sql.substr(i, k - i)});
            i = k;
        } else if (identStart(c)) {
            std::size_t k = i;
            while (k < n && identPart(static_cast<unsigned char>(sql[k])))
                ++k;
            out.push_back({T::Word, sql.substr(i, k - i)});
            i = k;
        } else {
            static const char* pairs[] = {"<>", "!=", "<=", ">=", "!<", "!>", "||"};
            std::string sym(1, static_cast<char>(c));
            for (const char* p : pairs)
                if (sql.compare(i, 2, p) == 0)
                    sym = p;
            out.push_back({T::Symbol, sym});
            i += sym.size();
        }
    }
    return out;
}

using Tokens = std::vector<Token>;

bool startsStatement(const Token& t) {
    static const char* words[] = {"SELECT",  "INSERT", "UPDATE",   "DELETE", "CREATE",   "DROP",  "SET",
                                  "BEGIN",   "COMMIT", "ROLLBACK", "IF",     "USE",      "EXEC",  "EXECUTE",
                                  "DECLARE", "SAVE",   "PRINT",    "ALTER",  "TRUNCATE", "WHILE", "RETURN"};
    if (t.kind != T::Word)
        return false;
    for (const char* w : words)
        if (iequals(t.text, w))
            return true;
    return false;
}

// T-SQL needs no separators between statements: a new one begins at a statement keyword.
std::vector<Tokens> splitStatements(const Tokens& tokens) {
    std::vector<Tokens> out;
    Tokens current;
    int depth = 0;
    auto flush = [&] {
        if (!current.empty())
            out.push_back(std::move(current));
        current.clear();
    };
    for (const auto& t : tokens) {
        if (isSym(t, ";") && depth == 0) {
            flush();
            continue;
        }
        if (depth == 0 && !current.empty() && startsStatement(t)) {
            const Token& first = current.front();
            const Token& prev = current.back();
            bool split = true;
            if (isWord(t, "SELECT") &&
                (isWord(first, "INSERT") || isWord(prev, "UNION") || isWord(prev, "ALL") ||
                 isWord(prev, "EXCEPT") || isWord(prev, "INTERSECT")))
                split = false;
            if (isWord(t, "SET") && isWord(first, "UPDATE"))
                split = false;
            if (isWord(first, "BEGIN") && current.size() == 1)
                split = false;
            if (split)
                flush();
        }
        if (isSym(t, "("))
            ++depth;
        if (isSym(t, ")") && depth > 0)
            --depth;
        current.push_back(t);
    }
    flush();
    return out;
}

std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string tokenText(const Token& t) {
    switch (t.kind) {
    case T::QuotedId:
        return "[" + t.text + "]";
    case T::String:
        return "'" + t.text + "'";
    case T::NString:
        return "N'" + t.text + "'";
    default:
        return t.text;
    }
}

// Skips "master.dbo.", "master..", "dbo." and the like in front of an object name.
std::size_t skipQualifier(const Tokens& t, std::size_t i) {
    auto nameIs = [&](std::size_t k, const char* n) {
        return k < t.size() && isName(t[k]) && iequals(t[k].text, n);
    };
    auto dot = [&](std::size_t k) { return k < t.size() && isSym(t[k], "."); };
    if (nameIs(i, "master") && dot(i + 1)) {
        if (dot(i + 2))
            return i + 3;
        if (nameIs(i + 2, "dbo") && dot(i + 3))
            return i + 4;
    }
    if (nameIs(i, "dbo") && dot(i + 1))
        return i + 2;
    return i;
}

// ---- SQLite helpers -----------------------------------------------------------------------------

void cp936Length(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::codePageLength(std::string_view(p, n), 936)));
}

void utf16Length(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::utf16Units(std::string_view(p, n))));
}

// Chinese_PRC_CI_AS compares without regard to case and ignores trailing blanks.
int compareCaseInsensitive(void*, int n1, const void* v1, int n2, const void* v2) {
    const auto* a = static_cast<const unsigned char*>(v1);
    const auto* b = static_cast<const unsigned char*>(v2);
    while (n1 > 0 && a[n1 - 1] == ' ')
        --n1;
    while (n2 > 0 && b[n2 - 1] == ' ')
        --n2;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        const int x = std::tolower(a[i]);
        const int y = std::tolower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

std::string betweenQuotes(const std::string& s, std::size_t from = 0) {
    const auto a = s.find_first_of("'\"", from);
    if (a == std::string::npos)
        return {};
    const auto b = s.find(s[a], a + 1);
    return b == std::string::npos ? s.substr(a + 1) : s.substr(a + 1, b - a - 1);
}

Message fromSqlite(const std::string& msg) {
    auto after = [&](const char* prefix) -> std::optional<std::string> {
        const auto p = msg.find(prefix);
        if (p == std::string::npos)
            return std::nullopt;
        return msg.substr(p + std::strlen(prefix));
    };
    if (auto name = after("no such table: ")) {
        auto n = *name;
        if (n.rfind("main.", 0) == 0)
            n = n.substr(5);
        return error(208, "Invalid object name '" + n + "'.");
    }
    if (auto name = after("no such column: "))
        return error(207, "Invalid column name '" + *name + "'.");
    if (auto name = after("no such function: "))
        return error(195, "'" + *name + "' is not a recognized built-in function name.", 15, 10);
    if (msg.find("syntax error") != std::string::npos)
        return syntaxError(betweenQuotes(msg));
    if (msg.find("incomplete input") != std::string::npos)
        return error(102, "Incorrect syntax near the end of the statement.", 15);
    if (auto rest = after("table ")) {
        const auto p = rest->find(" already exists");
        if (p != std::string::npos) {
            std::string name = rest->substr(0, p);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            return error(2714, "There is already an object named '" + name + "' in the database.");
        }
    }
    if (auto name = after("CHECK constraint failed: ")) {
        if (name->rfind("tds_len_", 0) == 0)
            return error(8152, "String or binary data would be truncated.", 16, 14);
        if (name->rfind("tds_int_", 0) == 0)
            return error(245, "Conversion failed when converting the value to data type int.", 16, 1);
        return error(547, "The statement conflicted with a CHECK constraint.", 16, 0);
    }
    if (auto name = after("NOT NULL constraint failed: ")) {
        const auto dot = name->find('.');
        const std::string table = dot == std::string::npos ? *name : name->substr(0, dot);
        const std::string column = dot == std::string::npos ? *name : name->substr(dot + 1);
        return error(515,
                     "Cannot insert the value NULL into column '" + column + "', table 'master.dbo." + table +
                         "'; column does not allow nulls. INSERT fails.",
                     16, 2);
    }
    if (msg.find("UNIQUE constraint failed") != std::string::npos)
        return error(2627, "Violation of PRIMARY KEY or UNIQUE constraint. Cannot insert duplicate key.", 14);
    if (msg.find("values for") != std::string::npos || msg.find("values were supplied") != std::string::npos)
        return error(109,
                     "There are more columns in the INSERT statement than values specified in the VALUES "
                     "clause. The number of values in the VALUES clause must match the number of columns "
                     "specified in the INSERT statement.",
                     15);
    return error(50000, "SQLite: " + msg);
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail) != SQLITE_OK) {
            const std::string msg = sqlite3_errmsg(db);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw SqlError(fromSqlite(msg));
        }
        while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail)))
            ++tail;
        if (tail && *tail) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw SqlError(syntaxError(std::string(tail).substr(0, 20)));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw SqlError(fromSqlite(msg));
    }
}

std::vector<ColumnInfo> columnsOf(sqlite3* db, sqlite3_stmt* stmt) {
    std::vector<ColumnInfo> cols;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
        ColumnInfo info;
        const char* name = sqlite3_column_name(stmt, c);
        info.name = name ? name : "";
        // SQL Server leaves an expression without an alias unnamed.
        if (!sqlite3_column_origin_name(stmt, c)) {
            bool plain = !info.name.empty() && !std::isdigit(static_cast<unsigned char>(info.name[0]));
            for (char ch : info.name)
                plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
                                  static_cast<unsigned char>(ch) >= 0x80);
            if (!plain)
                info.name.clear();
        }
        if (const char* decl = sqlite3_column_decltype(stmt, c))
            info.declaredType = upper(decl);
        const char* schema = sqlite3_column_database_name(stmt, c);
        const char* table = sqlite3_column_table_name(stmt, c);
        const char* origin = sqlite3_column_origin_name(stmt, c);
        if (schema && table && origin) {
            int notNull = 0, primaryKey = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(db, schema, table, origin, nullptr, nullptr, &notNull,
                                              &primaryKey, &autoinc) == SQLITE_OK) {
                info.nullable = !notNull;
                info.identity = autoinc != 0;
            }
        }
        cols.push_back(std::move(info));
    }
    return cols;
}

Cell cellOf(sqlite3_stmt* stmt, int c) {
    Cell cell;
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
        cell.kind = Cell::Int;
        cell.i = sqlite3_column_int64(stmt, c);
        break;
    case SQLITE_FLOAT:
        cell.kind = Cell::Real;
        cell.d = sqlite3_column_double(stmt, c);
        break;
    case SQLITE_TEXT:
        cell.kind = Cell::Text;
        cell.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                      static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        break;
    case SQLITE_BLOB:
        cell.kind = Cell::Blob;
        if (const void* p = sqlite3_column_blob(stmt, c))
            cell.s.assign(static_cast<const char*>(p),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        break;
    default:
        break;
    }
    return cell;
}

Cell textCell(std::string s) {
    Cell c;
    c.kind = Cell::Text;
    c.s = std::move(s);
    return c;
}

Cell intCell(std::int64_t v) {
    Cell c;
    c.kind = Cell::Int;
    c.i = v;
    return c;
}

const char* kVersion = "Microsoft SQL Server 2008 R2 (TDS test server) - 10.50.1600.1 (X64)";

} // namespace

// ---- One request --------------------------------------------------------------------------------

struct Engine::Request {
    Engine& engine;
    Session& session;
    const std::vector<Param>& params;
    std::vector<StatementOutcome> outcomes;

    sqlite3* db() const { return engine.db_; }

    const Param* findParam(const std::string& name) const {
        for (const auto& p : params)
            if (iequals(p.name, name.c_str()))
                return &p;
        return nullptr;
    }

    // ---- Transactions

    void begin(StatementOutcome& out) {
        if (session.trancount == 0) {
            exec(db(), "BEGIN");
            session.transactionId = engine.nextTransactionId_++;
            out.transactionEvents.push_back(TransactionEvent::Begin);
        }
        ++session.trancount;
    }

    void commit(StatementOutcome& out) {
        if (session.trancount == 0)
            throw SqlError(
                error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        if (--session.trancount == 0) {
            exec(db(), "COMMIT");
            out.transactionEvents.push_back(TransactionEvent::Commit);
        }
    }

    void rollback(StatementOutcome& out) {
        if (session.trancount == 0)
            throw SqlError(
                error(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        exec(db(), "ROLLBACK");
        session.trancount = 0;
        out.transactionEvents.push_back(TransactionEvent::Rollback);
    }

    void implicitBegin(StatementOutcome& out) {
        if (session.implicitTransactions && session.trancount == 0)
            begin(out);
    }

    // ---- Batch

    void run(const std::string& tsql) {
        const auto statements = splitStatements(tokenize(tsql));
        for (std::size_t k = 0; k < statements.size(); ++k) {
            const Tokens& s = statements[k];
            if (isWord(s[0], "IF")) {
                const bool condition = evaluateCondition(s);
                if (k + 1 >= statements.size())
                    throw SqlError(syntaxError(s.back().text));
                ++k;
                if (!condition)
                    continue;
            }
            runOne(statements[k]);
        }
    }

    bool evaluateCondition(const Tokens& s) {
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

    void runOne(const Tokens& s) {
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

    void dispatch(const Tokens& s, StatementOutcome& out) {
        const Token& first = s[0];
        if (isWord(first, "SET"))
            return runSet(s);
        if (isWord(first, "BEGIN")) {
            if (s.size() >= 2 && (isWord(s[1], "TRAN") || isWord(s[1], "TRANSACTION")) && s.size() <= 3)
                return begin(out);
            throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "BEGIN"));
        }
        if (isWord(first, "COMMIT") || isWord(first, "ROLLBACK")) {
            if (s.size() > 3 || (s.size() >= 2 && !isWord(s[1], "TRAN") && !isWord(s[1], "TRANSACTION") &&
                                 !isWord(s[1], "WORK")))
                throw SqlError(syntaxError(tokenText(s[1])));
            return isWord(first, "COMMIT") ? commit(out) : rollback(out);
        }
        if (isWord(first, "USE")) {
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
        if (isWord(first, "DELETE")) {
            const auto output =
                std::find_if(s.begin(), s.end(), [](const Token& t) { return isWord(t, "OUTPUT"); });
            if (output != s.end())
                return runDeleteOutput(s, static_cast<std::size_t>(output - s.begin()), out);
        }
        if (isWord(first, "SELECT") || isWord(first, "INSERT") || isWord(first, "UPDATE") ||
            isWord(first, "DELETE") || (isWord(first, "DROP") && s.size() > 1 && isWord(s[1], "TABLE")))
            return runSqlite(s, out);
        if (first.kind == T::Word && s.size() >= 1 && outcomes.empty() && first.text.rfind("sp_", 0) == 0)
            return runProcedure(s, 0, out);
        throw SqlError(syntaxError(tokenText(first)));
    }

    // ---- SET

    void runSet(const Tokens& s) {
        if (s.size() < 3)
            throw SqlError(syntaxError(s.size() > 1 ? tokenText(s[1]) : "SET"));
        const std::string option = upper(s[1].text);
        if (option == "TRANSACTION" || option == "LANGUAGE" || option == "DATEFORMAT" ||
            option == "DATEFIRST" || option == "TEXTSIZE" || option == "LOCK_TIMEOUT" ||
            option == "DEADLOCK_PRIORITY" || option == "ROWCOUNT")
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
        for (std::size_t k = 1; k + 1 < s.size(); ++k) {
            if (isSym(s[k], ","))
                continue;
            const std::string name = upper(s[k].text);
            bool found = false;
            for (const char* kn : known)
                found = found || name == kn;
            if (!found || s[k].kind != T::Word)
                throw SqlError(error(195, "'" + s[k].text + "' is not a recognized SET option.", 15, 1));
            if ((name == "FMTONLY" || name == "NOEXEC") && on)
                throw SqlError(error(50000, "SET " + name + " ON is not supported by this test server."));
            if (name == "NOCOUNT")
                session.nocount = on;
            if (name == "IMPLICIT_TRANSACTIONS")
                session.implicitTransactions = on;
        }
    }

    // ---- Statements that SQLite runs

    std::string globalValue(const std::string& name) {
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
            return "-1";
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

    std::string translate(const Tokens& s) {
        std::string out;
        std::string limit;
        auto add = [&](const std::string& piece) {
            if (!out.empty())
                out += ' ';
            out += piece;
        };
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t j = skipQualifier(s, i);
            if (j != i) {
                i = j - 1;
                continue;
            }
            const Token& t = s[i];
            switch (t.kind) {
            case T::QuotedId:
                add(quoteIdent(t.text));
                break;
            case T::String:
            case T::NString:
                add(text::sqlStringLiteral(t.text));
                break;
            case T::Global:
                add(globalValue(t.text));
                break;
            case T::Var:
                if (!findParam(t.text))
                    throw SqlError(error(137, "Must declare the scalar variable \"" + t.text + "\".", 15, 2));
                add(t.text);
                break;
            case T::Word: {
                const std::string w = upper(t.text);
                const bool call = i + 1 < s.size() && isSym(s[i + 1], "(");
                const bool emptyCall = call && i + 2 < s.size() && isSym(s[i + 2], ")");
                if (w == "TOP" && i + 1 < s.size() && limit.empty()) {
                    if (s[i + 1].kind == T::Number) {
                        limit = s[i + 1].text;
                        ++i;
                        break;
                    }
                    if (isSym(s[i + 1], "(") && i + 3 < s.size() && s[i + 2].kind == T::Number &&
                        isSym(s[i + 3], ")")) {
                        limit = s[i + 2].text;
                        i += 3;
                        break;
                    }
                }
                if (call && w == "ISNULL")
                    add("IFNULL");
                else if (call && w == "LEN")
                    add("LENGTH");
                else if (emptyCall && (w == "GETDATE" || w == "SYSDATETIME")) {
                    add("datetime('now','localtime')");
                    i += 2;
                } else if (emptyCall && w == "SCOPE_IDENTITY") {
                    add(session.hasIdentity ? std::to_string(session.lastIdentity) : "NULL");
                    i += 2;
                } else if (emptyCall && w == "DB_NAME") {
                    add("'master'");
                    i += 2;
                } else if (emptyCall && (w == "SUSER_SNAME" || w == "SUSER_NAME" || w == "USER_NAME")) {
                    add(text::sqlStringLiteral(w == "USER_NAME" ? "dbo" : session.user));
                    i += 2;
                } else
                    add(t.text);
                break;
            }
            default:
                add(t.text);
                break;
            }
        }
        if (!limit.empty())
            out += " LIMIT " + limit;
        return out;
    }

    void bindParams(sqlite3_stmt* stmt) {
        const int n = sqlite3_bind_parameter_count(stmt);
        for (int k = 1; k <= n; ++k) {
            const char* name = sqlite3_bind_parameter_name(stmt, k);
            const Param* p = name ? findParam(name) : nullptr;
            if (!p)
                throw SqlError(error(
                    137, std::string("Must declare the scalar variable \"") + (name ? name : "?") + "\".", 15,
                    2));
            bindCell(stmt, k, p->value);
        }
    }

    static void bindCell(sqlite3_stmt* stmt, int k, const Cell& v) {
        switch (v.kind) {
        case Cell::Null:
            sqlite3_bind_null(stmt, k);
            break;
        case Cell::Int:
            sqlite3_bind_int64(stmt, k, v.i);
            break;
        case Cell::Real:
            sqlite3_bind_double(stmt, k, v.d);
            break;
        case Cell::Text:
            sqlite3_bind_text(stmt, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
        case Cell::Blob:
            sqlite3_bind_blob(stmt, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
        }
    }

    bool changesData(const Tokens& s) const {
        if (isWord(s[0], "SELECT"))
            return std::any_of(s.begin(), s.end(), [](const Token& t) { return isWord(t, "FROM"); });
        return true;
    }

    void checkIdentityInsert(const Tokens& s) {
        // INSERT [INTO] table (columns...): SQL Server refuses a value for the identity column.
        std::size_t i = 1;
        if (i < s.size() && isWord(s[i], "INTO"))
            ++i;
        i = skipQualifier(s, i);
        if (i >= s.size() || !isName(s[i]))
            return;
        const std::string table = s[i].text;
        if (i + 1 >= s.size() || !isSym(s[i + 1], "("))
            return;
        for (std::size_t k = i + 2; k < s.size() && !isSym(s[k], ")"); ++k) {
            if (!isName(s[k]))
                continue;
            int autoinc = 0;
            if (sqlite3_table_column_metadata(db(), "main", table.c_str(), s[k].text.c_str(), nullptr,
                                              nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK &&
                autoinc)
                throw SqlError(error(544,
                                     "Cannot insert explicit value for identity column in table '" + table +
                                         "' when IDENTITY_INSERT is set to OFF.",
                                     16, 1));
        }
    }

    void runSqlite(const Tokens& s, StatementOutcome& out) {
        const std::string sql = translate(s);
        if (isWord(s[0], "INSERT"))
            checkIdentityInsert(s);
        if (changesData(s))
            implicitBegin(out);
        exec(db(), "SAVEPOINT tds_statement");
        try {
            Statement stmt(db(), sql);
            bindParams(stmt.get());
            const bool isQuery = sqlite3_column_count(stmt.get()) > 0;
            if (isQuery) {
                out.hasResultSet = true;
                out.columns = columnsOf(db(), stmt.get());
            }
            int rc;
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                std::vector<Cell> row;
                for (int c = 0; c < static_cast<int>(out.columns.size()); ++c)
                    row.push_back(cellOf(stmt.get(), c));
                out.rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                throw SqlError(fromSqlite(sqlite3_errmsg(db())));
            out.hasCount = isQuery || !isWord(s[0], "DROP");
            out.count = isQuery ? static_cast<std::int64_t>(out.rows.size()) : sqlite3_changes(db());
            if (isWord(s[0], "INSERT") && out.count > 0) {
                session.lastIdentity = sqlite3_last_insert_rowid(db());
                session.hasIdentity = true;
            }
            exec(db(), "RELEASE tds_statement");
        } catch (const SqlError& e) {
            // A failed statement leaves no trace, as on SQL Server.
            sqlite3_exec(db(), "ROLLBACK TO tds_statement; RELEASE tds_statement", nullptr, nullptr, nullptr);
            out.hasResultSet = false;
            out.rows.clear();
            out.error = true;
            out.messages.push_back(e.message);
            session.lastError = e.message.number;
        }
    }

    // ---- DELETE ... OUTPUT deleted.a, deleted.b INTO t (x, y) WHERE ...

    // The deleted rows go into the target table within the same statement: both happen, or neither.
    void runDeleteOutput(const Tokens& s, std::size_t output, StatementOutcome& out) {
        if (!engine.outputClause)
            throw SqlError(syntaxError("OUTPUT"));
        std::size_t i = output + 1;
        std::vector<std::string> columns;
        for (;;) {
            if (i + 2 >= s.size() || !isWord(s[i], "DELETED") || !isSym(s[i + 1], ".") || !isName(s[i + 2]))
                throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : "OUTPUT"));
            columns.push_back(s[i + 2].text);
            i += 3;
            if (i < s.size() && isSym(s[i], ",")) {
                ++i;
                continue;
            }
            break;
        }
        if (i >= s.size() || !isWord(s[i], "INTO"))
            throw SqlError(
                error(50000, "Only OUTPUT deleted.... INTO ... is supported by this test server."));
        i = skipQualifier(s, i + 1);
        if (i >= s.size() || !isName(s[i]))
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : "INTO"));
        const std::string target = s[i++].text;
        std::vector<std::string> targetColumns;
        if (i < s.size() && isSym(s[i], "(")) {
            for (++i; i < s.size() && !isSym(s[i], ")"); ++i)
                if (isName(s[i]))
                    targetColumns.push_back(s[i].text);
                else if (!isSym(s[i], ","))
                    throw SqlError(syntaxError(tokenText(s[i])));
            if (i >= s.size())
                throw SqlError(syntaxError(s.back().text));
            ++i;
        }
        if (!targetColumns.empty() && targetColumns.size() != columns.size())
            throw SqlError(
                error(121,
                      "The select list for the INSERT statement contains more items than the insert "
                      "list. The number of SELECT values must match the number of INSERT columns.",
                      15, 1));

        auto joined = [](const std::vector<std::string>& names) {
            std::string list;
            for (const auto& n : names)
                list += (list.empty() ? "" : ", ") + quoteIdent(n);
            return list;
        };
        Tokens withoutOutput(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(output));
        withoutOutput.insert(withoutOutput.end(), s.begin() + static_cast<std::ptrdiff_t>(i), s.end());
        const std::string deleteSql = translate(withoutOutput) + " RETURNING " + joined(columns);
        std::string insertSql = "INSERT INTO " + quoteIdent(target);
        if (!targetColumns.empty())
            insertSql += " (" + joined(targetColumns) + ")";
        insertSql += " VALUES (";
        for (std::size_t k = 0; k < columns.size(); ++k)
            insertSql += k ? ", ?" : "?";
        insertSql += ")";

        implicitBegin(out);
        exec(db(), "SAVEPOINT tds_statement");
        try {
            std::vector<std::vector<Cell>> deleted;
            {
                Statement stmt(db(), deleteSql);
                bindParams(stmt.get());
                int rc;
                while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                    std::vector<Cell> row;
                    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
                        row.push_back(cellOf(stmt.get(), c));
                    deleted.push_back(std::move(row));
                }
                if (rc != SQLITE_DONE)
                    throw SqlError(fromSqlite(sqlite3_errmsg(db())));
            }
            Statement insert(db(), insertSql);
            for (const auto& row : deleted) {
                for (std::size_t c = 0; c < row.size(); ++c)
                    bindCell(insert.get(), static_cast<int>(c + 1), row[c]);
                if (sqlite3_step(insert.get()) != SQLITE_DONE)
                    throw SqlError(fromSqlite(sqlite3_errmsg(db())));
                sqlite3_reset(insert.get());
            }
            out.hasCount = true;
            out.count = static_cast<std::int64_t>(deleted.size());
            exec(db(), "RELEASE tds_statement");
        } catch (const SqlError& e) {
            sqlite3_exec(db(), "ROLLBACK TO tds_statement; RELEASE tds_statement", nullptr, nullptr, nullptr);
            out.error = true;
            out.messages.push_back(e.message);
            session.lastError = e.message.number;
        }
    }

    // ---- CREATE TABLE

    void runCreateTable(const Tokens& s, StatementOutcome& out) {
        if (engine.refuseCreateTable && session.fromClient)
            throw SqlError(error(262, "CREATE TABLE permission denied in database 'master'.", 14, 1));
        std::size_t i = skipQualifier(s, 2);
        if (i >= s.size() || !isName(s[i]))
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : "TABLE"));
        const std::string table = s[i++].text;
        if (table.empty() || table[0] == '#')
            throw SqlError(error(50000, "Temporary tables are not supported by this test server."));
        if (i >= s.size() || !isSym(s[i], "("))
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : table));
        ++i;
        std::vector<std::string> defs;
        bool hasIdentity = false;
        bool hasPrimaryKey = false;
        int columnNumber = 0;
        while (true) {
            if (i >= s.size())
                throw SqlError(syntaxError(s.back().text));
            if (isWord(s[i], "CONSTRAINT") || isWord(s[i], "PRIMARY") || isWord(s[i], "UNIQUE")) {
                defs.push_back(tableConstraint(s, i, hasPrimaryKey));
            } else {
                ++columnNumber;
                defs.push_back(columnDefinition(s, i, columnNumber, hasIdentity, hasPrimaryKey));
            }
            if (i < s.size() && isSym(s[i], ",")) {
                ++i;
                continue;
            }
            if (i < s.size() && isSym(s[i], ")")) {
                ++i;
                break;
            }
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : s.back().text));
        }
        if (hasIdentity && hasPrimaryKey)
            throw SqlError(error(50000,
                                 "An identity column beside a primary key is not supported by this test "
                                 "server."));
        // Filegroup clauses place storage only.
        while (i < s.size()) {
            if ((isWord(s[i], "ON") || isWord(s[i], "TEXTIMAGE_ON")) && i + 1 < s.size() &&
                isName(s[i + 1])) {
                i += 2;
                continue;
            }
            throw SqlError(syntaxError(tokenText(s[i])));
        }
        std::string sql = "CREATE TABLE " + quoteIdent(table) + " (";
        for (std::size_t k = 0; k < defs.size(); ++k)
            sql += (k ? ", " : "") + defs[k];
        sql += ")";
        implicitBegin(out);
        exec(db(), "SAVEPOINT tds_statement");
        try {
            exec(db(), sql.c_str());
            exec(db(), "RELEASE tds_statement");
        } catch (...) {
            sqlite3_exec(db(), "ROLLBACK TO tds_statement; RELEASE tds_statement", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::string nameList(const Tokens& s, std::size_t& i) {
        if (i >= s.size() || !isSym(s[i], "("))
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : s.back().text));
        std::string out = "(";
        ++i;
        bool first = true;
        while (i < s.size() && !isSym(s[i], ")")) {
            if (isSym(s[i], ",") || isWord(s[i], "ASC") || isWord(s[i], "DESC")) {
                ++i;
                continue;
            }
            if (!isName(s[i]))
                throw SqlError(syntaxError(tokenText(s[i])));
            out += (first ? "" : ", ") + quoteIdent(s[i].text);
            first = false;
            ++i;
        }
        if (i >= s.size())
            throw SqlError(syntaxError(s.back().text));
        ++i;
        return out + ")";
    }

    std::string tableConstraint(const Tokens& s, std::size_t& i, bool& hasPrimaryKey) {
        std::string out;
        if (isWord(s[i], "CONSTRAINT")) {
            if (i + 1 >= s.size() || !isName(s[i + 1]))
                throw SqlError(syntaxError("CONSTRAINT"));
            out = "CONSTRAINT " + quoteIdent(s[i + 1].text) + " ";
            i += 2;
        }
        if (i + 1 < s.size() && isWord(s[i], "PRIMARY") && isWord(s[i + 1], "KEY")) {
            out += "PRIMARY KEY ";
            hasPrimaryKey = true;
            i += 2;
        } else if (i < s.size() && isWord(s[i], "UNIQUE")) {
            out += "UNIQUE ";
            ++i;
        } else {
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : "CONSTRAINT"));
        }
        if (i < s.size() && (isWord(s[i], "CLUSTERED") || isWord(s[i], "NONCLUSTERED")))
            ++i;
        return out + nameList(s, i);
    }

    std::string columnDefinition(const Tokens& s, std::size_t& i, int number, bool& hasIdentity,
                                 bool& hasPrimaryKey) {
        if (!isName(s[i]))
            throw SqlError(syntaxError(tokenText(s[i])));
        const std::string column = s[i++].text;
        if (i >= s.size() || !isName(s[i]))
            throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : column));
        const std::string type = upper(s[i++].text);
        std::string size;
        if (i < s.size() && isSym(s[i], "(")) {
            std::size_t k = i + 1;
            while (k < s.size() && !isSym(s[k], ")")) {
                if (s[k].kind != T::Number && !isSym(s[k], ",") && !isWord(s[k], "MAX"))
                    throw SqlError(syntaxError(tokenText(s[k])));
                size += upper(s[k].text);
                ++k;
            }
            if (k >= s.size())
                throw SqlError(syntaxError(s.back().text));
            i = k + 1;
        }
        std::string decl;
        std::string check;
        const std::string q = quoteIdent(column);
        bool textual = false;
        // SQLite takes no MAX in a type name; -1 stands for it, as ODBC gives the size of a MAX type.
        const std::string declaredSize = size.empty() ? "1" : size == "MAX" ? "-1" : size;
        auto lengthCheck = [&](const char* function, long limit) {
            if (size == "MAX")
                return;
            const long n = size.empty() ? 1 : std::strtol(size.c_str(), nullptr, 10);
            if (n < 1 || n > limit)
                throw SqlError(error(131,
                                     "The size (" + size + ") given to the column '" + column +
                                         "' exceeds the maximum allowed for any data type (" +
                                         std::to_string(limit) + ").",
                                     15, 2));
            check = "CONSTRAINT " + quoteIdent("tds_len_" + column) + " CHECK (" + function + "(" + q +
                    ") <= " + std::to_string(n) + ")";
        };
        if (type == "VARCHAR" || type == "CHAR") {
            if (type == "CHAR" && size == "MAX")
                throw SqlError(syntaxError("MAX"));
            decl = type + "(" + declaredSize + ")";
            lengthCheck("tds_cp936_length", 8000);
            textual = true;
        } else if (type == "NVARCHAR" || type == "NCHAR") {
            if (type == "NCHAR" && size == "MAX")
                throw SqlError(syntaxError("MAX"));
            decl = type + "(" + declaredSize + ")";
            lengthCheck("tds_utf16_length", 4000);
            textual = true;
        } else if (type == "TEXT" || type == "NTEXT") {
            decl = type;
            textual = true;
        } else if (type == "INT" || type == "INTEGER" || type == "BIGINT" || type == "SMALLINT" ||
                   type == "TINYINT" || type == "BIT") {
            decl = type == "INTEGER" ? "INT" : type;
            check = "CONSTRAINT " + quoteIdent("tds_int_" + column) + " CHECK (typeof(" + q +
                    ") IN ('integer', 'null'))";
        } else if (type == "FLOAT" || type == "REAL" || type == "DATETIME" || type == "SMALLDATETIME" ||
                   type == "DATE" || type == "MONEY" || type == "DECIMAL" || type == "NUMERIC") {
            decl = type + (size.empty() ? "" : "(" + size + ")");
        } else {
            throw SqlError(error(2715,
                                 "Column, parameter, or variable #" + std::to_string(number) +
                                     ": Cannot find data type " + s[i - 1].text + ".",
                                 16, 6));
        }
        std::string attributes;
        bool identity = false;
        while (i < s.size() && !isSym(s[i], ",") && !isSym(s[i], ")")) {
            if (isWord(s[i], "IDENTITY")) {
                ++i;
                if (i < s.size() && isSym(s[i], "(")) {
                    if (i + 4 >= s.size() || s[i + 1].text != "1" || !isSym(s[i + 2], ",") ||
                        s[i + 3].text != "1" || !isSym(s[i + 4], ")"))
                        throw SqlError(
                            error(50000, "Only IDENTITY (1, 1) is supported by this test server."));
                    i += 5;
                }
                if (decl != "INT" && decl != "BIGINT")
                    throw SqlError(
                        error(2749,
                              "Identity column '" + column +
                                  "' must be of data type int, bigint, smallint, tinyint, or decimal "
                                  "or numeric with a scale of 0, unique, and constrained to be "
                                  "nonnullable.",
                              16, 2));
                if (hasIdentity)
                    throw SqlError(error(2744,
                                         "Multiple identity columns specified for table. Only one identity "
                                         "column per table is allowed.",
                                         16, 2));
                identity = hasIdentity = true;
            } else if (isWord(s[i], "NOT") && i + 1 < s.size() && isWord(s[i + 1], "NULL")) {
                attributes += " NOT NULL";
                i += 2;
            } else if (isWord(s[i], "NULL")) {
                ++i;
            } else if (isWord(s[i], "PRIMARY") && i + 1 < s.size() && isWord(s[i + 1], "KEY")) {
                attributes += " PRIMARY KEY";
                hasPrimaryKey = true;
                i += 2;
            } else if (isWord(s[i], "UNIQUE")) {
                attributes += " UNIQUE";
                ++i;
            } else if (isWord(s[i], "CLUSTERED") || isWord(s[i], "NONCLUSTERED")) {
                ++i;
            } else if (isWord(s[i], "CONSTRAINT") && i + 1 < s.size() && isName(s[i + 1])) {
                i += 2;
            } else if (isWord(s[i], "COLLATE") && i + 1 < s.size() && isName(s[i + 1])) {
                i += 2;
            } else if (isWord(s[i], "DEFAULT") && i + 1 < s.size()) {
                std::size_t k = i + 1;
                int depth = 0;
                std::string expr;
                while (k < s.size()) {
                    if (isSym(s[k], "("))
                        ++depth;
                    else if (isSym(s[k], ")")) {
                        if (depth == 0)
                            break;
                        --depth;
                    } else if (depth == 0 && (isSym(s[k], ",") || k > i + 1))
                        break;
                    expr += " " + (s[k].kind == T::String || s[k].kind == T::NString
                                       ? text::sqlStringLiteral(s[k].text)
                                       : s[k].text);
                    ++k;
                }
                attributes += " DEFAULT (" + expr + ")";
                i = k;
            } else {
                throw SqlError(syntaxError(tokenText(s[i])));
            }
        }
        if (identity)
            return q + " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
        return q + " " + decl + (textual ? " COLLATE TDS_CI" : "") + attributes +
               (check.empty() ? "" : " " + check);
    }

    // ---- Procedures in a batch

    void runProcedure(const Tokens& s, std::size_t i, StatementOutcome& out) {
        i = skipQualifier(s, i);
        if (i >= s.size() || !isName(s[i]))
            throw SqlError(syntaxError(s.back().text));
        const std::string name = upper(s[i].text);
        if (name.rfind("SP_DATATYPE_INFO", 0) == 0) {
            int type = 0;
            if (i + 1 < s.size()) {
                std::size_t k = i + 1;
                bool negative = false;
                if (isSym(s[k], "-") && k + 1 < s.size()) {
                    negative = true;
                    ++k;
                }
                if (s[k].kind == T::Number)
                    type =
                        (negative ? -1 : 1) * static_cast<int>(std::strtol(s[k].text.c_str(), nullptr, 10));
            }
            return dataTypeInfo(type, out);
        }
        throw SqlError(error(2812, "Could not find stored procedure '" + s[i].text + "'.", 16, 62));
    }

    void dataTypeInfo(int type, StatementOutcome& out) {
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
        static const char* names[] = {"TYPE_NAME",
                                      "DATA_TYPE",
                                      "PRECISION",
                                      "LITERAL_PREFIX",
                                      "LITERAL_SUFFIX",
                                      "CREATE_PARAMS",
                                      "NULLABLE",
                                      "CASE_SENSITIVE",
                                      "SEARCHABLE",
                                      "UNSIGNED_ATTRIBUTE",
                                      "MONEY",
                                      "AUTO_INCREMENT",
                                      "LOCAL_TYPE_NAME",
                                      "MINIMUM_SCALE",
                                      "MAXIMUM_SCALE",
                                      "SQL_DATA_TYPE",
                                      "SQL_DATETIME_SUB",
                                      "NUM_PREC_RADIX",
                                      "INTERVAL_PRECISION",
                                      "USERTYPE"};
        static const char* decls[] = {"NVARCHAR(128)", "SMALLINT",     "INT",      "NVARCHAR(32)",
                                      "NVARCHAR(32)",  "NVARCHAR(32)", "SMALLINT", "SMALLINT",
                                      "SMALLINT",      "SMALLINT",     "SMALLINT", "SMALLINT",
                                      "NVARCHAR(128)", "SMALLINT",     "SMALLINT", "SMALLINT",
                                      "SMALLINT",      "INT",          "SMALLINT", "SMALLINT"};
        out.hasResultSet = true;
        for (std::size_t c = 0; c < 20; ++c)
            out.columns.push_back(ColumnInfo{names[c], decls[c], true, false});
        const Cell null;
        for (const auto& t : types) {
            if (type != 0 && t.dataType != type && !(type == 11 && t.dataType == 93))
                continue;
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
        out.hasCount = true;
        out.count = static_cast<std::int64_t>(out.rows.size());
    }
};

// ---- Engine -------------------------------------------------------------------------------------

Engine::Engine(const std::string& databasePath) {
    openDatabase(databasePath);
}

Engine::~Engine() {
    sqlite3_close(db_);
}

void Engine::openDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open the SQLite database '" + path + "': " + msg);
    }
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(db_, "tds_cp936_length", 1, flags, nullptr, cp936Length, nullptr, nullptr);
    sqlite3_create_function(db_, "tds_utf16_length", 1, flags, nullptr, utf16Length, nullptr, nullptr);
    sqlite3_create_collation(db_, "TDS_CI", SQLITE_UTF8, nullptr, compareCaseInsensitive);
    // sysobjects lists user tables by name, compared without regard to case as SQL Server does.
    exec(db_, "CREATE TEMP VIEW sysobjects AS SELECT name COLLATE NOCASE AS name, rowid AS id, "
              "'U' AS xtype, 'U' AS type, 1 AS uid, 0 AS parent_obj, "
              "'2000-01-01 00:00:00.000' AS crdate FROM main.sqlite_master "
              "WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
}

std::unique_lock<std::mutex> Engine::acquire(Session& session, bool& timedOut) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The test back door reads and writes through whatever transaction a client holds open.
    timedOut = session.fromClient && !released_.wait_for(lock, lockTimeout, [&] {
        return owner_ == nullptr || owner_ == &session;
    });
    return lock;
}

void Engine::release(Session& session, std::unique_lock<std::mutex>& lock) {
    if (!session.fromClient) {
        lock.unlock();
        return;
    }
    if (session.trancount > 0)
        owner_ = &session;
    else if (owner_ == &session)
        owner_ = nullptr;
    lock.unlock();
    released_.notify_all();
}

namespace {
StatementOutcome lockTimeoutOutcome() {
    StatementOutcome out;
    out.error = true;
    out.messages.push_back(error(1222, "Lock request time out period exceeded.", 16, 51));
    return out;
}
} // namespace

std::vector<StatementOutcome> Engine::execute(Session& session, const std::string& tsql,
                                              const std::vector<Param>& params) {
    bool timedOut = false;
    auto lock = acquire(session, timedOut);
    if (timedOut)
        return {lockTimeoutOutcome()};
    Request request{*this, session, params, {}};
    try {
        request.run(tsql);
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
            Request request{*this, session, names, {}};
            Statement stmt(db_, request.translate(statements[0]));
            columns = columnsOf(db_, stmt.get());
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
    Request request{*this, session, {}, {}};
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (session.trancount > 0 && owner_ == &session) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        session.trancount = 0;
    }
    if (owner_ == &session)
        owner_ = nullptr;
    lock.unlock();
    released_.notify_all();
}

} // namespace tds_test_server
