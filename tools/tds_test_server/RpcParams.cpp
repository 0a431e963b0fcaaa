// Reading request parameters: every data type a driver may bind, decoded to a cell.

#include "tools/tds_test_server/RpcParams.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tds_test_server::detail {
namespace {

// National types are decoded as UTF-16LE. Other text uses a code page picked from an LCID held in
// the low 20 bits of the first three collation bytes. For example, 09 04 D0 gives 0x0409, because
// only the low nibble of the third byte counts. Without collation bytes, the fixed default LCID
// applies.
std::string decodeText(std::string_view bytes, bool national, const std::uint8_t* collation) {
    if (national)
        return text::utf16leToUtf8(bytes);
    std::uint32_t lcid = 0x0804;
    if (collation)
        lcid = collation[0] | (collation[1] << 8) | ((collation[2] & 0x0F) << 16);
    return text::codePageToUtf8(bytes, text::codePageOfLcid(lcid));
}

// A declared total of all ones marks null, and nothing else is read. Otherwise, length-prefixed
// chunks are appended until a zero-length chunk ends the value.
std::string readPlp(Reader& r, bool& null) {
    const std::uint64_t total = r.u64();
    null = total == ~0ull;
    std::string out;
    if (null)
        return out;
    while (true) {
        const std::uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        out.append(r.bytes(chunk));
        // The size is checked after each chunk, so an endless run of chunks fails once the value
        // passes kMaxMessage.
        if (out.size() > kMaxMessage)
            throw ProtocolError("value too long");
    }
    return out;
}

// Reads up to 8 bytes, least significant first, as a signed value. A shorter value with its top
// bit set is sign-extended: FF FF gives 0xFFFF, then the high bits are set, giving -1.
std::int64_t littleEndian(std::string_view b) {
    std::uint64_t v = 0;
    for (std::size_t k = b.size(); k-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(b[k]);
    if (!b.empty() && b.size() < 8 && (static_cast<unsigned char>(b.back()) & 0x80))
        v |= ~0ull << (8 * b.size());
    return static_cast<std::int64_t>(v);
}

std::string dateTimeText(std::int64_t days, std::int64_t ticks300) {
    // Days since 1900-01-01, then three-hundredths of a second since midnight.
    std::int64_t z = days + 693901 - 60; // to days since 0000-03-01 (civil calendar)
    // A 400-year era holds 146097 days. Subtracting 146096 before dividing makes negative day
    // counts round toward the earlier era.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // The computed year starts in March, so January and February belong to the next calendar year.
    if (m <= 2)
        ++y;
    // Converts 1/300-second ticks to milliseconds, rounded: 300 ticks gives 3001/3 = 1000 ms, and
    // 1 tick gives 11/3 = 3 ms.
    const std::int64_t ms = (ticks300 * 10 + 1) / 3;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

// Formats a byte as two uppercase hex digits, so 0xA7 gives "A7".
std::string hexByte(std::uint8_t value) {
    char out[3];
    std::snprintf(out, sizeof out, "%02X", value);
    return out;
}

// Names of "@P1 nvarchar(50),@P2 int" in order.
std::vector<std::string> declaredNames(const std::string& declarations) {
    std::vector<std::string> names;
    // Parentheses are counted so that the comma in "decimal(10,2)" does not start a new
    // declaration. Only the first '@' after the start or after a top-level comma is taken.
    int depth = 0;
    bool atStart = true;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        const char c = declarations[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
            atStart = true;
        else if (c == '@' && atStart) {
            std::size_t k = i + 1;
            while (k < declarations.size() &&
                   (std::isalnum(static_cast<unsigned char>(declarations[k])) || declarations[k] == '_'))
                ++k;
            // The name keeps its '@'. For "@a decimal(10,2),@b int" this yields "@a" and "@b".
            names.push_back(declarations.substr(i, k - i));
            atStart = false;
            // Jumps to the last name character, so the loop's ++i resumes just after the name.
            i = k - 1;
        }
    }
    return names;
}

} // namespace

RpcParam readParam(Reader& r) {
    RpcParam p;
    const std::uint8_t nameLength = r.u8();
    // The name length counts UTF-16 code units, so twice as many bytes are read.
    p.name = text::utf16leToUtf8(r.bytes(nameLength * 2u));
    // Only bit 0 of the status byte is kept; it marks an output parameter.
    p.output = (r.u8() & 0x01) != 0;
    const std::uint8_t type = r.u8();
    Cell& v = p.value;
    auto setInt = [&](std::string_view b) {
        v.kind = Cell::Int;
        v.i = littleEndian(b);
    };
    // Eight bytes are taken as a double. Any other length is read as a 4-byte float and widened.
    auto setReal = [&](std::string_view b) {
        v.kind = Cell::Real;
        if (b.size() == 8) {
            std::memcpy(&v.d, b.data(), 8);
        } else {
            float f;
            std::memcpy(&f, b.data(), 4);
            v.d = f;
        }
    };
    switch (type) {
    // A null parameter keeps the default-constructed cell.
    case TypeNull:
        return p;
    case TypeInt1:
        v.kind = Cell::Int;
        // Read unsigned, so 0xFF gives 255. Going through setInt would sign-extend it to -1.
        v.i = r.u8();
        return p;
    case TypeBit:
        setInt(r.bytes(1));
        v.i = v.i != 0;
        return p;
    case TypeInt2:
        setInt(r.bytes(2));
        return p;
    case TypeInt4:
        setInt(r.bytes(4));
        return p;
    case TypeInt8:
        setInt(r.bytes(8));
        return p;
    case TypeFlt4:
        setReal(r.bytes(4));
        return p;
    case TypeFlt8:
        setReal(r.bytes(8));
        return p;
    case TypeIntN:
    case TypeBitN:
    case TypeFltN:
    case TypeMoneyN:
    case TypeDateTimeN:
    case TypeGuid: {
        r.u8(); // maximum length
        const std::uint8_t len = r.u8();
        // An actual length of 0 means null, and the cell stays default.
        if (len == 0)
            return p;
        const auto b = r.bytes(len);
        if (type == TypeIntN) {
            // A 1-byte integer stays unsigned here, as in the fixed-length case.
            if (len == 1) {
                v.kind = Cell::Int;
                v.i = static_cast<unsigned char>(b[0]);
            } else {
                setInt(b);
            }
        } else if (type == TypeBitN) {
            setInt(b);
            v.i = v.i != 0;
        } else if (type == TypeFltN) {
            if (len != 4 && len != 8)
                throw ProtocolError("bad float length");
            setReal(b);
        } else if (type == TypeMoneyN) {
            // An 8-byte money value arrives as its high four bytes, then its low four bytes. The
            // low half is cast to uint32 so that its sign bit is not spread into the high half. A
            // 4-byte value is read whole.
            const std::int64_t raw =
                len == 8 ? static_cast<std::int64_t>(
                               (static_cast<std::uint64_t>(littleEndian(b.substr(0, 4))) << 32) |
                               static_cast<std::uint32_t>(littleEndian(b.substr(4, 4))))
                         : littleEndian(b);
            v.kind = Cell::Real;
            // Money holds four decimal places, so a raw 12345 becomes 1.2345.
            v.d = static_cast<double>(raw) / 10000.0;
        } else if (type == TypeDateTimeN) {
            v.kind = Cell::Text;
            if (len == 8)
                v.s = dateTimeText(littleEndian(b.substr(0, 4)), littleEndian(b.substr(4, 4)));
            else
                v.s = dateTimeText(littleEndian(b.substr(0, 2)) & 0xFFFF,
                                   (littleEndian(b.substr(2, 2)) & 0xFFFF) * 60 * 300);
        } else {
            // The GUID bytes are kept raw, in wire order.
            v.kind = Cell::Blob;
            v.s = std::string(b);
        }
        return p;
    }
    case TypeDecimalN:
    case TypeNumericN: {
        r.u8(); // maximum length
        r.u8(); // precision
        const std::uint8_t scale = r.u8();
        const std::uint8_t len = r.u8();
        if (len == 0)
            return p;
        const auto b = r.bytes(len);
        double magnitude = 0;
        // Byte 0 is the sign. The rest is a little-endian magnitude, summed from the most
        // significant byte down. For example, 39 30 gives 12345, and a scale of 2 makes it 123.45.
        for (std::size_t k = b.size(); k-- > 1;)
            magnitude = magnitude * 256 + static_cast<unsigned char>(b[k]);
        for (int k = 0; k < scale; ++k)
            magnitude /= 10;
        v.kind = Cell::Real;
        // A sign byte of 0 means negative.
        v.d = b[0] == 0 ? -magnitude : magnitude;
        return p;
    }
    case TypeBigVarChar:
    case TypeBigChar:
    case TypeNVarChar:
    case TypeNChar:
    case TypeBigVarBin:
    case TypeBigBinary: {
        const std::uint16_t maxLength = r.u16();
        const bool binary = type == TypeBigVarBin || type == TypeBigBinary;
        std::uint8_t collation[5] = {};
        // Only character types carry the 5 collation bytes; binary types omit them.
        if (!binary)
            std::memcpy(collation, r.bytes(5).data(), 5);
        std::string data;
        bool null = false;
        // A maximum length of 0xFFFF marks a max type sent as chunked PLP. A length of 0xFFFF on a
        // sized type means null.
        if (maxLength == 0xFFFF) {
            data = readPlp(r, null);
        } else {
            const std::uint16_t len = r.u16();
            null = len == 0xFFFF;
            // SQL Server refuses a value longer than its own declaration rather than cutting it.
            if (!null && len > maxLength)
                throw SqlError(Message{8016, 1, 16,
                                       "The incoming tabular data stream (TDS) remote procedure call (RPC) "
                                       "protocol stream is incorrect. Parameter \"" +
                                           p.name + "\": Data type 0x" + hexByte(type) +
                                           " has an invalid data length or metadata length."});
            if (!null)
                data = std::string(r.bytes(len));
        }
        if (null)
            return p;
        if (binary) {
            v.kind = Cell::Blob;
            v.s = std::move(data);
        } else {
            v.kind = Cell::Text;
            v.s = decodeText(data, type == TypeNVarChar || type == TypeNChar, collation);
        }
        return p;
    }
    case TypeText:
    case TypeNText:
    case TypeImage: {
        // Legacy large types have a 4-byte maximum length, and a 4-byte actual length in which all
        // ones means null.
        r.u32(); // maximum length
        std::uint8_t collation[5] = {};
        if (type != TypeImage)
            std::memcpy(collation, r.bytes(5).data(), 5);
        const std::uint32_t len = r.u32();
        if (len == 0xFFFFFFFF)
            return p;
        const auto data = r.bytes(len);
        if (type == TypeImage) {
            v.kind = Cell::Blob;
            v.s = std::string(data);
        } else {
            v.kind = Cell::Text;
            v.s = decodeText(data, type == TypeNText, collation);
        }
        return p;
    }
    default:
        throw SqlError(
            Message{50000, 1, 16,
                    "Parameter type 0x" + std::to_string(type) + " is not supported by this test server."});
    }
}

// Maps the numbers a client may send in place of a procedure name. Any other number gives an empty
// string.
const char* procedureName(std::uint16_t id) {
    switch (id) {
    case 1:
        return "sp_cursor";
    case 2:
        return "sp_cursoropen";
    case 3:
        return "sp_cursorprepare";
    case 4:
        return "sp_cursorexecute";
    case 5:
        return "sp_cursorprepexec";
    case 6:
        return "sp_cursorunprepare";
    case 7:
        return "sp_cursorfetch";
    case 8:
        return "sp_cursoroption";
    case 9:
        return "sp_cursorclose";
    case 10:
        return "sp_executesql";
    case 11:
        return "sp_prepare";
    case 12:
        return "sp_execute";
    case 13:
        return "sp_prepexec";
    case 14:
        return "sp_prepexecrpc";
    case 15:
        return "sp_unprepare";
    default:
        return "";
    }
}

std::string RpcCall::textAt(std::size_t k) const {
    return k < params.size() && params[k].value.kind == Cell::Text ? params[k].value.s : std::string();
}

std::int64_t RpcCall::intAt(std::size_t k) const {
    return k < params.size() && params[k].value.kind == Cell::Int ? params[k].value.i : -1;
}

std::vector<Param> RpcCall::values(std::size_t first, const std::string& declarations) const {
    const auto names = declaredNames(declarations);
    std::vector<Param> out;
    for (std::size_t k = first; k < params.size(); ++k) {
        std::string n = params[k].name;
        // Declared names fill only unnamed parameters, by position counted from first. With first
        // = 2, parameter 2 gets the first declared name. Parameters beyond the declarations stay
        // unnamed.
        if (n.empty() && k - first < names.size())
            n = names[k - first];
        out.push_back(Param{n, params[k].value});
    }
    return out;
}

} // namespace tds_test_server::detail
