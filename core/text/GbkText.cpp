#include "core/text/GbkText.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace gbk {
namespace {

unsigned code(QChar c) {
    return c.unicode();
}
unsigned code(char c) {
    return static_cast<unsigned char>(c);
}

template <class Text> Text trimmedBelowSpace(const Text& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && code(text.at(begin)) <= 0x20)
        ++begin;
    while (end > begin && code(text.at(end - 1)) <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Code page 936 as Windows has it; glibc knows it as CP936 (GBK plus the euro sign at 0x80).
constexpr const char* kCodePage = "CP936";
// UTF-16 in the byte order of QString's storage, so that iconv writes straight into a QString.
constexpr const char* kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

class Converter {
public:
    Converter(const char* to, const char* from) : m_handle(iconv_open(to, from)) {
        if (m_handle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t handle() const { return m_handle; }

private:
    iconv_t m_handle;
};

std::mutex converterMutex;

Converter& encoder() {
    static Converter c(kCodePage, kUtf16);
    return c;
}

Converter& decoder() {
    static Converter c(kUtf16, kCodePage);
    return c;
}

// Decodes with iconv in one pass: every byte that does not start a valid character becomes
// `badByte(byte)` and decoding goes on at the next byte.
template <typename BadByte> QString decodeByConverter(const QByteArray& bytes, BadByte badByte) {
    // A code page 936 character never takes more UTF-16 units than it has bytes. Sized exactly:
    // resize() would round the allocation up for growth that never comes.
    QString out(bytes.size(), Qt::Uninitialized);
    std::lock_guard lock(converterMutex);
    iconv_t cd = decoder().handle();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(bytes.constData());
    size_t srcLeft = static_cast<size_t>(bytes.size());
    char* const begin = reinterpret_cast<char*>(out.data());
    char* dst = begin;
    size_t dstLeft = static_cast<size_t>(out.size()) * 2;
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            throw std::runtime_error("iconv failed to decode code page 936");
        const char16_t unit = badByte(static_cast<unsigned char>(*src));
        std::memcpy(dst, &unit, 2);
        dst += 2;
        dstLeft -= 2;
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(static_cast<qsizetype>((dst - begin) / 2));
    return out;
}

// The code page as a table read from iconv once: the character of each byte that is one by itself,
// and of each pair of a lead and a trail byte. Decoding by it costs the same for every byte, where
// iconv stops at each bad one and has to be started again.
class DecodeTable {
public:
    static constexpr char16_t kNone = 0xFFFF; // a noncharacter: no byte decodes to it

    DecodeTable() : m_pairs(0x10000, kNone) {
        std::lock_guard lock(converterMutex);
        iconv_t cd = decoder().handle();
        for (int lead = 0; lead < 256; ++lead) {
            const char one[] = {static_cast<char>(lead)};
            m_singles[lead] = convert(cd, one, 1);
            if (m_singles[lead] != kNone)
                continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char two[] = {static_cast<char>(lead), static_cast<char>(trail)};
                m_pairs[lead << 8 | trail] = convert(cd, two, 2);
                m_leads[lead] = m_leads[lead] || m_pairs[lead << 8 | trail] != kNone;
            }
        }
    }

    // False where iconv knows a sequence that is not one or two bytes for one UTF-16 unit; such a
    // code page is left to iconv.
    bool usable() const { return m_usable; }
    char16_t single(unsigned char byte) const { return m_singles[byte]; }
    bool lead(unsigned char byte) const { return m_leads[byte]; }
    char16_t pair(unsigned char lead, unsigned char trail) const { return m_pairs[lead << 8 | trail]; }

private:
    // The one UTF-16 unit that all `size` bytes decode to, or kNone.
    char16_t convert(iconv_t cd, const char* bytes, size_t size) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char16_t units[4];
        char* src = const_cast<char*>(bytes);
        size_t srcLeft = size;
        char* dst = reinterpret_cast<char*>(units);
        size_t dstLeft = sizeof units;
        const bool whole = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                           iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
        const size_t written = (sizeof units - dstLeft) / 2;
        if (whole && srcLeft == 0 && written == 1 && units[0] != kNone)
            return units[0];
        // A sequence that iconv takes whole but not as one unit: the table cannot hold it.
        if (whole && srcLeft == 0 && written != 0)
            m_usable = false;
        return kNone;
    }

    std::array<char16_t, 256> m_singles{};
    std::array<bool, 256> m_leads{};
    std::vector<char16_t> m_pairs;
    bool m_usable = true;
};

const DecodeTable& decodeTable() {
    static const DecodeTable table;
    return table;
}

// Every byte that does not start a valid character becomes `badByte(byte)` and decoding goes on at
// the next byte, so the time and memory stay linear whatever the input holds.
template <typename BadByte> QString decodeWith(const QByteArray& bytes, BadByte badByte) {
    const DecodeTable& table = decodeTable();
    if (!table.usable())
        return decodeByConverter(bytes, badByte);
    // A code page 936 character never takes more UTF-16 units than it has bytes. Sized exactly:
    // resize() would round the allocation up for growth that never comes.
    QString out(bytes.size(), Qt::Uninitialized);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = src + bytes.size();
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* dst = begin;
    while (src < end) {
        const unsigned char byte = *src++;
        char16_t unit = table.single(byte);
        if (unit == DecodeTable::kNone) {
            if (table.lead(byte) && src < end && (unit = table.pair(byte, *src)) != DecodeTable::kNone)
                ++src;
            else
                unit = badByte(byte);
        }
        *dst++ = unit;
    }
    out.truncate(dst - begin);
    return out;
}

constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(QChar c, QChar before) {
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape && !before.isHighSurrogate();
}

// Encodes a run of text without escapes; false when a character has no place in the code page.
bool encodeRun(const QChar* text, qsizetype length, QByteArray& out) {
    if (length == 0)
        return true;
    const qsizetype start = out.size();
    // Two bytes a character at most.
    out.resize(start + length * 2);
    iconv_t cd = encoder().handle();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<QChar*>(text));
    size_t srcLeft = static_cast<size_t>(length) * 2;
    char* dst = out.data() + start;
    size_t dstLeft = static_cast<size_t>(length) * 2;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    out.truncate(static_cast<qsizetype>(dst - out.data()));
    return true;
}

} // namespace

std::optional<QByteArray> encode(const QString& text) {
    QByteArray out;
    std::lock_guard lock(converterMutex);
    // iconv refuses lone surrogates itself, so such text cannot be held either.
    if (!encodeRun(text.constData(), text.size(), out))
        return std::nullopt;
    return out;
}

QString decode(const QByteArray& bytes) {
    return decodeWith(bytes, [](unsigned char) { return char16_t{0xFFFD}; });
}

std::optional<qsizetype> byteLength(const QString& text) {
    auto bytes = encode(text);
    if (!bytes)
        return std::nullopt;
    return bytes->size();
}

QString decodeLossless(const QByteArray& bytes) {
    return decodeWith(bytes, [](unsigned char byte) { return char16_t(0xDC00 + byte); });
}

std::optional<QByteArray> encodeLossless(const QString& text) {
    QByteArray out;
    std::lock_guard lock(converterMutex);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscape(text.at(i), i > 0 ? text.at(i - 1) : QChar()))
            continue;
        if (!encodeRun(text.constData() + runStart, i - runStart, out))
            return std::nullopt;
        out.append(static_cast<char>(text.at(i).unicode() - 0xDC00));
        runStart = i + 1;
    }
    if (!encodeRun(text.constData() + runStart, text.size() - runStart, out))
        return std::nullopt;
    return out;
}

QString trimmed(const QString& text) {
    return trimmedBelowSpace(text);
}

QByteArray trimmed(const QByteArray& bytes) {
    return trimmedBelowSpace(bytes);
}

} // namespace gbk
