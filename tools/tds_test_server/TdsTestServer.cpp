#include "TdsTestServer.h"

#include "Engine.h"
#include "TdsText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <condition_variable>
#include <thread>
#include <unistd.h>

namespace tds_test_server {
namespace {

// ---- Wire constants -----------------------------------------------------------------------------

enum PacketType : std::uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    PreLogin = 0x12,
};

enum TokenType : std::uint8_t {
    ReturnStatus = 0x79,
    ColMetadata = 0x81,
    ErrorToken = 0xAA,
    InfoToken = 0xAB,
    ReturnValue = 0xAC,
    LoginAck = 0xAD,
    RowToken = 0xD1,
    EnvChange = 0xE3,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

enum DoneStatus : std::uint16_t { DoneMore = 0x01, DoneError = 0x02, DoneCount = 0x10, DoneAttn = 0x20 };

enum DataType : std::uint8_t {
    TypeNull = 0x1F,
    TypeInt1 = 0x30,
    TypeBit = 0x32,
    TypeInt2 = 0x34,
    TypeInt4 = 0x38,
    TypeDateTim4 = 0x3A,
    TypeFlt4 = 0x3B,
    TypeMoney = 0x3C,
    TypeDateTime = 0x3D,
    TypeFlt8 = 0x3E,
    TypeMoney4 = 0x7A,
    TypeInt8 = 0x7F,
    TypeGuid = 0x24,
    TypeIntN = 0x26,
    TypeDateN = 0x28,
    TypeTimeN = 0x29,
    TypeDateTime2N = 0x2A,
    TypeDateTimeOffsetN = 0x2B,
    TypeBitN = 0x68,
    TypeDecimalN = 0x6A,
    TypeNumericN = 0x6C,
    TypeFltN = 0x6D,
    TypeMoneyN = 0x6E,
    TypeDateTimeN = 0x6F,
    TypeImage = 0x22,
    TypeText = 0x23,
    TypeNText = 0x63,
    TypeBigVarBin = 0xA5,
    TypeBigVarChar = 0xA7,
    TypeBigBinary = 0xAD,
    TypeBigChar = 0xAF,
    TypeNVarChar = 0xE7,
    TypeNChar = 0xEF,
};

// Chinese_PRC_CI_AS: LCID 0x0804, case-, kana- and width-insensitive, sort id 0.
constexpr std::uint8_t kCollation[5] = {0x04, 0x08, 0xD0, 0x00, 0x00};
constexpr const char* kServerName = "TDSTEST";
constexpr std::size_t kMaxMessage = 16u << 20;

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Reading and writing ------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(std::string_view data) : d_(data) {}
    std::size_t remaining() const { return d_.size() - p_; }
    bool atEnd() const { return p_ >= d_.size(); }
    std::size_t position() const { return p_; }
    std::uint8_t peek() const {
        need(1);
        return static_cast<std::uint8_t>(d_[p_]);
    }
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(d_[p_++]);
    }
    std::uint16_t u16() {
        need(2);
        const auto v = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
        p_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | byte(static_cast<std::size_t>(k));
        p_ += 4;
        return v;
    }
    std::uint64_t u64() {
        const std::uint64_t lo = u32();
        const std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    std::string_view bytes(std::size_t n) {
        need(n);
        auto v = d_.substr(p_, n);
        p_ += n;
        return v;
    }
    void skip(std::size_t n) { bytes(n); }

private:
    void need(std::size_t n) const {
        if (n > remaining())
            throw ProtocolError("truncated message");
    }
    std::uint32_t byte(std::size_t k) const { return static_cast<unsigned char>(d_[p_ + k]); }
    std::string_view d_;
    std::size_t p_ = 0;
};

struct Writer {
    std::string b;
    void u8(std::uint32_t v) { b += static_cast<char>(v & 0xFF); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void bytes(std::string_view s) { b.append(s.data(), s.size()); }
    // Length-prefixed UCS-2 text, the length counted in characters.
    void bVarChar(const std::string& utf8) {
        std::string ucs = text::utf8ToUtf16le(utf8);
        if (ucs.size() > 510)
            ucs.resize(510);
        u8(static_cast<std::uint32_t>(ucs.size() / 2));
        bytes(ucs);
    }
    void usVarChar(const std::string& utf8) {
        std::string ucs = text::utf8ToUtf16le(utf8);
        if (ucs.size() > 131070)
            ucs.resize(131070);
        u16(static_cast<std::uint32_t>(ucs.size() / 2));
        bytes(ucs);
    }
    // A token whose body follows a 16-bit length.
    template <class F> void lengthPrefixed(std::uint8_t token, F body) {
        u8(token);
        const std::size_t at = b.size();
        u16(0);
        body();
        const std::size_t len = b.size() - at - 2;
        b[at] = static_cast<char>(len & 0xFF);
        b[at + 1] = static_cast<char>((len >> 8) & 0xFF);
    }
};

// ---- Result typing ------------------------------------------------------------------------------

struct WireType {
    std::uint8_t type = TypeNVarChar;
    std::uint32_t maxLength = 8000; // bytes; 0xFFFF: a MAX type sent in chunks
    bool plp() const { return maxLength == 0xFFFF; }
    bool isText() const {
        return type == TypeBigVarChar || type == TypeBigChar || type == TypeNVarChar || type == TypeNChar ||
               type == TypeText || type == TypeNText;
    }
    bool isNational() const { return type == TypeNVarChar || type == TypeNChar || type == TypeNText; }
    bool isLegacyText() const { return type == TypeText || type == TypeNText; }
};

long sizeIn(const std::string& decl) {
    const auto open = decl.find('(');
    if (open == std::string::npos)
        return 1;
    if (decl.compare(open + 1, 3, "MAX") == 0)
        return -1;
    return std::strtol(decl.c_str() + open + 1, nullptr, 10);
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

WireType wireTypeFor(const ColumnInfo& column, const std::vector<std::vector<Cell>>& rows, std::size_t index,
                     bool plpAllowed) {
    const std::string& decl = column.declaredType;
    // A MAX type goes in chunks from TDS 7.2 on; an older client gets it as text or ntext, whole, as
    // SQL Server sends it.
    auto legacy = [](bool national) {
        return national ? WireType{TypeNText, 0x7FFFFFFE} : WireType{TypeText, 0x7FFFFFFF};
    };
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
            wide = wide || c.i < INT32_MIN || c.i > INT32_MAX;
            break;
        case Cell::Real:
            anyReal = true;
            break;
        case Cell::Text:
            anyText = true;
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
        std::snprintf(buf, sizeof buf, "%.15g", c.d);
        return buf;
    }
    default:
        return c.s;
    }
}

void writeTypeInfo(Writer& w, const WireType& t, bool tds72) {
    w.u8(t.type);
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
        std::int64_t v = c.kind == Cell::Int    ? c.i
                         : c.kind == Cell::Real ? static_cast<std::int64_t>(c.d)
                                                : std::strtoll(c.s.c_str(), nullptr, 10);
        if (t.type == TypeBitN)
            v = v != 0;
        w.u8(t.maxLength);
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
        if (t.type == TypeBigVarBin)
            data = c.s;
        else if (t.isNational())
            data = text::utf8ToUtf16le(cellText(c));
        else
            data = text::utf8ToCodePage(cellText(c), 936);
    }
    if (t.plp()) {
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
        w.u8(16);
        w.bytes(std::string(16, '\x01')); // text pointer
        w.bytes(std::string(8, '\0'));    // timestamp
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.bytes(data);
        return;
    }
    if (null) {
        w.u16(0xFFFF);
        return;
    }
    if (data.size() > t.maxLength)
        data.resize(t.maxLength);
    if (t.type == TypeBigChar || t.type == TypeNChar)
        while (data.size() + (t.isNational() ? 2 : 1) <= t.maxLength)
            data += t.isNational() ? std::string(" \0", 2) : std::string(" ");
    w.u16(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
}

// ---- Request parameters -------------------------------------------------------------------------

struct RpcParam {
    std::string name;
    bool output = false;
    Cell value;
};

std::string decodeText(std::string_view bytes, bool national, const std::uint8_t* collation) {
    if (national)
        return text::utf16leToUtf8(bytes);
    std::uint32_t lcid = 0x0804;
    if (collation)
        lcid = collation[0] | (collation[1] << 8) | ((collation[2] & 0x0F) << 16);
    return text::codePageToUtf8(bytes, text::codePageOfLcid(lcid));
}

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
        if (out.size() > kMaxMessage)
            throw ProtocolError("value too long");
    }
    return out;
}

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
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    const std::int64_t ms = (ticks300 * 10 + 1) / 3;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

std::string hexByte(std::uint8_t value) {
    char out[3];
    std::snprintf(out, sizeof out, "%02X", value);
    return out;
}

RpcParam readParam(Reader& r) {
    RpcParam p;
    const std::uint8_t nameLength = r.u8();
    p.name = text::utf16leToUtf8(r.bytes(nameLength * 2u));
    p.output = (r.u8() & 0x01) != 0;
    const std::uint8_t type = r.u8();
    Cell& v = p.value;
    auto setInt = [&](std::string_view b) {
        v.kind = Cell::Int;
        v.i = littleEndian(b);
    };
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
    case TypeNull:
        return p;
    case TypeInt1:
        v.kind = Cell::Int;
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
        if (len == 0)
            return p;
        const auto b = r.bytes(len);
        if (type == TypeIntN) {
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
            const std::int64_t raw =
                len == 8 ? static_cast<std::int64_t>(
                               (static_cast<std::uint64_t>(littleEndian(b.substr(0, 4))) << 32) |
                               static_cast<std::uint32_t>(littleEndian(b.substr(4, 4))))
                         : littleEndian(b);
            v.kind = Cell::Real;
            v.d = static_cast<double>(raw) / 10000.0;
        } else if (type == TypeDateTimeN) {
            v.kind = Cell::Text;
            if (len == 8)
                v.s = dateTimeText(littleEndian(b.substr(0, 4)), littleEndian(b.substr(4, 4)));
            else
                v.s = dateTimeText(littleEndian(b.substr(0, 2)) & 0xFFFF,
                                   (littleEndian(b.substr(2, 2)) & 0xFFFF) * 60 * 300);
        } else {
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
        for (std::size_t k = b.size(); k-- > 1;)
            magnitude = magnitude * 256 + static_cast<unsigned char>(b[k]);
        for (int k = 0; k < scale; ++k)
            magnitude /= 10;
        v.kind = Cell::Real;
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
        if (!binary)
            std::memcpy(collation, r.bytes(5).data(), 5);
        std::string data;
        bool null = false;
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

// Names of "@P1 nvarchar(50),@P2 int" in order.
std::vector<std::string> declaredNames(const std::string& declarations) {
    std::vector<std::string> names;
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
            names.push_back(declarations.substr(i, k - i));
            atStart = false;
            i = k - 1;
        }
    }
    return names;
}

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

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Fault {
    std::regex pattern;
    int number;
    std::string message;
    bool hang = false; // no answer at all, as a server that stopped answering
};

// ---- Server state -------------------------------------------------------------------------------

struct ServerCore {
    Options options;
    std::unique_ptr<Engine> engine;
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::uint16_t boundPort = 0;
    std::thread acceptThread;
    std::atomic<bool> running{false};
    std::atomic<int> nextSpid{51};

    std::mutex mutex; // guards everything below
    struct Client {
        int fd = -1;
        std::thread thread;
        bool finished = false;
    };
    std::list<Client> clients;
    std::vector<Fault> faults;
    int dropAfter = -1;
    std::uint64_t dropGeneration = 0;
    bool refuseLogins = false;
    bool dropOnce = false;
    std::vector<std::string> log;
    Session runSession;

    void ensureEngine() {
        if (engine)
            return;
        engine = std::make_unique<Engine>(options.databasePath);
        engine->outputClause = options.outputClause;
    }
    void acceptLoop();
    void serve(int fd);
    void reapFinished();
    // Logs a request and finds the fault it is to meet. The pattern sees the statement itself, the log
    // also the procedure that carried it.
    std::optional<Fault> faultFor(const std::string& logged, const std::string& statement) {
        std::unique_lock<std::mutex> lock(mutex);
        log.push_back(logged);
        for (const auto& f : faults) {
            if (!std::regex_search(statement, f.pattern))
                continue;
            if (f.hang) {
                // Holds the request unanswered until the faults are cleared or the server stops, then
                // ends the connection without a word.
                const std::uint64_t generation = dropGeneration;
                faultsChanged.wait(lock, [&] { return dropGeneration != generation || !running; });
                throw ProtocolError("the server stopped answering");
            }
            return f;
        }
        return std::nullopt;
    }
    std::condition_variable faultsChanged;
    std::optional<Fault> faultFor(const std::string& statement) { return faultFor(statement, statement); }
};

class Connection {
public:
    Connection(ServerCore& server, int fd) : server_(server), fd_(fd) {
        session_.spid = server.nextSpid++;
        if (session_.spid > 32000)
            session_.spid = 51;
        session_.nocount = server.options.nocountAtLogin;
    }

    void run() {
        try {
            serve();
        } catch (const ProtocolError&) {
            // A malformed or truncated message ends the connection, as a real server would.
        }
        server_.engine->endSession(session_);
    }

private:
    bool tds72() const { return version_ >= 0x72; }

    bool receiveAll(char* buf, std::size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd_, buf, n, 0);
            if (got == 0)
                return false;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            buf += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool readMessage(std::uint8_t& type, std::string& payload) {
        payload.clear();
        while (true) {
            char header[8];
            if (!receiveAll(header, 8))
                return false;
            type = static_cast<std::uint8_t>(header[0]);
            const std::uint8_t status = static_cast<std::uint8_t>(header[1]);
            const std::size_t length =
                (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
            if (length < 8)
                throw ProtocolError("bad packet length");
            const std::size_t old = payload.size();
            if (old + length - 8 > kMaxMessage)
                throw ProtocolError("message too long");
            payload.resize(old + length - 8);
            if (!receiveAll(payload.data() + old, length - 8))
                return false;
            if (status & 0x01)
                return true;
        }
    }

    void send(std::uint8_t type, const std::string& data) {
        if (server_.options.latency.count() > 0)
            std::this_thread::sleep_for(server_.options.latency);
        const std::size_t chunk = packetSize_ - 8;
        std::size_t offset = 0;
        std::uint8_t packetId = 1;
        do {
            const std::size_t n = std::min(chunk, data.size() - offset);
            const bool last = offset + n >= data.size();
            std::string packet;
            packet.reserve(n + 8);
            packet += static_cast<char>(type);
            packet += static_cast<char>(last ? 0x01 : 0x00);
            packet += static_cast<char>(((n + 8) >> 8) & 0xFF);
            packet += static_cast<char>((n + 8) & 0xFF);
            packet += static_cast<char>((session_.spid >> 8) & 0xFF);
            packet += static_cast<char>(session_.spid & 0xFF);
            packet += static_cast<char>(packetId++);
            packet += '\0';
            packet.append(data, offset, n);
            const char* p = packet.data();
            std::size_t left = packet.size();
            while (left > 0) {
                const ssize_t sent = ::send(fd_, p, left, MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent <= 0)
                    throw ProtocolError("client went away");
                p += sent;
                left -= static_cast<std::size_t>(sent);
            }
            offset += n;
        } while (offset < data.size());
    }

    // ---- Tokens

    void message(Writer& w, const Message& m) {
        w.lengthPrefixed(m.severity > 10 ? ErrorToken : InfoToken, [&] {
            w.u32(static_cast<std::uint32_t>(m.number));
            w.u8(static_cast<std::uint32_t>(m.state));
            w.u8(static_cast<std::uint32_t>(m.severity));
            w.usVarChar(m.text);
            w.bVarChar(kServerName);
            w.bVarChar("");
            if (tds72())
                w.u32(1);
            else
                w.u16(1);
        });
    }

    void done(Writer& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
              std::uint64_t count) {
        w.u8(token);
        w.u16(status);
        w.u16(command);
        if (tds72())
            w.u64(count);
        else
            w.u32(static_cast<std::uint32_t>(count));
    }

    void envChange(Writer& w, std::uint8_t type, const std::string& newValue, const std::string& oldValue) {
        w.lengthPrefixed(EnvChange, [&] {
            w.u8(type);
            w.bVarChar(newValue);
            w.bVarChar(oldValue);
        });
    }

    void envChangeBytes(Writer& w, std::uint8_t type, std::string_view newValue, std::string_view oldValue) {
        w.lengthPrefixed(EnvChange, [&] {
            w.u8(type);
            w.u8(static_cast<std::uint32_t>(newValue.size()));
            w.bytes(newValue);
            w.u8(static_cast<std::uint32_t>(oldValue.size()));
            w.bytes(oldValue);
        });
    }

    std::string descriptor() const {
        std::string d(8, '\0');
        for (int k = 0; k < 8; ++k)
            d[static_cast<std::size_t>(k)] = static_cast<char>((session_.transactionId >> (8 * k)) & 0xFF);
        return d;
    }

    void transactionEvents(Writer& w, const StatementOutcome& out) {
        if (!tds72())
            return;
        for (auto e : out.transactionEvents) {
            if (e == TransactionEvent::Begin)
                envChangeBytes(w, 8, descriptor(), {});
            else if (e == TransactionEvent::Commit)
                envChangeBytes(w, 9, {}, descriptor());
            else if (e == TransactionEvent::Rollback)
                envChangeBytes(w, 10, {}, descriptor());
        }
    }

    std::vector<WireType> typesOf(const StatementOutcome& out) const {
        std::vector<WireType> types;
        for (std::size_t c = 0; c < out.columns.size(); ++c)
            types.push_back(wireTypeFor(out.columns[c], out.rows, c, tds72()));
        return types;
    }

    void metadata(Writer& w, const std::vector<ColumnInfo>& columns, const std::vector<WireType>& types) {
        w.u8(ColMetadata);
        w.u16(static_cast<std::uint32_t>(columns.size()));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (tds72())
                w.u32(0);
            else
                w.u16(0);
            std::uint16_t flags = 0;
            if (columns[c].nullable)
                flags |= 0x0001;
            if (columns[c].identity)
                flags |= 0x0010;
            w.u16(flags);
            writeTypeInfo(w, types[c], tds72());
            w.bVarChar(columns[c].name);
        }
    }

    void rowTokens(Writer& w, const std::vector<WireType>& types, const std::vector<std::vector<Cell>>& rows,
                   std::size_t first, std::size_t count) {
        for (std::size_t r = first; r < first + count && r < rows.size(); ++r) {
            w.u8(RowToken);
            for (std::size_t c = 0; c < types.size(); ++c)
                writeValue(w, types[c], rows[r][c]);
        }
    }

    void resultSet(Writer& w, const StatementOutcome& out) {
        const auto types = typesOf(out);
        metadata(w, out.columns, types);
        rowTokens(w, types, out.rows, 0, out.rows.size());
    }

    void returnInt(Writer& w, std::uint16_t ordinal, std::int64_t value) {
        w.u8(ReturnValue);
        w.u16(ordinal);
        w.bVarChar("");
        w.u8(0x01); // output parameter
        if (tds72())
            w.u32(0);
        else
            w.u16(0);
        w.u16(0x0001);
        writeTypeInfo(w, WireType{TypeIntN, 4}, tds72());
        Cell c;
        c.kind = Cell::Int;
        c.i = value;
        writeValue(w, WireType{TypeIntN, 4}, c);
    }

    static std::uint16_t commandOf(const std::string& statement) {
        std::size_t i = 0;
        while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i])))
            ++i;
        const std::string word = lowerAscii(statement.substr(i, 6));
        if (word == "select")
            return 0xC1;
        if (word == "insert")
            return 0xC3;
        if (word == "delete")
            return 0xC4;
        if (word == "update")
            return 0xC5;
        return 0;
    }

    // Writes the statements' tokens; true when one of them failed.
    bool outcomes(Writer& w, const std::vector<StatementOutcome>& outs, bool inProcedure,
                  std::uint16_t command) {
        bool anyError = false;
        for (std::size_t k = 0; k < outs.size(); ++k) {
            const auto& out = outs[k];
            if (out.databaseChanged)
                envChange(w, 1, "master", "master");
            transactionEvents(w, out);
            if (out.hasResultSet)
                resultSet(w, out);
            for (const auto& m : out.messages)
                message(w, m);
            std::uint16_t status = 0;
            if (out.hasCount)
                status |= DoneCount;
            if (out.error)
                status |= DoneError;
            if (inProcedure || k + 1 < outs.size())
                status |= DoneMore;
            done(w, inProcedure ? DoneInProc : Done, status, out.hasResultSet ? 0xC1 : command,
                 out.hasCount ? static_cast<std::uint64_t>(out.count) : 0);
            anyError = anyError || out.error;
        }
        return anyError;
    }

    void sendError(std::uint8_t doneToken, const Message& m) {
        Writer w;
        message(w, m);
        if (doneToken == DoneProc) {
            w.u8(ReturnStatus);
            w.u32(static_cast<std::uint32_t>(-6));
        }
        done(w, doneToken, DoneError, 0, 0);
        send(TabularResult, w.b);
    }

    // ---- Login

    void preLogin(const std::string&) {
        Writer w;
        struct Option {
            std::uint8_t token;
            std::string data;
        };
        const Option options[] = {
            {0x00, productVersion() + std::string("\x00\x00", 2)}, // version, sub-build 0
            {0x01, std::string("\x02", 1)},                        // ENCRYPT_NOT_SUP
            {0x02, std::string("\x00", 1)},                        // instance: matched
            {0x03, std::string()},                                 // thread id
            {0x04, std::string("\x00", 1)},                        // no MARS
        };
        std::size_t offset = std::size(options) * 5 + 1;
        for (const auto& o : options) {
            w.u8(o.token);
            w.u8(offset >> 8);
            w.u8(offset & 0xFF);
            w.u8(o.data.size() >> 8);
            w.u8(o.data.size() & 0xFF);
            offset += o.data.size();
        }
        w.u8(0xFF);
        for (const auto& o : options)
            w.bytes(o.data);
        send(TabularResult, w.b);
    }

    // Major, minor and build (big-endian) of the product that the newest TDS version stands for.
    std::string productVersion() const {
        switch (server_.options.maxTdsVersion) {
        case 0x71:
            return std::string("\x08\x00\x07\xF7", 4); // 8.0.2039
        case 0x72:
            return std::string("\x09\x00\x13\x88", 4); // 9.0.5000
        default:
            return std::string("\x0A\x32\x06\x40", 4); // 10.50.1600
        }
    }

    static std::string loginString(const std::string& payload, std::size_t at) {
        Reader r(payload);
        r.skip(at);
        const std::uint16_t offset = r.u16();
        const std::uint16_t chars = r.u16();
        Reader s(payload);
        s.skip(offset);
        return std::string(s.bytes(chars * 2u));
    }

    bool login(const std::string& payload) {
        Reader r(payload);
        r.u32(); // length
        const std::uint32_t version = r.u32();
        const std::uint32_t requestedPacketSize = r.u32();
        std::uint32_t major = version >> 24;
        if (major < 0x70 || major > 0x7F)
            major = version & 0xFF; // a client that sends the version the other way round
        if (payload.size() < 94)
            throw ProtocolError("short login");
        const std::string user = text::utf16leToUtf8(loginString(payload, 40));
        std::string password = loginString(payload, 44);
        for (auto& c : password) {
            auto b = static_cast<unsigned char>(c) ^ 0xA5;
            c = static_cast<char>(((b << 4) & 0xF0) | ((b >> 4) & 0x0F));
        }
        password = text::utf16leToUtf8(password);
        const std::string database = text::utf16leToUtf8(loginString(payload, 68));

        version_ = std::min<std::uint32_t>(
            major, std::clamp<std::uint32_t>(server_.options.maxTdsVersion, 0x71, 0x74));
        if (requestedPacketSize >= 512 && requestedPacketSize <= 32767)
            packetSize_ = requestedPacketSize;
        session_.user = user;

        if (version_ < 0x71) {
            version_ = 0x71;
            sendError(Done,
                      Message{18452, 1, 14, "Login failed. This test server speaks TDS 7.1 to 7.4 only."});
            return false;
        }
        if (user != server_.options.user || password != server_.options.password) {
            sendError(Done, Message{18456, 1, 14, "Login failed for user '" + user + "'."});
            return false;
        }
        if (!database.empty() && lowerAscii(database) != "master") {
            sendError(Done, Message{4060, 1, 11,
                                    "Cannot open database \"" + database +
                                        "\" requested by the login. The login failed."});
            return false;
        }

        Writer w;
        envChange(w, 1, "master", "master");
        message(w, Message{5701, 2, 0, "Changed database context to 'master'."});
        envChangeBytes(w, 7, std::string_view(reinterpret_cast<const char*>(kCollation), 5), {});
        envChange(w, 2, "us_english", "");
        message(w, Message{5703, 1, 0, "Changed language setting to us_english."});
        w.lengthPrefixed(LoginAck, [&] {
            w.u8(1); // T-SQL
            std::uint32_t ack = 0x74000004;
            if (version_ == 0x71)
                ack = 0x71000001;
            else if (version_ == 0x72)
                ack = 0x72090002;
            else if (version_ == 0x73)
                ack = 0x730B0003;
            for (int k = 3; k >= 0; --k)
                w.u8((ack >> (8 * k)) & 0xFF);
            w.bVarChar("Microsoft SQL Server");
            w.bytes(productVersion());
        });
        envChange(w, 4, std::to_string(packetSize_), std::to_string(packetSize_));
        done(w, Done, 0, 0, 0);
        send(TabularResult, w.b);
        return true;
    }

    // ---- Requests

    void skipAllHeaders(Reader& r) {
        if (!tds72())
            return;
        const std::uint32_t total = r.u32();
        if (total < 4 || total - 4 > r.remaining())
            throw ProtocolError("bad headers");
        r.skip(total - 4);
    }

    bool loginsRefused() {
        std::lock_guard<std::mutex> lock(server_.mutex);
        return server_.refuseLogins;
    }

    // True when the connection is to be dropped instead of answering.
    bool dropNow() {
        std::lock_guard<std::mutex> lock(server_.mutex);
        if (generation_ != server_.dropGeneration) {
            generation_ = server_.dropGeneration;
            requests_ = 0;
        }
        if (server_.dropAfter >= 0 && requests_ >= server_.dropAfter) {
            if (server_.dropOnce)
                server_.dropAfter = -1;
            return true;
        }
        ++requests_;
        return false;
    }

    void sqlBatch(const std::string& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        const std::string sql = text::utf16leToUtf8(r.bytes(r.remaining() & ~std::size_t{1}));
        if (auto fault = server_.faultFor(sql)) {
            sendError(Done, Message{fault->number, 1, 16, fault->message});
            return;
        }
        const auto outs = server_.engine->execute(session_, sql);
        Writer w;
        outcomes(w, outs, false, commandOf(sql));
        if (outs.empty())
            done(w, Done, 0, 0, 0);
        send(TabularResult, w.b);
    }

    void rpc(const std::string& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        const std::uint16_t nameLength = r.u16();
        std::string name;
        if (nameLength == 0xFFFF)
            name = procedureName(r.u16());
        else
            name = text::utf16leToUtf8(r.bytes(nameLength * 2u));
        r.u16(); // option flags
        std::vector<RpcParam> params;
        try {
            while (!r.atEnd()) {
                const std::uint8_t next = r.peek();
                if (next == 0x80 || next == 0xFF || next == 0xFE)
                    break; // a further request in the same message: not sent by the drivers we serve
                params.push_back(readParam(r));
            }
        } catch (const SqlError& e) {
            sendError(DoneProc, e.message);
            return;
        }
        const std::string proc = lowerAscii(name);
        auto textParam = [&](std::size_t k) -> std::string {
            return k < params.size() && params[k].value.kind == Cell::Text ? params[k].value.s
                                                                           : std::string();
        };
        auto intParam = [&](std::size_t k) -> std::int64_t {
            return k < params.size() && params[k].value.kind == Cell::Int ? params[k].value.i : -1;
        };
        auto values = [&](std::size_t first, const std::string& declarations) {
            const auto names = declaredNames(declarations);
            std::vector<Param> out;
            for (std::size_t k = first; k < params.size(); ++k) {
                std::string n = params[k].name;
                if (n.empty() && k - first < names.size())
                    n = names[k - first];
                out.push_back(Param{n, params[k].value});
            }
            return out;
        };

        Writer w;
        std::optional<int> returnedHandle;
        bool failed = false;
        std::string statement;
        std::vector<Param> bound;
        bool execute = true;
        if (proc == "sp_executesql") {
            statement = textParam(0);
            bound = values(2, textParam(1));
        } else if (proc == "sp_prepexec" || proc == "sp_prepare") {
            statement = textParam(2);
            bound = values(3, textParam(1));
            execute = proc == "sp_prepexec";
        } else if (proc == "sp_execute") {
            const auto it = session_.prepared.find(static_cast<int>(intParam(0)));
            if (it == session_.prepared.end()) {
                server_.faultFor("sp_execute");
                sendError(DoneProc, Message{8179, 4, 16,
                                            "Could not find prepared statement with handle " +
                                                std::to_string(intParam(0)) + "."});
                return;
            }
            statement = it->second.sql;
            bound = values(1, it->second.paramDeclarations);
        } else if (proc == "sp_cursoropen") {
            cursorOpen(params, textParam(1), values(6, textParam(5)));
            return;
        } else if (proc == "sp_cursorfetch") {
            cursorFetch(intParam(0), intParam(1), intParam(2), intParam(3));
            return;
        } else if (proc == "sp_cursorclose" || proc == "sp_cursoroption") {
            // Options name the cursor or tune it; neither changes what a static snapshot returns.
            server_.faultFor(proc);
            if (proc == "sp_cursorclose")
                cursors_.erase(static_cast<int>(intParam(0)));
            w.u8(ReturnStatus);
            w.u32(0);
            done(w, DoneProc, 0, 0, 0);
            send(TabularResult, w.b);
            return;
        } else if (proc == "sp_unprepare") {
            server_.faultFor("sp_unprepare");
            session_.prepared.erase(static_cast<int>(intParam(0)));
            w.u8(ReturnStatus);
            w.u32(0);
            done(w, DoneProc, 0, 0, 0);
            send(TabularResult, w.b);
            return;
        } else {
            server_.faultFor(name);
            sendError(DoneProc, Message{2812, 62, 16, "Could not find stored procedure '" + name + "'."});
            return;
        }
        if (auto fault = server_.faultFor(name + " " + statement, statement)) {
            sendError(DoneProc, Message{fault->number, 1, 16, fault->message});
            return;
        }
        if (proc == "sp_prepare" || proc == "sp_prepexec") {
            if (proc == "sp_prepare") {
                try {
                    StatementOutcome meta;
                    meta.columns = server_.engine->describe(session_, statement);
                    meta.hasResultSet = !meta.columns.empty();
                    if (meta.hasResultSet)
                        resultSet(w, meta);
                } catch (const SqlError& e) {
                    sendError(DoneProc, e.message);
                    return;
                }
            }
            const int handle = session_.nextHandle++;
            session_.prepared[handle] = PreparedStatement{statement, textParam(1)};
            returnedHandle = handle;
        }
        if (execute) {
            const auto outs = server_.engine->execute(session_, statement, bound);
            failed = outcomes(w, outs, true, commandOf(statement));
        }
        w.u8(ReturnStatus);
        w.u32(failed ? static_cast<std::uint32_t>(-6) : 0);
        if (returnedHandle)
            returnInt(w, 0, *returnedHandle);
        done(w, DoneProc, failed ? DoneError : 0, 0, 0);
        send(TabularResult, w.b);
    }

    // ---- Server cursors, which drivers use for scrollable results: a static snapshot per cursor.

    struct Cursor {
        std::vector<ColumnInfo> columns;
        std::vector<WireType> types;
        std::vector<std::vector<Cell>> rows;
        std::int64_t current = 0; // first row of the last rowset, 1-based; 0 before the first
        std::int64_t lastCount = 0;
    };

    void cursorOpen(const std::vector<RpcParam>& params, const std::string& statement,
                    const std::vector<Param>& bound) {
        if (auto fault = server_.faultFor("sp_cursoropen " + statement, statement)) {
            sendError(DoneProc, Message{fault->number, 1, 16, fault->message});
            return;
        }
        const auto outs = server_.engine->execute(session_, statement, bound);
        Writer w;
        const StatementOutcome* result = nullptr;
        for (const auto& out : outs)
            if (out.hasResultSet && !out.error)
                result = &out;
        int handle = 0;
        bool failed = false;
        if (result && outs.size() == 1) {
            handle = nextCursor_++;
            Cursor& c = cursors_[handle];
            c.columns = result->columns;
            c.rows = result->rows;
            c.types = typesOf(*result);
            transactionEvents(w, *result);
            metadata(w, c.columns, c.types);
            done(w, DoneInProc, DoneMore, 0xC1, 0);
        } else {
            Writer direct;
            failed = outcomes(direct, outs, true, commandOf(statement));
            if (!failed)
                message(w, Message{16954, 1, 10, "Executing SQL directly; no cursor."});
            w.bytes(direct.b);
        }
        w.u8(ReturnStatus);
        w.u32(failed ? static_cast<std::uint32_t>(-6) : 0);
        auto paramInt = [&](std::size_t k) {
            return k < params.size() && params[k].value.kind == Cell::Int ? params[k].value.i : 0;
        };
        returnInt(w, 0, handle);
        returnInt(w, 1, paramInt(2) & 0xFFF);
        returnInt(w, 2, paramInt(3) & 0xFFF);
        returnInt(w, 3, handle ? static_cast<std::int64_t>(cursors_[handle].rows.size()) : -1);
        // Without a cursor the driver takes the statement's row count from the procedure's end.
        std::uint16_t status = failed ? DoneError : 0;
        std::uint64_t count = 0;
        if (!handle && !outs.empty() && outs.back().hasCount) {
            status |= DoneCount;
            count = static_cast<std::uint64_t>(outs.back().count);
        }
        done(w, DoneProc, status, 0, count);
        send(TabularResult, w.b);
    }

    void cursorFetch(std::int64_t handle, std::int64_t fetchType, std::int64_t rowNumber,
                     std::int64_t count) {
        const auto it = cursors_.find(static_cast<int>(handle));
        if (it == cursors_.end()) {
            sendError(DoneProc,
                      Message{16916, 1, 16,
                              "A cursor with the name '" + std::to_string(handle) + "' does not exist."});
            return;
        }
        Cursor& c = it->second;
        const auto n = static_cast<std::int64_t>(c.rows.size());
        if (count < 1)
            count = 1;
        std::int64_t start = 0;
        switch (fetchType & 0xFF) {
        case 0x01: // first
            start = 1;
            break;
        case 0x02: // next
            start = c.current == 0 ? 1 : c.current + std::max<std::int64_t>(c.lastCount, 1);
            break;
        case 0x04: // previous
            start = c.current - count;
            break;
        case 0x08: // last
            start = n - count + 1;
            break;
        case 0x10: // absolute
            start = rowNumber < 0 ? n + rowNumber + 1 : rowNumber;
            break;
        case 0x20: // relative
            start = c.current + rowNumber;
            break;
        case 0x40: // refresh
            start = c.current;
            break;
        default: // information only
            start = n + 1;
            count = 0;
            break;
        }
        std::int64_t first = std::max<std::int64_t>(start, 1);
        std::int64_t last = std::min<std::int64_t>(start + count - 1, n);
        const std::int64_t returned = last >= first ? last - first + 1 : 0;
        c.current = start < 1 ? 0 : std::min(start, n + 1);
        c.lastCount = returned;
        Writer w;
        w.u8(ColMetadata);
        w.u16(0xFFFF); // no metadata: the client keeps what the open sent
        if (returned > 0)
            rowTokens(w, c.types, c.rows, static_cast<std::size_t>(first - 1),
                      static_cast<std::size_t>(returned));
        done(w, DoneInProc, DoneMore | DoneCount, 0xC1, static_cast<std::uint64_t>(returned));
        w.u8(ReturnStatus);
        w.u32(0);
        done(w, DoneProc, 0, 0, 0);
        send(TabularResult, w.b);
    }

    void transactionManager(const std::string& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        const std::uint16_t request = r.u16();
        StatementOutcome out;
        std::string what;
        auto beginsNew = [&]() {
            if (r.atEnd())
                return false;
            r.skip(r.u8() * 2u); // name
            return !r.atEnd() && (r.u8() & 0x01) != 0;
        };
        switch (request) {
        case 5: // TM_BEGIN_XACT
            what = "TM_BEGIN_XACT";
            if (auto fault = server_.faultFor(what)) {
                sendError(Done, Message{fault->number, 1, 16, fault->message});
                return;
            }
            out = server_.engine->beginTransaction(session_);
            break;
        case 7:   // TM_COMMIT_XACT
        case 8: { // TM_ROLLBACK_XACT
            const bool beginNew = beginsNew();
            what = request == 7 ? "TM_COMMIT_XACT" : "TM_ROLLBACK_XACT";
            if (beginNew)
                what += " TM_BEGIN_XACT";
            if (auto fault = server_.faultFor(what)) {
                sendError(Done, Message{fault->number, 1, 16, fault->message});
                return;
            }
            out = request == 7 ? server_.engine->commitTransaction(session_, beginNew)
                               : server_.engine->rollbackTransaction(session_, beginNew);
            break;
        }
        default:
            server_.faultFor("TM request " + std::to_string(request));
            sendError(Done, Message{50000, 1, 16, "This transaction manager request is not supported."});
            return;
        }
        Writer w;
        outcomes(w, {out}, false, 0);
        send(TabularResult, w.b);
    }

    void serve() {
        std::uint8_t type = 0;
        std::string payload;
        bool loggedIn = false;
        while (server_.running && readMessage(type, payload)) {
            if (!loggedIn) {
                if (type == PreLogin) {
                    preLogin(payload);
                    continue;
                }
                if (type != Login7 || loginsRefused() || !login(payload))
                    return;
                loggedIn = true;
                continue;
            }
            if (type == Attention) {
                // Every request is answered in full before the next is read, so only the
                // acknowledgement is left to send.
                Writer w;
                done(w, Done, DoneAttn, 0, 0);
                send(TabularResult, w.b);
                continue;
            }
            if (dropNow())
                return;
            if (type == SqlBatch)
                sqlBatch(payload);
            else if (type == Rpc)
                rpc(payload);
            else if (type == TransactionManager)
                transactionManager(payload);
            else
                return;
        }
    }

    ServerCore& server_;
    int fd_;
    Session session_;
    std::uint32_t version_ = 0x74;
    std::size_t packetSize_ = 4096;
    std::uint64_t generation_ = 0;
    int requests_ = 0;
    std::map<int, Cursor> cursors_;
    int nextCursor_ = 180150001;
};

void ServerCore::serve(int fd) {
    Connection connection(*this, fd);
    connection.run();
}

void ServerCore::reapFinished() {
    std::list<Client> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->finished) {
                auto next = std::next(it);
                done.splice(done.end(), clients, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c.thread.joinable())
            c.thread.join();
}

void ServerCore::acceptLoop() {
    while (running) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents || !running)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reapFinished();
        std::lock_guard<std::mutex> lock(mutex);
        clients.emplace_back();
        Client& client = clients.back();
        client.fd = fd;
        client.thread = std::thread([this, &client, fd] {
            serve(fd);
            std::lock_guard<std::mutex> guard(mutex);
            ::close(fd);
            client.fd = -1;
            client.finished = true;
        });
    }
}

} // namespace

// ---- Public API ---------------------------------------------------------------------------------

struct Server::Impl : ServerCore {};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->runSession.spid = 1;
    impl_->runSession.user = impl_->options.user;
    impl_->runSession.fromClient = false;
}

Server::~Server() {
    stop();
}

void Server::start() {
    if (impl_->running)
        return;
    impl_->ensureEngine();
    in_addr address{};
    if (::inet_pton(AF_INET, impl_->options.host.c_str(), &address) != 1)
        throw std::runtime_error("not an IPv4 address: " + impl_->options.host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(impl_->options.port);
    sa.sin_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + impl_->options.host + ":" +
                                 std::to_string(impl_->options.port) + ": " + why);
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    impl_->listenFd = fd;
    impl_->wakeRead = pipeFds[0];
    impl_->wakeWrite = pipeFds[1];
    impl_->boundPort = ntohs(sa.sin_port);
    impl_->running = true;
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

void Server::stop() {
    if (!impl_->running.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->faultsChanged.notify_all();
    }
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wakeWrite, &wake, 1);
    if (impl_->acceptThread.joinable())
        impl_->acceptThread.join();
    ::close(impl_->listenFd);
    ::close(impl_->wakeRead);
    ::close(impl_->wakeWrite);
    impl_->listenFd = impl_->wakeRead = impl_->wakeWrite = -1;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& c : impl_->clients)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    std::list<ServerCore::Client> clients;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        clients.splice(clients.end(), impl_->clients);
    }
    for (auto& c : clients)
        if (c.thread.joinable())
            c.thread.join();
}

std::uint16_t Server::port() const {
    return impl_->boundPort;
}

std::vector<Row> Server::run(const std::string& tsql) {
    impl_->ensureEngine();
    const auto outs = impl_->engine->execute(impl_->runSession, tsql);
    std::vector<Row> rows;
    for (const auto& out : outs) {
        for (const auto& m : out.messages)
            if (m.severity > 10)
                throw std::runtime_error(m.text);
        if (out.hasResultSet) {
            rows.clear();
            for (const auto& r : out.rows) {
                Row row;
                for (const auto& c : r)
                    row.push_back(c.kind == Cell::Null ? Value() : Value(cellText(c)));
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

void Server::failStatementsMatching(const std::string& pattern, int errorNumber, const std::string& message) {
    Fault f{std::regex(pattern, std::regex::ECMAScript | std::regex::icase), errorNumber, message};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(f));
}

void Server::refuseCreateTable(bool refuse) {
    impl_->ensureEngine();
    impl_->engine->refuseCreateTable = refuse;
}

void Server::hangStatementsMatching(const std::string& pattern) {
    Fault f{std::regex(pattern, std::regex::ECMAScript | std::regex::icase), 0, {}, true};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(f));
}

void Server::refuseLogins(bool refuse) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refuseLogins = refuse;
}

void Server::dropConnectionAfterRequests(int requests, bool once) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dropAfter = requests;
    impl_->dropOnce = once;
    ++impl_->dropGeneration;
}

void Server::clearFaults() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->faults.clear();
        impl_->dropAfter = -1;
        ++impl_->dropGeneration;
        impl_->refuseLogins = false;
    }
    impl_->faultsChanged.notify_all();
    if (impl_->engine)
        impl_->engine->refuseCreateTable = false;
}

std::vector<std::string> Server::statementLog() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

void Server::clearStatementLog() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

} // namespace tds_test_server
