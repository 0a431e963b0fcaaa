// SQLite support: the engine's SQL functions and collation, error translation, statements and cells.

#include "tools/tds_test_server/SqliteSupport.h"

#include "tools/tds_test_server/TSql.h"
#include "tools/tds_test_server/TdsText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace tds_test_server::detail {
namespace {

// Returns the text between the first quote at or after from and the next quote of the same kind.
// With no closing quote it returns the rest of the text, and with no quote at all an empty string.
// For example, near "FROM": syntax error gives FROM.
std::string betweenQuotes(const std::string& s, std::size_t from = 0) {
    const auto a = s.find_first_of("'\"", from);
    if (a == std::string::npos)
        return {};
    // The closing quote is searched for with the character that opened, so a single quote inside
    // double quotes does not end the text.
    const auto b = s.find(s[a], a + 1);
    return b == std::string::npos ? s.substr(a + 1) : s.substr(a + 1, b - a - 1);
}

} // namespace

// SQL function of one argument: NULL gives NULL, and any other value is counted as its UTF-8 text
// measured in code page 936 bytes.
void cp936Length(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its byte count, so the count is that of the UTF-8 form just
    // produced. The explicit length also keeps bytes after an embedded NUL.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::codePageLength(std::string_view(p, n), 936)));
}

// Same shape as cp936Length, but the result is the number of UTF-16 code units of the text.
void utf16Length(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::utf16Units(std::string_view(p, n))));
}

// Collation callback: both sides lose trailing spaces, then bytes are compared one by one after
// std::tolower. A tie on the common prefix goes to the shorter side. For example, "abc  " against
// "ABC" gives 0, and "ab" against "abc" gives -1.
int compareCaseInsensitive(void*, int n1, const void* v1, int n2, const void* v2) {
    const auto* a = static_cast<const unsigned char*>(v1);
    const auto* b = static_cast<const unsigned char*>(v2);
    // Only the space character is trimmed; tabs and other blanks still count.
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
    // Both trimmed lengths are compared only when the shared prefix is equal.
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

// The tests run in order and the first substring that matches picks the SQL Server error. Text
// that matches none becomes error 50000 with the SQLite text after "SQLite: ".
Message fromSqlite(const std::string& msg) {
    // Yields everything after the first occurrence of prefix, or nullopt when it is absent.
    auto after = [&](const char* prefix) -> std::optional<std::string> {
        const auto p = msg.find(prefix);
        if (p == std::string::npos)
            return std::nullopt;
        return msg.substr(p + std::strlen(prefix));
    };
    if (auto name = after("no such table: ")) {
        auto n = *name;
        // Drops the schema SQLite adds, so "no such table: main.t" reports 't'.
        if (n.rfind("main.", 0) == 0)
            n = n.substr(5);
        return error(208, "Invalid object name '" + n + "'.");
    }
    if (auto name = after("no such column: "))
        return error(207, "Invalid column name '" + *name + "'.");
    // 21 is the length of " has no column named ". For example, "table t has no column named x"
    // reports 'x'.
    if (const auto at = msg.find(" has no column named "); at != std::string::npos)
        return error(207, "Invalid column name '" + msg.substr(at + 21) + "'.");
    if (auto name = after("no such function: "))
        return error(195, "'" + *name + "' is not a recognized built-in function name.", 15, 10);
    // The name reported as near is the first quoted text in SQLite's message.
    if (msg.find("syntax error") != std::string::npos)
        return syntaxError(betweenQuotes(msg));
    if (msg.find("incomplete input") != std::string::npos)
        return error(102, "Incorrect syntax near the end of the statement.", 15);
    // "no such table" has already been handled above. A message with "table " but no " already
    // exists" falls through to the later tests.
    if (auto rest = after("table ")) {
        const auto p = rest->find(" already exists");
        if (p != std::string::npos) {
            std::string name = rest->substr(0, p);
            // SQLite may name the table in double quotes; they are stripped so the name reads as
            // the client wrote it.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            return error(2714, "There is already an object named '" + name + "' in the database.");
        }
    }
    // The engine's CHECK constraints are told apart by name prefix: tds_len_ gives truncation
    // 8152, tds_int_ gives conversion 245, and any other name gives 547.
    if (auto name = after("CHECK constraint failed: ")) {
        if (name->rfind("tds_len_", 0) == 0)
            return error(8152, "String or binary data would be truncated.", 16, 14);
        if (name->rfind("tds_int_", 0) == 0)
            return error(245, "Conversion failed when converting the value to data type int.", 16, 1);
        return error(547, "The statement conflicted with a CHECK constraint.", 16, 0);
    }
    if (auto name = after("NOT NULL constraint failed: ")) {
        // Splits "table.column" at the first dot. With no dot, the whole text serves as both table
        // and column. For example, "t.c" gives column 'c', table 'master.dbo.t'.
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

// Prepares only the first statement of sql. Either failure path finalizes the handle and sets it
// to null before throwing, so the destructor's sqlite3_finalize sees null.
Statement::Statement(sqlite3* db, const std::string& sql) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, &tail) != SQLITE_OK) {
        const std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw SqlError(fromSqlite(msg));
    }
    // Only whitespace may follow the first statement. Any other character, such as a second
    // statement, makes the text refused.
    while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail)))
        ++tail;
    if (tail && *tail) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        // The error names at most the first 20 characters of what was left over.
        throw SqlError(syntaxError(std::string(tail).substr(0, 20)));
    }
}

// Runs every statement in sql and discards any rows, since no callback is given. SQLite's error
// string is copied and freed before the throw.
void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw SqlError(fromSqlite(msg));
    }
}

// Describes each result column: its name, its declared type in upper case, and, for a column taken
// straight from a table, its nullability and identity from the table's metadata.
std::vector<ColumnInfo> columnsOf(sqlite3* db, sqlite3_stmt* stmt) {
    std::vector<ColumnInfo> cols;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
        ColumnInfo info;
        const char* name = sqlite3_column_name(stmt, c);
        info.name = name ? name : "";
        // SQL Server leaves an expression without an alias unnamed.
        if (!sqlite3_column_origin_name(stmt, c)) {
            // An expression keeps its name only when that name reads as an identifier: it must be
            // non-empty, must not start with a digit, and may hold only letters, digits,
            // underscores or bytes of 0x80 and above. So "a+1" and "1" are cleared, while an alias
            // such as total stays.
            bool plain = !info.name.empty() && !std::isdigit(static_cast<unsigned char>(info.name[0]));
            for (char ch : info.name)
                plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
                                  static_cast<unsigned char>(ch) >= 0x80);
            if (!plain)
                info.name.clear();
        }
        // An expression has no declared type, so declaredType keeps its default.
        if (const char* decl = sqlite3_column_decltype(stmt, c))
            info.declaredType = upper(decl);
        const char* schema = sqlite3_column_database_name(stmt, c);
        const char* table = sqlite3_column_table_name(stmt, c);
        const char* origin = sqlite3_column_origin_name(stmt, c);
        if (schema && table && origin) {
            int notNull = 0, primaryKey = 0, autoinc = 0;
            // If the metadata lookup fails, nullable and identity keep their ColumnInfo defaults.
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

// Converts column c of the current row by its storage class. A NULL matches no case and is
// returned as a default-constructed Cell.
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
        // The text is fetched before its byte count, and the explicit length keeps embedded NULs.
        cell.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                      static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        break;
    case SQLITE_BLOB:
        cell.kind = Cell::Blob;
        // SQLite returns a null pointer for a zero-length blob, which leaves s empty.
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

} // namespace tds_test_server::detail
