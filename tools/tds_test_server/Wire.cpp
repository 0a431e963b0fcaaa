// Result typing: which wire type a result column gets, and how its values are written.

#include "tools/tds_test_server/Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tds_test_server::detail {
namespace {

// Reads the number in the parentheses: VARCHAR(50) gives 50, NVARCHAR(MAX) gives -1 and a bare
// CHAR gives 1. Text that is not a number gives 0.
long sizeIn(const std::string& decl) {
    const auto open = decl.find('(');
    if (open == std::string::npos)
        return 1;
    if (decl.compare(open + 1, 3, "MAX") == 0)
        return -1;
    return std::strtol(decl.c_str() + open + 1, nullptr, 10);
}

// rfind from position 0 can only match at the start.
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// Declared types are compared case-sensitively against upper-case names, in the order below. Only
// an empty declaration is typed from the values in column `index`, which every row must hold.
WireType wireTypeFor(const ColumnInfo& column, const std::vector<std::vector<Cell>>& rows, std::size_t index,
                     bool plpAllowed) {
    const std::string& decl = column.declaredType;
    // A MAX type goes in chunks from TDS 7.2 on; an older client gets it as text or ntext, whole, as
    // SQL Server sends it.
    auto legacy = [](bool national) {
        return national ? WireType{TypeNText, 0x7FFFFFFE} : WireType{TypeText, 0x7FFFFFFF};
    };
    // Lengths are in bytes, two per character for national types, so NVARCHAR(100) gives 200. Past
    // 8000 bytes, or for MAX, the length becomes 0xFFFF when chunks are allowed, and otherwise the
    // legacy type is used.
    auto text = [&](std::uint8_t type, long chars, bool national) {
        WireType w{type, 0};
        if (chars < 0 || chars * (national ? 2 : 1) > 8000) {
            if (!plpAllowed)
                return legacy(national);
            w.maxLength = 0xFFFF;
        } else {
            w.maxLength = static_cast<std::uint32_t>(chars * (national ? 2 : 1));
        }
        return w;
    };
    if (startsWith(decl, "VARCHAR"))
        return text(TypeBigVarChar, sizeIn(decl), false);
    if (startsWith(decl, "CHAR"))
        return text(TypeBigChar, sizeIn(decl), false);
    if (startsWith(decl, "NVARCHAR"))
        return text(TypeNVarChar, sizeIn(decl), true);
    if (startsWith(decl, "NCHAR"))
        return text(TypeNChar, sizeIn(decl), true);
    if (decl == "TEXT")
        return legacy(false);
    if (decl == "NTEXT")
        return legacy(true);
    if (decl == "INT" || decl == "INTEGER")
        return {TypeIntN, 4};
    if (decl == "BIGINT")
        return {TypeIntN, 8};
    if (decl == "SMALLINT")
        return {TypeIntN, 2};
    if (decl == "TINYINT")
        return {TypeIntN, 1};
    if (decl == "BIT")
        return {TypeBitN, 1};
    if (decl == "FLOAT" || decl == "REAL" || decl == "DOUBLE")
        return {TypeFltN, 8};
    if (!decl.empty())
        return text(TypeNVarChar, 4000, true);
    // An expression: typed by what it holds.
    bool anyText = false, anyReal = false, anyInt = false, anyBlob = false, wide = false;
    std::size_t longest = 0;
    for (const auto& row : rows) {
        const Cell& c = row[index];
        switch (c.kind) {
        case Cell::Int:
            anyInt = true;
            // A value outside the 32-bit range makes the column 8 bytes wide.
            wide = wide || c.i < INT32_MIN || c.i > INT32_MAX;
            break;
        case Cell::Real:
            anyReal = true;
            break;
        case Cell::Text:
            anyText = true;
            // Text is measured in UTF-16 units, the unit nvarchar counts in.
            longest = std::max(longest, text::utf16Units(c.s));
            break;
        case Cell::Blob:
            anyBlob = true;
            longest = std::max(longest, c.s.size());
            break;
        default:
            break;
        }
    }
    // Precedence is blob, text, real, then integer. A column of only NULLs, or with no rows, ends
    // as a 4-byte integer.
    if (anyBlob)
        return {TypeBigVarBin, longest > 8000 && plpAllowed ? 0xFFFFu : 8000u};
    if (anyText)
        return text(TypeNVarChar, longest > 4000 ? -1 : 4000, true);
    if (anyReal)
        return {TypeFltN, 8};
    if (anyInt && wide)
        return {TypeIntN, 8};
    return {TypeIntN, 4};
}

std::string cellText(const Cell& c) {
    switch (c.kind) {
    case Cell::Int:
        return std::to_string(c.i);
    case Cell::Real: {
        char buf[64];
        // %.15g prints at most 15 significant digits: 0.1 stays 0.1 and 1e20 becomes 1e+20.
        std::snprintf(buf, sizeof buf, "%.15g", c.d);
        return buf;
    }
    default:
        return c.s;
    }
}

void writeTypeInfo(Writer& w, const WireType& t, bool tds72) {
    w.u8(t.type);
    // Legacy text carries a 4-byte length, the 5-byte collation, then the table name.
    if (t.isLegacyText()) {
        w.u32(t.maxLength);
        w.bytes(std::string_view(reinterpret_cast<const char*>(kCollation), 5));
        // The table name: no parts from TDS 7.2 on, an empty name before.
        if (tds72)
            w.u8(0);
        else
            w.u16(0);
        return;
    }
    // Fixed numeric types carry a 1-byte length, and binary a 2-byte length with no collation.
    // Every remaining character type has a 2-byte length followed by the collation.
    switch (t.type) {
    case TypeIntN:
    case TypeBitN:
    case TypeFltN:
        w.u8(t.maxLength);
        break;
    case TypeBigVarBin:
        w.u16(t.maxLength);
        break;
    default:
        w.u16(t.maxLength);
        w.bytes(std::string_view(reinterpret_cast<const char*>(kCollation), 5));
        break;
    }
}

void writePlp(Writer& w, std::string_view data) {
    // Writes the total length, one chunk with its 4-byte length and the data, then a zero-length
    // chunk as terminator. 6 bytes of data take 8 + 4 + 6 + 4 = 22 bytes, while empty data takes
    // only the total and the terminator.
    w.u64(data.size());
    if (!data.empty()) {
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.bytes(data);
    }
    w.u32(0);
}

void writeValue(Writer& w, const WireType& t, const Cell& c) {
    const bool null = c.kind == Cell::Null;
    switch (t.type) {
    case TypeIntN:
    case TypeBitN: {
        if (null) {
            w.u8(0);
            return;
        }
        // Real values truncate toward zero, and text is parsed with strtoll, giving 0 when it
        // holds no number.
        std::int64_t v = c.kind == Cell::Int    ? c.i
                         : c.kind == Cell::Real ? static_cast<std::int64_t>(c.d)
                                                : std::strtoll(c.s.c_str(), nullptr, 10);
        if (t.type == TypeBitN)
            v = v != 0;
        w.u8(t.maxLength);
        // Little-endian, maxLength bytes: -2 with length 4 gives FE FF FF FF.
        for (std::uint32_t k = 0; k < t.maxLength; ++k)
            w.u8(static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) >> (8 * k)) & 0xFF));
        return;
    }
    case TypeFltN: {
        if (null) {
            w.u8(0);
            return;
        }
        double d = c.kind == Cell::Real  ? c.d
                   : c.kind == Cell::Int ? static_cast<double>(c.i)
                                         : std::atof(c.s.c_str());
        std::uint64_t bits;
        // memcpy copies the IEEE bits without breaking aliasing rules.
        std::memcpy(&bits, &d, sizeof bits);
        w.u8(8);
        w.u64(bits);
        return;
    }
    default:
        break;
    }
    std::string data;
    if (!null) {
        // Binary passes through raw, national text becomes UTF-16LE, and other text becomes code
        // page 936, with '?' for characters it lacks.
        if (t.type == TypeBigVarBin)
            data = c.s;
        else if (t.isNational())
            data = text::utf8ToUtf16le(cellText(c));
        else
            data = text::utf8ToCodePage(cellText(c), 936);
    }
    if (t.plp()) {
        // An all-ones total length marks NULL for chunked values.
        if (null)
            w.u64(~0ull);
        else
            writePlp(w, data);
        return;
    }
    if (t.isLegacyText()) {
        if (null) {
            w.u8(0); // no text pointer
            return;
        }
        // A set value is the pointer length 16, a 16-byte text pointer, an 8-byte timestamp, then
        // the 4-byte data length and the data.
        w.u8(16);
        w.bytes(std::string(16, '\x01')); // text pointer
        w.bytes(std::string(8, '\0'));    // timestamp
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.bytes(data);
        return;
    }
    if (null) {
        // 0xFFFF as the length marks NULL for the types with a 2-byte length.
        w.u16(0xFFFF);
        return;
    }
    // Longer data is cut to maxLength bytes.
    if (data.size() > t.maxLength)
        data.resize(t.maxLength);
    // Fixed-width types are padded with spaces, two bytes each for national types: NCHAR(5), 10
    // bytes, turns ab into ab plus three spaces.
    if (t.type == TypeBigChar || t.type == TypeNChar)
        while (data.size() + (t.isNational() ? 2 : 1) <= t.maxLength)
            data += t.isNational() ? std::string(" \0", 2) : std::string(" ");
    w.u16(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
}

} // namespace tds_test_server::detail
