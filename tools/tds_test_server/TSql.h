#pragma once

// T-SQL as the engine reads it: tokens, statements split from a batch, and the messages that name a
// place in the text.

#include "tools/tds_test_server/Engine.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tds_test_server::detail {

enum class T { Word, QuotedId, String, NString, Number, Var, Global, Symbol };

struct Token {
    T kind;
    std::string text;               // a quoted identifier or a string without its quotes
    std::size_t begin = 0, end = 0; // where it stands in the request's text
};

using Tokens = std::vector<Token>;

std::string upper(std::string s);
bool iequals(const std::string& a, const char* b);
bool isWord(const Token& t, const char* kw);
bool isSym(const Token& t, const char* s);
bool isName(const Token& t);

Message error(int number, std::string text, int severity = 16, int state = 1);
Message syntaxError(const std::string& near);

std::vector<Token> tokenize(const std::string& sql);
// T-SQL needs no separators between statements: a new one begins at a statement keyword.
std::vector<Tokens> splitStatements(const Tokens& tokens);
// The text of each statement of a request, as the client wrote it; the whole text when it cannot be
// read into tokens.
std::vector<std::string> statementTexts(const std::string& sql);
std::string quoteIdent(const std::string& name);
std::string tokenText(const Token& t);
// Skips "master.dbo.", "master..", "dbo." and the like in front of an object name.
std::size_t skipQualifier(const Tokens& t, std::size_t i);

} // namespace tds_test_server::detail
