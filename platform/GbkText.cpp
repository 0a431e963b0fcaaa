/*
 * Converts between Qt text and code page 936 bytes through glibc iconv. One encoder and one
 * decoder, each an iconv handle built on first use, are shared under a single mutex because a
 * handle keeps conversion state between calls. encode refuses text with unpaired surrogates or
 * characters the code page lacks. decode always returns text, putting U+FFFD in place of each
 * unreadable spot and carrying on. byteLength and canEncode are built on encode.
 */
#include "GbkText.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace gbk {
namespace {

// Code page 936 as Windows has it; glibc knows it as CP936 (GBK plus the euro sign at 0x80).
constexpr const char* kCodePage = "CP936";

class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        // iconv_open reports failure as (iconv_t)-1. This becomes an exception at the first
        // encoder() or decoder() call.
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; returns false at the first sequence that cannot be converted,
    // leaving `consumed` at its offset.
    bool convert(const char* in, size_t inLen, QByteArray& out, size_t& consumed) {
        // Resets any shift state left by an earlier conversion, including a failed one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        out.reserve(static_cast<qsizetype>(inLen * 2 + 8));
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLen;
        char buffer[256];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t rc = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<qsizetype>(dst - buffer));
            // E2BIG only means the 256-byte buffer filled up. Its contents were already appended,
            // so the loop goes on. Any other error stops the conversion, with consumed at the
            // offset of the failing input.
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                consumed = inLen - srcLeft;
                return false;
            }
        }
        consumed = inLen;
        return true;
    }

private:
    iconv_t handle_;
};

// One mutex guards both converters, and encode and decode each hold it across a whole conversion.
std::mutex converterMutex;

Converter& encoder() {
    static Converter c(kCodePage, "UTF-8");
    return c;
}

Converter& decoder() {
    static Converter c("UTF-8", kCodePage);
    return c;
}

} // namespace

UnencodableText::UnencodableText(const QString& text)
    : std::runtime_error(QStringLiteral("文本含有 GB2312 字符集以外的字符：%1").arg(text).toStdString()) {}

std::optional<QByteArray> encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Lone surrogates would be replaced silently by toUtf8(); such text cannot be held either.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    std::lock_guard lock(converterMutex);
    QByteArray out;
    size_t consumed = 0;
    if (!encoder().convert(utf8.constData(), static_cast<size_t>(utf8.size()), out, consumed))
        return std::nullopt;
    return out;
}

QByteArray encodeOrThrow(const QString& text) {
    auto bytes = encode(text);
    if (!bytes)
        throw UnencodableText(text);
    return *bytes;
}

QString decode(const QByteArray& bytes) {
    std::lock_guard lock(converterMutex);
    QByteArray utf8;
    const char* in = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        QByteArray part;
        size_t consumed = 0;
        const bool ok = decoder().convert(in, left, part, consumed);
        utf8 += part;
        if (ok)
            break;
        utf8 += "\xEF\xBF\xBD"; // U+FFFD for the byte that could not be read
        in += consumed + 1;
        left -= consumed + 1;
    }
    return QString::fromUtf8(utf8);
}

std::optional<qsizetype> byteLength(const QString& text) {
    auto bytes = encode(text);
    if (!bytes)
        return std::nullopt;
    return bytes->size();
}

bool canEncode(const QString& text) { return encode(text).has_value(); }

} // namespace gbk
