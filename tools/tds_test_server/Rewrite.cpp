// T-SQL rewritten for SQLite to run: the statements SQLite runs with their parameters bound,
// DELETE ... OUTPUT, and CREATE TABLE with SQL Server's types, identities and constraints.

#include "tools/tds_test_server/Request.h"

#include "tools/tds_test_server/TdsText.h"

#include <algorithm>
#include <cstdlib>

namespace tds_test_server {

using namespace detail;

// Walks the tokens once and joins their SQLite renderings with single spaces. It drops schema
// qualifiers, quotes bracketed names, writes strings as SQL literals and puts globals in as their
// values. Variables stay as names for bindParams, and some T-SQL functions are mapped to SQLite
// ones. A TOP count is held back and written as a trailing LIMIT, so "SELECT TOP 5 a FROM t"
// becomes "SELECT a FROM t LIMIT 5".
std::string Engine::Request::translate(const Tokens& s) {
    std::string out;
    std::string limit;
    auto add = [&](const std::string& piece) {
        if (!out.empty())
            out += ' ';
        out += piece;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // When a qualifier starts here, skipQualifier gives a later index. Setting i one short of
        // it lets the loop's ++i land on the name after it, so the qualifier never reaches the
        // SQL.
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
            // A variable is left as its own name so that SQLite reads it as a named parameter,
            // which bindParams binds later. An undeclared one fails here with error 137 before
            // anything runs.
            if (!findParam(t.text))
                throw SqlError(error(137, "Must declare the scalar variable \"" + t.text + "\".", 15, 2));
            add(t.text);
            break;
        case T::Word: {
            const std::string w = upper(t.text);
            const bool call = i + 1 < s.size() && isSym(s[i + 1], "(");
            const bool emptyCall = call && i + 2 < s.size() && isSym(s[i + 2], ")");
            // Only the first TOP is taken, since limit must still be empty. "TOP 10" moves i past
            // the number, and "TOP ( 10 )" moves it past the closing parenthesis with i += 3. Any
            // other form, such as TOP with a variable, falls through and stays in the text.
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
            // ISNULL and LEN are renamed only when a "(" follows, so a column of either name is
            // left alone.
            if (call && w == "ISNULL")
                add("IFNULL");
            else if (call && w == "LEN")
                add("LENGTH");
            else if (emptyCall && (w == "GETDATE" || w == "SYSDATETIME")) {
                // The replacement is a whole expression, so i += 2 also consumes the empty "(" and
                // ")" that followed the function name.
                add("datetime('now','localtime')");
                i += 2;
            } else if (emptyCall && w == "SCOPE_IDENTITY") {
                // The session's last identity goes in as a literal number. runSqlite sets it after
                // an INSERT that added rows; before any such INSERT this gives NULL.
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
    // The limit goes after every other token of the statement, not beside the SELECT list it came
    // from.
    if (!limit.empty())
        out += " LIMIT " + limit;
    return out;
}

// SQLite numbers parameters from 1, and the name it reports includes its prefix character, so it
// can be looked up as the T-SQL variable. A nameless positional "?" has no name and fails with
// error 137, showing "?".
void Engine::Request::bindParams(sqlite3_stmt* stmt) {
    const int n = sqlite3_bind_parameter_count(stmt);
    for (int k = 1; k <= n; ++k) {
        const char* name = sqlite3_bind_parameter_name(stmt, k);
        const Param* p = name ? findParam(name) : nullptr;
        if (!p)
            throw SqlError(
                error(137, std::string("Must declare the scalar variable \"") + (name ? name : "?") + "\".",
                      15, 2));
        bindCell(stmt, k, p->value);
    }
}

// With SQLITE_TRANSIENT, SQLite copies the bytes before returning, so the Cell need not outlive
// the bind. Text and Blob both take their bytes from v.s.
void Engine::Request::bindCell(sqlite3_stmt* stmt, int k, const Cell& v) {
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

// A SELECT with no FROM anywhere, such as "SELECT 1", counts as reading nothing and opens no
// transaction. Every other statement, including SELECT ... FROM, counts as changing data. s must
// not be empty.
bool Engine::Request::changesData(const Tokens& s) const {
    if (isWord(s[0], "SELECT"))
        return std::any_of(s.begin(), s.end(), [](const Token& t) { return isWord(t, "FROM"); });
    return true;
}

// The autoinc flag of sqlite3_table_column_metadata is set only for an INTEGER PRIMARY KEY
// AUTOINCREMENT column, which is how columnDefinition stores IDENTITY. An INSERT shape this does
// not recognise, such as one with no column list, returns without a check.
void Engine::Request::checkIdentityInsert(const Tokens& s) {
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
    // Scans up to the first ")" and skips commas. A name the table lacks makes the metadata call
    // fail, and it is passed over here so that SQLite reports it when the statement runs.
    for (std::size_t k = i + 2; k < s.size() && !isSym(s[k], ")"); ++k) {
        if (!isName(s[k]))
            continue;
        int autoinc = 0;
        if (sqlite3_table_column_metadata(db(), "main", table.c_str(), s[k].text.c_str(), nullptr, nullptr,
                                          nullptr, nullptr, &autoinc) == SQLITE_OK &&
            autoinc)
            throw SqlError(error(544,
                                 "Cannot insert explicit value for identity column in table '" + table +
                                     "' when IDENTITY_INSERT is set to OFF.",
                                 16, 1));
    }
}

void Engine::Request::runSqlite(const Tokens& s, StatementOutcome& out) {
    // Translation comes before the transaction and the savepoint, and sits outside the try. An
    // undeclared variable therefore throws out of runSqlite with nothing started.
    const std::string sql = translate(s);
    if (isWord(s[0], "INSERT"))
        checkIdentityInsert(s);
    if (changesData(s))
        implicitBegin(out);
    // Each statement runs inside its own savepoint. Success releases it; failure rolls back to it.
    // Either way the session's surrounding transaction stays open.
    exec(db(), "SAVEPOINT tds_statement");
    try {
        Statement stmt(db(), sql);
        bindParams(stmt.get());
        // The column count is read before the first step, so any statement that yields columns is
        // treated as a query and its rows are collected.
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
        // Only a DROP that returns no rows reports no count. A query's count is the number of rows
        // it returned; otherwise it is sqlite3_changes, so an UPDATE touching 3 rows gives 3.
        out.hasCount = isQuery || !isWord(s[0], "DROP");
        out.count = isQuery ? static_cast<std::int64_t>(out.rows.size()) : sqlite3_changes(db());
        // An INSERT that added no rows leaves the earlier identity in place, which is what
        // SCOPE_IDENTITY() in translate reads.
        if (isWord(s[0], "INSERT") && out.count > 0) {
            session.lastIdentity = sqlite3_last_insert_rowid(db());
            session.hasIdentity = true;
        }
        exec(db(), "RELEASE tds_statement");
    } catch (const SqlError& e) {
        // A failed statement leaves no trace, as on SQL Server.
        sqlite3_exec(db(), "ROLLBACK TO tds_statement; RELEASE tds_statement", nullptr, nullptr, nullptr);
        // Rows collected before the failure are dropped, and the error is recorded on the outcome
        // instead of being thrown, so the request goes on to its next statement.
        out.hasResultSet = false;
        out.rows.clear();
        out.error = true;
        out.messages.push_back(e.message);
        session.lastError = e.message.number;
    }
}

// DELETE ... OUTPUT deleted.a, deleted.b INTO t (x, y) WHERE ...
// The deleted rows go into the target table within the same statement: both happen, or neither.
void Engine::Request::runDeleteOutput(const Tokens& s, std::size_t output, StatementOutcome& out) {
    // When the engine's outputClause flag is off, OUTPUT reads as a syntax error near OUTPUT.
    if (!engine.outputClause)
        throw SqlError(syntaxError("OUTPUT"));
    // Each output item must be DELETED "." name, and a comma leads to the next one. "OUTPUT
    // deleted.a, deleted.b INTO t" collects a and b and leaves i at INTO.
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
        throw SqlError(error(50000, "Only OUTPUT deleted.... INTO ... is supported by this test server."));
    // A qualified target loses its qualifier, as translate does.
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
    // A target column list must be the same length as the output list. With no list, the insert
    // fills the table's columns in their declared order.
    if (!targetColumns.empty() && targetColumns.size() != columns.size())
        throw SqlError(error(121,
                             "The select list for the INSERT statement contains more items than the insert "
                             "list. The number of SELECT values must match the number of INSERT columns.",
                             15, 1));

    auto joined = [](const std::vector<std::string>& names) {
        std::string list;
        for (const auto& n : names)
            list += (list.empty() ? "" : ", ") + quoteIdent(n);
        return list;
    };
    // The statement without the OUTPUT clause is the tokens before OUTPUT plus those after the
    // target and its column list, such as "DELETE FROM s WHERE x = 1". RETURNING then gives back
    // the deleted values in the order they were listed.
    Tokens withoutOutput(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(output));
    withoutOutput.insert(withoutOutput.end(), s.begin() + static_cast<std::ptrdiff_t>(i), s.end());
    const std::string deleteSql = translate(withoutOutput) + " RETURNING " + joined(columns);
    std::string insertSql = "INSERT INTO " + quoteIdent(target);
    if (!targetColumns.empty())
        insertSql += " (" + joined(targetColumns) + ")";
    // There is one placeholder per output column, bound by position from each deleted row.
    insertSql += " VALUES (";
    for (std::size_t k = 0; k < columns.size(); ++k)
        insertSql += k ? ", ?" : "?";
    insertSql += ")";

    // A delete always changes data, so the implicit transaction starts unconditionally.
    implicitBegin(out);
    exec(db(), "SAVEPOINT tds_statement");
    try {
        std::vector<std::vector<Cell>> deleted;
        {
            Statement stmt(db(), deleteSql);
            bindParams(stmt.get());
            // Every deleted row is read out before any insert runs.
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
            // Resetting lets the same prepared insert run for the next row. Every placeholder is
            // bound again for each row, so no earlier value carries over.
            sqlite3_reset(insert.get());
        }
        // The count is the number of deleted rows. No result set is returned, since the output
        // went into the target table.
        out.hasCount = true;
        out.count = static_cast<std::int64_t>(deleted.size());
        exec(db(), "RELEASE tds_statement");
    } catch (const SqlError& e) {
        // Rolling back to the savepoint undoes both the delete and any rows already inserted.
        sqlite3_exec(db(), "ROLLBACK TO tds_statement; RELEASE tds_statement", nullptr, nullptr, nullptr);
        out.error = true;
        out.messages.push_back(e.message);
        session.lastError = e.message.number;
    }
}

// Parsing starts at token 2, just past CREATE TABLE. Each part is either a table constraint, when
// it begins with CONSTRAINT, PRIMARY or UNIQUE, or a column definition. The parts are rebuilt as
// SQLite DDL. Unlike runSqlite, a failure is thrown to the caller after the savepoint is undone.
void Engine::Request::runCreateTable(const Tokens& s, StatementOutcome& out) {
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
    // Only columns are counted, not table constraints; the number appears in error 2715.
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
    // An identity column becomes INTEGER PRIMARY KEY AUTOINCREMENT in columnDefinition, so a
    // second primary key in the same table is refused here.
    if (hasIdentity && hasPrimaryKey)
        throw SqlError(error(50000, "An identity column beside a primary key is not supported by this test "
                                    "server."));
    // Filegroup clauses place storage only.
    while (i < s.size()) {
        // An ON or TEXTIMAGE_ON clause is skipped with its name. Any other token after the closing
        // parenthesis is a syntax error.
        if ((isWord(s[i], "ON") || isWord(s[i], "TEXTIMAGE_ON")) && i + 1 < s.size() && isName(s[i + 1])) {
            i += 2;
            continue;
        }
        throw SqlError(syntaxError(tokenText(s[i])));
    }
    std::string sql = "CREATE TABLE " + quoteIdent(table) + " (";
    for (std::size_t k = 0; k < defs.size(); ++k)
        sql += (k ? ", " : "") + defs[k];
    sql += ")";
    // The CREATE joins the session's transaction, so a later rollback of that transaction removes
    // the table.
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

// Reads a parenthesised column list starting at i and leaves i just past its ")". Commas, ASC and
// DESC are passed over, and each name is quoted and joined with ", ".
std::string Engine::Request::nameList(const Tokens& s, std::size_t& i) {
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

// An optional CONSTRAINT name is followed by PRIMARY KEY or UNIQUE. CLUSTERED or NONCLUSTERED is
// dropped, since SQLite has no such option. PRIMARY KEY sets hasPrimaryKey so that runCreateTable
// can refuse it alongside an identity column.
std::string Engine::Request::tableConstraint(const Tokens& s, std::size_t& i, bool& hasPrimaryKey) {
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

namespace {

// How a SQL Server type is kept in SQLite, and what is checked of its values.
struct ColumnType {
    // Textual types get the case-insensitive collation and, when sized, a length check. Integer
    // types get a type check. Plain types are declared as given.
    enum Kind { Textual, Integer, Plain };
    const char* name;
    Kind kind;
    const char* declaredAs = nullptr;     // the name SQLite gets, when not the type's own
    // The function named here is used in the column's CHECK constraint built by storedType.
    const char* lengthFunction = nullptr; // counts a value of a sized text type, in its own units
    // The size given for the column is compared against this limit: 8000 for VARCHAR and CHAR,
    // 4000 for NVARCHAR and NCHAR.
    long maxSize = 0;                     // the largest size a sized text type takes
    bool takesMax = false;                // (MAX) as the size
};

// The types this server knows. A sized text type takes a size of 1 when none is given, as SQL
// Server does, and refuses longer values; an integer type refuses values that are not integers.
const ColumnType kColumnTypes[] = {
    {"VARCHAR", ColumnType::Textual, nullptr, "tds_cp936_length", 8000, true},
    {"CHAR", ColumnType::Textual, nullptr, "tds_cp936_length", 8000, false},
    {"NVARCHAR", ColumnType::Textual, nullptr, "tds_utf16_length", 4000, true},
    {"NCHAR", ColumnType::Textual, nullptr, "tds_utf16_length", 4000, false},
    {"TEXT", ColumnType::Textual},
    {"NTEXT", ColumnType::Textual},
    {"INT", ColumnType::Integer},
    {"INTEGER", ColumnType::Integer, "INT"},
    {"BIGINT", ColumnType::Integer},
    {"SMALLINT", ColumnType::Integer},
    {"TINYINT", ColumnType::Integer},
    {"BIT", ColumnType::Integer},
    {"FLOAT", ColumnType::Plain},
    {"REAL", ColumnType::Plain},
    {"DATETIME", ColumnType::Plain},
    {"SMALLDATETIME", ColumnType::Plain},
    {"DATE", ColumnType::Plain},
    {"MONEY", ColumnType::Plain},
    {"DECIMAL", ColumnType::Plain},
    {"NUMERIC", ColumnType::Plain},
};

// Compares against the names exactly, so the caller upper-cases first. nullptr for an unknown type
// leads to error 2715.
const ColumnType* findColumnType(const std::string& name) {
    for (const ColumnType& type : kColumnTypes)
        if (name == type.name)
            return &type;
    return nullptr;
}

// The size in parentheses after a type name ("50", "MAX", "10,2"), upper-cased; empty without one.
std::string typeSize(const Tokens& s, std::size_t& i) {
    // The tokens are joined with no spaces: "(10, 2)" gives "10,2" and "(max)" gives "MAX". i
    // moves past ")" only when a size is present.
    std::string size;
    if (i >= s.size() || !isSym(s[i], "("))
        return size;
    std::size_t k = i + 1;
    while (k < s.size() && !isSym(s[k], ")")) {
        // Only numbers, commas and MAX may appear inside the parentheses.
        if (s[k].kind != T::Number && !isSym(s[k], ",") && !isWord(s[k], "MAX"))
            throw SqlError(syntaxError(tokenText(s[k])));
        size += upper(s[k].text);
        ++k;
    }
    if (k >= s.size())
        throw SqlError(syntaxError(s.back().text));
    i = k + 1;
    return size;
}

// A column's type as SQLite declares it, and the check constraint its values need, if any.
struct StoredType {
    std::string declaration;
    std::string check;
    bool textual = false;
};

// For a column c declared VARCHAR(50), this gives the declaration VARCHAR(50) and a check that
// tds_cp936_length of c is at most 50. TEXT and NTEXT have no length function and are declared
// bare.
StoredType storedType(const ColumnType& type, const std::string& size, const std::string& column) {
    StoredType stored;
    const std::string q = quoteIdent(column);
    // declaredAs makes INTEGER declare as INT, so columnDefinition's identity test accepts INTEGER
    // too.
    const std::string name = type.declaredAs ? type.declaredAs : type.name;
    switch (type.kind) {
    case ColumnType::Textual:
        stored.textual = true;
        if (!type.lengthFunction) {
            stored.declaration = name;
            break;
        }
        if (size == "MAX") {
            if (!type.takesMax)
                throw SqlError(syntaxError("MAX"));
            // SQLite takes no MAX in a type name; -1 stands for it, as ODBC gives the size of a MAX type.
            stored.declaration = name + "(-1)";
            break;
        }
        {
            // strtol stops at the first non-digit, so "10,2" reads as 10. A size of "0" gives n =
            // 0 and error 131. No size at all gives n = 1, so CHAR with no size becomes CHAR(1)
            // with a check of at most 1.
            const long n = size.empty() ? 1 : std::strtol(size.c_str(), nullptr, 10);
            if (n < 1 || n > type.maxSize)
                throw SqlError(error(131,
                                     "The size (" + size + ") given to the column '" + column +
                                         "' exceeds the maximum allowed for any data type (" +
                                         std::to_string(type.maxSize) + ").",
                                     15, 2));
            stored.declaration = name + "(" + (size.empty() ? "1" : size) + ")";
            stored.check = "CONSTRAINT " + quoteIdent("tds_len_" + column) + " CHECK (" +
                           type.lengthFunction + "(" + q + ") <= " + std::to_string(n) + ")";
        }
        break;
    case ColumnType::Integer:
        // SQLite's integer affinity still stores text that is not numeric as text, so the typeof
        // check is what refuses such a value; NULL still passes.
        stored.declaration = name;
        stored.check = "CONSTRAINT " + quoteIdent("tds_int_" + column) + " CHECK (typeof(" + q +
                       ") IN ('integer', 'null'))";
        break;
    case ColumnType::Plain:
        // A Plain type keeps its size as written, so DECIMAL(10,2) reaches SQLite unchanged.
        stored.declaration = name + (size.empty() ? "" : "(" + size + ")");
        break;
    }
    return stored;
}

// IDENTITY, alone or as IDENTITY (1, 1): this server numbers rows from 1 in steps of 1 and refuses
// any other start or step.
void identity(const Tokens& s, std::size_t& i) {
    // Moves past IDENTITY. A seed and step, when given, must be exactly the five tokens "(", 1,
    // ",", 1, ")".
    ++i;
    if (i < s.size() && isSym(s[i], "(")) {
        if (i + 4 >= s.size() || s[i + 1].text != "1" || !isSym(s[i + 2], ",") || s[i + 3].text != "1" ||
            !isSym(s[i + 4], ")"))
            throw SqlError(error(50000, "Only IDENTITY (1, 1) is supported by this test server."));
        i += 5;
    }
}

// DEFAULT and its value: one token, or an expression in parentheses.
std::string defaultClause(const Tokens& s, std::size_t& i) {
    // Reads from the token after DEFAULT. At depth 0 it stops before the second token, at a comma,
    // or at an unmatched ")", so that runCreateTable still sees the closing ")" of the table.
    // "DEFAULT 0 NOT NULL" gives " 0" and stops at NOT; "DEFAULT (1 + 2)" keeps the whole
    // parenthesised group.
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
        expr += " " + (s[k].kind == T::String || s[k].kind == T::NString ? text::sqlStringLiteral(s[k].text)
                                                                         : s[k].text);
        ++k;
    }
    i = k;
    return " DEFAULT (" + expr + ")";
}

// What a column definition may say after its type, and the words of it that SQLite keeps.
struct ColumnAttributes {
    std::string kept;
    bool identity = false;
    bool primaryKey = false;
};

// Reads until the "," or ")" that ends the column. NULL, CLUSTERED and NONCLUSTERED are dropped,
// as are CONSTRAINT and COLLATE with their names. NOT NULL, PRIMARY KEY, UNIQUE and DEFAULT are
// kept. Any other word is a syntax error.
ColumnAttributes columnAttributes(const Tokens& s, std::size_t& i) {
    ColumnAttributes out;
    // Words that name something and say nothing SQLite needs: CONSTRAINT name, COLLATE name.
    const auto namedClause = [&](const char* word) {
        return isWord(s[i], word) && i + 1 < s.size() && isName(s[i + 1]);
    };
    while (i < s.size() && !isSym(s[i], ",") && !isSym(s[i], ")")) {
        if (isWord(s[i], "IDENTITY")) {
            identity(s, i);
            out.identity = true;
        } else if (isWord(s[i], "NOT") && i + 1 < s.size() && isWord(s[i + 1], "NULL")) {
            out.kept += " NOT NULL";
            i += 2;
        } else if (isWord(s[i], "NULL") || isWord(s[i], "CLUSTERED") || isWord(s[i], "NONCLUSTERED")) {
            ++i;
        } else if (isWord(s[i], "PRIMARY") && i + 1 < s.size() && isWord(s[i + 1], "KEY")) {
            out.kept += " PRIMARY KEY";
            out.primaryKey = true;
            i += 2;
        } else if (isWord(s[i], "UNIQUE")) {
            out.kept += " UNIQUE";
            ++i;
        } else if (namedClause("CONSTRAINT") || namedClause("COLLATE")) {
            i += 2;
        } else if (isWord(s[i], "DEFAULT") && i + 1 < s.size()) {
            out.kept += defaultClause(s, i);
        } else {
            throw SqlError(syntaxError(tokenText(s[i])));
        }
    }
    return out;
}

} // namespace

// Reads a name, a type and an optional size, then the attributes. An ordinary column becomes the
// quoted name, the declaration, the TDS_CI collation for text, the kept attributes and the check.
// An identity column drops all of those and becomes the table's INTEGER PRIMARY KEY AUTOINCREMENT,
// so its values are SQLite rowids: what last_insert_rowid and checkIdentityInsert read.
std::string Engine::Request::columnDefinition(const Tokens& s, std::size_t& i, int number, bool& hasIdentity,
                                              bool& hasPrimaryKey) {
    if (!isName(s[i]))
        throw SqlError(syntaxError(tokenText(s[i])));
    const std::string column = s[i++].text;
    if (i >= s.size() || !isName(s[i]))
        throw SqlError(syntaxError(i < s.size() ? tokenText(s[i]) : column));
    const Token& typeName = s[i++];
    const std::string size = typeSize(s, i);
    const ColumnType* type = findColumnType(upper(typeName.text));
    if (!type)
        throw SqlError(error(2715,
                             "Column, parameter, or variable #" + std::to_string(number) +
                                 ": Cannot find data type " + typeName.text + ".",
                             16, 6));
    const StoredType stored = storedType(*type, size, column);
    const ColumnAttributes attributes = columnAttributes(s, i);
    // hasPrimaryKey builds up across every column and table constraint of the table.
    hasPrimaryKey = hasPrimaryKey || attributes.primaryKey;
    const std::string q = quoteIdent(column);
    if (!attributes.identity)
        return q + " " + stored.declaration + (stored.textual ? " COLLATE TDS_CI" : "") + attributes.kept +
               (stored.check.empty() ? "" : " " + stored.check);
    // Only INT and BIGINT declarations pass, INTEGER included through declaredAs.
    if (stored.declaration != "INT" && stored.declaration != "BIGINT")
        throw SqlError(
            error(2749,
                  "Identity column '" + column +
                      "' must be of data type int, bigint, smallint, tinyint, or decimal or numeric "
                      "with a scale of 0, unique, and constrained to be nonnullable.",
                  16, 2));
    // hasIdentity is shared across the table's columns, so a second IDENTITY fails with error
    // 2744.
    if (hasIdentity)
        throw SqlError(error(2744,
                             "Multiple identity columns specified for table. Only one identity column per "
                             "table is allowed.",
                             16, 2));
    hasIdentity = true;
    return q + " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
}

} // namespace tds_test_server
