#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text conversions at the wire: UCS-2 (UTF-16LE) for N-types and requests, the collation's code page
// for varchar data. Inside the server every text is UTF-8.
namespace tds_test_server::text {

std::string utf16leToUtf8(std::string_view bytes);
std::string utf8ToUtf16le(std::string_view utf8);
std::size_t utf16Units(std::string_view utf8);

// Code page of a collation's LCID: 936 for Chinese (PRC), else 1252.
int codePageOfLcid(std::uint32_t lcid);

// A character without a place in the code page becomes '?', as SQL Server stores it.
std::string utf8ToCodePage(std::string_view utf8, int codePage);
std::string codePageToUtf8(std::string_view bytes, int codePage);
std::size_t codePageLength(std::string_view utf8, int codePage);

// The text between two `quote` characters, each one inside doubled: the form of a T-SQL string literal
// (single quotes) and of an SQLite identifier (double quotes).
std::string quoted(std::string_view text, char quote);
// A T-SQL string literal: the text in single quotes, each quote inside doubled.
std::string sqlStringLiteral(std::string_view text);

} // namespace tds_test_server::text
