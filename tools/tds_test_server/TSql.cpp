// The T-SQL tokenizer and the statement splitter.

#include "tools/tds_test_server/TSql.h"

#include "tools/tds_test_server/TdsText.h"

#include <cctype>
#include <cstring>

namespace tds_test_server::detail {
namespace {

// Besides letters and underscore, '#' lets temporary names such as #t be words. Bytes of 0x80 and
// above let UTF-8 names through.
bool identStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
// After the first character, digits, '$' and '@' may also appear.
bool identPart(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

// True for a Word token that equals one of the listed keywords, ignoring case; splitStatements
// uses this to start a new statement.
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

} // namespace

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Case-insensitive equality, one byte at a time through std::toupper. Texts of different lengths
// are never equal.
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

// The arguments come as severity then state, but Message takes number, state, severity, text.
Message error(int number, std::string text, int severity, int state) {
    return Message{number, state, severity, std::move(text)};
}

Message syntaxError(const std::string& near) {
    return error(102, "Incorrect syntax near '" + near + "'.", 15);
}

// Scans sql byte by byte. Whitespace and comments produce no token; each other branch pushes
// exactly one token and advances i past it. Unclosed quotes (105), unclosed block comments (113)
// and an '@' with no name throw SqlError.
std::vector<Token> tokenize(const std::string& sql) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Reads from start, the first byte after the opening quote. A doubled closing character stands
    // for one literal character, so 'it''s' gives it's. On return, i is past the closing quote. At
    // the end of the text, the error quotes what was read so far.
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
        const std::size_t start = i, count = out.size();
        // Sets the place of the token that this turn of the loop added, if any.
        struct Place {
            std::vector<Token>& out;
            std::size_t count, start;
            const std::size_t& i;
            ~Place() {
                if (out.size() > count) {
                    out.back().begin = start;
                    out.back().end = i;
                }
            }
        } place{out, count, start, i};
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline is left for the whitespace branch. A comment on the last line takes the
            // rest of the text.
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
            // The token text keeps its '@' or "@@". A name must follow, so both "@" and "@@" alone
            // are refused.
            const bool global = k < n && sql[k] == '@';
            if (global)
                ++k;
            const std::size_t nameStart = k;
            while (k < n && identPart(static_cast<unsigned char>(sql[k])))
                ++k;
            if (k == nameStart)
                throw SqlError(syntaxError("@"));
            out.push_back({global ? T::Global : T::Var, sql.substr(i, k - i)});
            i = k;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            // Digits and dots are taken greedily. An exponent is taken only when digits follow the
            // e and its optional sign: 1.5e-3 is one token, but in 1e the e starts a word.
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
            // A two-character operator is preferred over its first character alone; any other byte
            // becomes a one-character symbol.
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

// Semicolons at parenthesis depth 0 end a statement and are dropped. A statement keyword at depth
// 0 also starts a new one, so SELECT 1 SELECT 2 gives two statements. Keywords inside parentheses
// never split, so subqueries stay whole.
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
        // The token is tested before it joins current, so current still holds only the earlier
        // statement.
        if (depth == 0 && !current.empty() && startsStatement(t)) {
            const Token& first = current.front();
            const Token& prev = current.back();
            bool split = true;
            // INSERT ... SELECT, and a SELECT following UNION, ALL, EXCEPT or INTERSECT, stay in
            // one statement.
            if (isWord(t, "SELECT") &&
                (isWord(first, "INSERT") || isWord(prev, "UNION") || isWord(prev, "ALL") ||
                 isWord(prev, "EXCEPT") || isWord(prev, "INTERSECT")))
                split = false;
            if (isWord(t, "SET") && isWord(first, "UPDATE"))
                split = false;
            // A statement keyword directly after a lone BEGIN joins it instead of splitting.
            if (isWord(first, "BEGIN") && current.size() == 1)
                split = false;
            if (split)
                flush();
        }
        if (isSym(t, "("))
            ++depth;
        // An unmatched ")" leaves the depth at 0 instead of going negative.
        if (isSym(t, ")") && depth > 0)
            --depth;
        current.push_back(t);
    }
    // Pushes the last statement. Empty statements are never kept, so a blank batch gives an empty
    // vector.
    flush();
    return out;
}

// Cuts each statement from the original text, from its first token's begin to its last token's
// end, so the client's spelling is kept. Comments and semicolons between statements are left out.
std::vector<std::string> statementTexts(const std::string& sql) {
    std::vector<std::string> texts;
    try {
        for (const Tokens& s : splitStatements(tokenize(sql)))
            texts.push_back(sql.substr(s.front().begin, s.back().end - s.front().begin));
    } catch (const SqlError&) {
        // Text that cannot be tokenized is handed on whole, as a single statement.
        texts = {sql};
    }
    // A batch of only blanks, comments or semicolons also comes back as the whole text.
    if (texts.empty())
        texts.push_back(sql);
    return texts;
}

std::string quoteIdent(const std::string& name) {
    return text::quoted(name, '"');
}

// Renders a token for reuse in SQL text: a quoted identifier always comes back in brackets,
// whichever quotes the client used, and strings get their quotes and N prefix back.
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

// Returns the index of the first token after a leading master.dbo., master.. or dbo., or i itself
// when none is there. Names may be bracketed and match without regard to case. For example, tokens
// master . . t from 0 give 3, while master.x.t gives 0.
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

} // namespace tds_test_server::detail
