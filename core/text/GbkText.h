#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text in the Chinese GB2312 code page (Windows code page 936, GBK), in which every length and
// limit of the tool is counted in bytes. This is the one place that converts between those bytes
// and Qt's Unicode strings.
namespace gbk {

// The bytes of `text` in code page 936, or nothing when a character of it has no place there.
std::optional<QByteArray> encode(const QString& text);

// Unicode for code-page-936 bytes. A byte sequence that is not valid there becomes U+FFFD, one per
// bad byte, so that nothing is dropped without a trace.
QString decode(const QByteArray& bytes);

// `text` without the characters at or below 0x20 (blanks and control characters) at either end, as
// the platform's Trim drops them. For the bytes of code page 936 the same as for its characters: no
// byte of a double-byte character is that low.
QString trimmed(const QString& text);
QByteArray trimmed(const QByteArray& bytes);

// Number of bytes `text` takes in code page 936, or nothing when it cannot be held there.
std::optional<qsizetype> byteLength(const QString& text);

// A decoding that loses nothing, for values that must go back to a server exactly as they came: a
// byte that does not start a valid character becomes the lone surrogate U+DC00 plus the byte (U+DC80
// to U+DCFF), which no valid text decodes to, and encodeLossless() turns it back into that byte.
QString decodeLossless(const QByteArray& bytes);

// The bytes that decodeLossless() read `text` from; for text without such escapes the same as
// encode(). Nothing when a character has no place in code page 936.
std::optional<QByteArray> encodeLossless(const QString& text);

} // namespace gbk
