/*
 * Holds the protocol's enumerations and constants, a bounds-checked little-endian Reader, an
 * appending Writer and the WireType that describes a result column. A request is parsed by walking
 * a Reader over the message bytes. Every Reader read checks the remaining length first, so running
 * past the end throws ProtocolError instead of reading outside the buffer. Answers are built by
 * appending to Writer::b. The functions at the end take a WireType, which is the form in which a
 * column's type reaches the metadata and value writers.
 */
#pragma once

// The wire format shared by every part of the server: the protocol's constants, reading a request and
// writing an answer, and how a result column and its values are typed on the wire.

#include "tools/tds_test_server/Engine.h"
#include "tools/tds_test_server/TdsText.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tds_test_server::detail {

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

// Each value is a single bit, so several statuses can be ORed into one 16-bit field.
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
inline constexpr std::uint8_t kCollation[5] = {0x04, 0x08, 0xD0, 0x00, 0x00};
inline constexpr const char* kServerName = "TDSTEST";
// 16u << 20 is 16,777,216 bytes.
inline constexpr std::size_t kMaxMessage = 16u << 20;

// Ends the connection: a malformed or truncated message, or a client that went away.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    // Only a view is kept. The caller's buffer must outlive the Reader and every view returned by
    // bytes().
    explicit Reader(std::string_view data) : m_d(data) {}
    std::size_t remaining() const { return m_d.size() - m_p; }
    bool atEnd() const { return m_p >= m_d.size(); }
    std::size_t position() const { return m_p; }
    std::uint8_t peek() const {
        need(1);
        return static_cast<std::uint8_t>(m_d[m_p]);
    }
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(m_d[m_p++]);
    }
    std::uint16_t u16() {
        need(2);
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        const auto v = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
        m_p += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        // The loop starts at the highest byte and shifts each lower one in, so the bytes 01 02 03
        // 04 give 0x04030201.
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | byte(static_cast<std::size_t>(k));
        m_p += 4;
        return v;
    }
    std::uint64_t u64() {
        // The low half comes first on the wire. Separate statements fix the read order, which a
        // single expression with two u32() calls would not.
        const std::uint64_t lo = u32();
        const std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    std::string_view bytes(std::size_t n) {
        need(n);
        auto v = m_d.substr(m_p, n);
        m_p += n;
        return v;
    }
    void skip(std::size_t n) { bytes(n); }

private:
    // Comparing n with remaining(), rather than m_p + n with the size, keeps a huge n from
    // overflowing the sum.
    void need(std::size_t n) const {
        if (n > remaining())
            throw ProtocolError("truncated message");
    }
    // Unchecked, so callers call need() first. The widening to 32 bits lets u16 and u32 shift
    // without losing bits.
    std::uint32_t byte(std::size_t k) const { return static_cast<unsigned char>(m_d[m_p + k]); }
    std::string_view m_d;
    std::size_t m_p = 0;
};

struct Writer {
    std::string b;
    // Only the low 8 bits are kept, which is what u16 and u32 rely on when they pass wider values.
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
        // 510 bytes is 255 UTF-16 units, the largest count the one-byte length can hold.
        if (ucs.size() > 510)
            ucs.resize(510);
        u8(static_cast<std::uint32_t>(ucs.size() / 2));
        bytes(ucs);
    }
    void usVarChar(const std::string& utf8) {
        std::string ucs = text::utf8ToUtf16le(utf8);
        // 131070 bytes is 65535 units, the most a 16-bit character count can express.
        if (ucs.size() > 131070)
            ucs.resize(131070);
        u16(static_cast<std::uint32_t>(ucs.size() / 2));
        bytes(ucs);
    }
    // A token whose body follows a 16-bit length.
    template <class F> void lengthPrefixed(std::uint8_t token, F body) {
        u8(token);
        // A zero placeholder is written first, then patched once the body's size is known.
        const std::size_t at = b.size();
        u16(0);
        body();
        // The length excludes the token byte and the two length bytes, so a body that appends 5
        // bytes yields 0x05 0x00.
        const std::size_t len = b.size() - at - 2;
        b[at] = static_cast<char>(len & 0xFF);
        b[at + 1] = static_cast<char>((len >> 8) & 0xFF);
    }
};

struct WireType {
    std::uint8_t type = TypeNVarChar;
    // The default describes an 8000-byte value of TypeNVarChar.
    std::uint32_t maxLength = 8000; // bytes; 0xFFFF: a MAX type sent in chunks
    bool plp() const { return maxLength == 0xFFFF; }
    // True for both single-byte and national character types, including the legacy TypeText and
    // TypeNText.
    bool isText() const {
        return type == TypeBigVarChar || type == TypeBigChar || type == TypeNVarChar || type == TypeNChar ||
               type == TypeText || type == TypeNText;
    }
    bool isNational() const { return type == TypeNVarChar || type == TypeNChar || type == TypeNText; }
    bool isLegacyText() const { return type == TypeText || type == TypeNText; }
};

// Receives the rows and the column index, so the chosen type can depend on the values in that
// column and not only on the ColumnInfo.
WireType wireTypeFor(const ColumnInfo& column, const std::vector<std::vector<Cell>>& rows, std::size_t index,
                     bool plpAllowed);
std::string cellText(const Cell& c);
void writeTypeInfo(Writer& w, const WireType& t, bool tds72);
void writeValue(Writer& w, const WireType& t, const Cell& c);

} // namespace tds_test_server::detail
