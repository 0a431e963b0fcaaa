#pragma once

// What the engine needs around SQLite: the functions and collation it registers, SQLite's errors as
// SQL Server's messages, statements that finalize themselves, and cells read from a row.

#include "tools/tds_test_server/Engine.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace tds_test_server::detail {

// The length of a text in code page 936 bytes and in UTF-16 units, registered as SQL functions.
void cp936Length(sqlite3_context* ctx, int, sqlite3_value** argv);
void utf16Length(sqlite3_context* ctx, int, sqlite3_value** argv);
// Chinese_PRC_CI_AS compares without regard to case and ignores trailing blanks.
int compareCaseInsensitive(void*, int n1, const void* v1, int n2, const void* v2);

Message fromSqlite(const std::string& msg);

class Statement {
public:
    // Throws SqlError when SQLite refuses the text, or when more than one statement follows.
    Statement(sqlite3* db, const std::string& sql);
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql);
std::vector<ColumnInfo> columnsOf(sqlite3* db, sqlite3_stmt* stmt);
Cell cellOf(sqlite3_stmt* stmt, int c);
Cell textCell(std::string s);
Cell intCell(std::int64_t v);

} // namespace tds_test_server::detail
