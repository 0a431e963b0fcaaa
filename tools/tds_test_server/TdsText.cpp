/*
 * Converts text between the UTF-8 used inside the server, UTF-16LE, and the code pages 936 and
 * 1252, and builds quoted literals. nextCodePoint is the UTF-8 decoder behind utf8ToUtf16le,
 * utf16Units and the per-character fallback of utf8ToCodePage. All three therefore count and
 * replace malformed bytes the same way. The code-page functions open an iconv Converter per call
 * and try the whole text at once. Only when that fails do they redo it piece by piece,
 * substituting for whatever does not convert.
 */
#include "tools/tds_test_server/TdsText.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace tds_test_server::text {
namespace {

// The length comes from the lead byte's high bits: 0xE4 has 1110 on top and gives 3. A
// continuation byte, or 0xF8 and above, gives 1, which nextCodePoint then treats as malformed.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Encodes one code point in 1 to 4 bytes, e.g. U+FFFD gives EF BF BD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point; a malformed sequence yields U+FFFD and consumes one byte.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Requires i < s.size(), which every caller's loop condition keeps.
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t len = utf8SequenceLength(lead);
    if (len == 1 || i + len > s.size()) {
        ++i;
        return lead < 0x80 ? lead : 0xFFFD;
    }
    // 0x7F >> len keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. Traced on
    // E4 B8 8A: 0x4, then 0x138, then 0x4E0A.
    std::uint32_t cp = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in` whole; false when some of it cannot be converted.
    bool convert(std::string_view in, std::string& out) {
        // Resets the conversion state so that an earlier call's failure does not carry into this
        // one. out is appended to and keeps partial output on failure, so callers clear it or pass
        // a fresh string.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[256];
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            // E2BIG only means the 256-byte buffer filled, so the loop drains it and goes on. Any
            // other error, including a cut-off multibyte sequence, fails the whole conversion.
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t m_cd;
};

const char* iconvName(int codePage) {
    // Every code page other than 936 is converted as CP1252.
    return codePage == 936 ? "CP936" : "CP1252";
}

} // namespace

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // An odd trailing byte is dropped.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                          (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unit(k);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A surrogate standing alone becomes U+FFFD.
        if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint32_t cp = nextCodePoint(utf8, i);
        // A code point above 0xFFFF becomes a surrogate pair, the inverse of utf16leToUtf8:
        // 0x1F600 gives D83D then DE00.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::size_t utf16Units(std::string_view utf8) {
    std::size_t n = 0;
    // Counts the units utf8ToUtf16le would write, which is half its byte size.
    for (std::size_t i = 0; i < utf8.size();)
        n += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

int codePageOfLcid(std::uint32_t lcid) {
    // Only the low 20 bits are compared, so any higher bits do not change the result.
    switch (lcid & 0xFFFFF) {
    case 0x0804:
    case 0x1004:
        return 936;
    default:
        return 1252;
    }
}

std::string utf8ToCodePage(std::string_view utf8, int codePage) {
    Converter converter(iconvName(codePage), "UTF-8");
    std::string out;
    if (converter.convert(utf8, out))
        return out;
    // Character by character, so that only what has no place becomes '?'.
    out.clear();
    // Each code point is tried alone. A malformed byte, which nextCodePoint consumes singly, fails
    // to convert and so also becomes '?'.
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        nextCodePoint(utf8, i);
        std::string piece;
        if (converter.convert(utf8.substr(start, i - start), piece))
            out += piece;
        else
            out += '?';
    }
    return out;
}

std::string codePageToUtf8(std::string_view bytes, int codePage) {
    Converter converter("UTF-8", iconvName(codePage));
    std::string out;
    if (converter.convert(bytes, out))
        return out;
    out.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        // A double-byte character first, then the single byte alone.
        std::string piece;
        // A byte from 0x81 up is tried with its successor as a pair first. For 1252, a pair that
        // succeeds is just two single characters converted together.
        if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x81 &&
            converter.convert(bytes.substr(i, 2), piece)) {
            out += piece;
            i += 2;
        } else if (converter.convert(bytes.substr(i, 1), piece)) {
            out += piece;
            ++i;
        } else {
            appendUtf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

std::size_t codePageLength(std::string_view utf8, int codePage) {
    return utf8ToCodePage(utf8, codePage).size();
}

std::string quoted(std::string_view text, char quote) {
    // Traced: O'Neil with a single quote gives 'O''Neil'. An empty text gives just the two quotes.
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote)
            out += quote;
        out += c;
    }
    return out + quote;
}

std::string sqlStringLiteral(std::string_view text) {
    return quoted(text, '\'');
}

} // namespace tds_test_server::text
