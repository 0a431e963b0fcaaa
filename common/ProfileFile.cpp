/*
 * Splits a profile file into lines that each keep their own ending, finds sections and keys by
 * comparing their code page 936 decodings without regard to case, and edits single lines in memory
 * so that save() writes every line back, after the byte order mark if one was read. The
 * constructor must run first; readString and writeString both locate lines through findSection,
 * findKey and sectionEnd. Later writes see earlier ones, since all of them edit the same line
 * list.
 */
#include "ProfileFile.h"

#include "FileIo.h"
#include "GbkText.h"

#include <QDir>

#include <cerrno>
#include <stdexcept>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

QByteArray withoutEnding(const QByteArray& line) {
    QByteArray s = line;
    if (s.endsWith('\n'))
        s.chop(1);
    if (s.endsWith('\r'))
        s.chop(1);
    return s;
}

QByteArray endingOf(const QByteArray& line) {
    return line.mid(withoutEnding(line).size());
}

bool terminated(const QByteArray& line) {
    return line.endsWith('\n') || line.endsWith('\r');
}

QByteArray trimmed(const QByteArray& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return s.mid(begin, end - begin);
}

std::optional<QByteArray> sectionName(const QByteArray& line) {
    const QByteArray s = trimmed(withoutEnding(line));
    if (!s.startsWith('['))
        return std::nullopt;
    const qsizetype close = s.indexOf(']');
    // The name runs to the first ']', so "[Tools] x" gives "Tools"; with no ']' it runs to the end
    // of the line, so "[Tools" also gives "Tools".
    return trimmed(s.mid(1, close < 0 ? -1 : close - 1));
}

// Key and raw value of a "key=value" line; comment lines and lines without '=' have none.
std::optional<std::pair<QByteArray, QByteArray>> keyAndValue(const QByteArray& line) {
    const QByteArray s = trimmed(withoutEnding(line));
    // A line starting with '[' is a section header and never a key, even when it holds '='.
    if (s.startsWith(';') || s.startsWith('['))
        return std::nullopt;
    const qsizetype eq = s.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return std::pair{trimmed(s.left(eq)), trimmed(s.mid(eq + 1))};
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return gbk::decode(a).compare(gbk::decode(b), Qt::CaseInsensitive) == 0;
}

// Windows drops one pair of matching quotes around a value.
QByteArray unquoted(const QByteArray& v) {
    // Only a matching pair is dropped: "\"ab\"" gives ab, while a lone quote or "\"ab'" stays as
    // it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

ProfileFile::ProfileFile(const QString& path) : path_(path) {
    QByteArray bytes;
    // A missing path, a path through a non-directory or a directory all read as an empty file that
    // may be saved. Any other error is kept so that save() refuses to replace a file it could not
    // read.
    const int error = platform::readFile(path, bytes);
    if (error != ENOENT && error != ENOTDIR && error != EISDIR)
        readError_ = error;
    if (bytes.startsWith(kByteOrderMark)) {
        byteOrderMark_ = true;
        bytes.remove(0, kByteOrderMark.size());
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // Each ending stays with its line: "a\r\nb\rc" splits into "a\r\n", "b\r" and "c". A CR at
        // the very end of the data counts as one byte.
        if (end < bytes.size())
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        lines_.append(bytes.mid(start, end - start));
        start = end;
    }
    // New lines take the ending of the first terminated line; CR LF is used only when no line has
    // an ending, as in an empty file.
    newline_ = "\r\n";
    for (const QByteArray& line : lines_) {
        if (terminated(line)) {
            newline_ = endingOf(line);
            break;
        }
    }
}

std::optional<qsizetype> ProfileFile::findSection(const QByteArray& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const auto name = sectionName(lines_[i]);
        if (name && sameName(*name, section))
            return i;
    }
    return std::nullopt;
}

qsizetype ProfileFile::sectionEnd(qsizetype sectionLine) const {
    qsizetype i = sectionLine + 1;
    // The result is the index of the next section header, or the number of lines when this is the
    // last section.
    while (i < lines_.size() && !sectionName(lines_[i]))
        ++i;
    return i;
}

std::optional<qsizetype> ProfileFile::findKey(qsizetype sectionLine, const QByteArray& key) const {
    const qsizetype end = sectionEnd(sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i) {
        const auto kv = keyAndValue(lines_[i]);
        if (kv && sameName(kv->first, key))
            return i;
    }
    return std::nullopt;
}

QByteArray ProfileFile::encodeName(const QString& text) const {
    const auto bytes = gbk::encode(text);
    if (!bytes)
        fail(QStringLiteral("设置文件 %1 无法保存“%2”：其中有 GB2312 字符集以外的字符")
                 .arg(shown(path_), text));
    return *bytes;
}

std::optional<QString> ProfileFile::readString(const QString& section, const QString& key) const {
    const auto s = gbk::encode(section);
    const auto k = gbk::encode(key);
    // A name that code page 936 cannot encode cannot occur in the file, so the read reports
    // nothing instead of throwing.
    if (!s || !k)
        return std::nullopt;
    const auto sectionLine = findSection(*s);
    if (!sectionLine)
        return std::nullopt;
    const auto keyLine = findKey(*sectionLine, *k);
    if (!keyLine)
        return std::nullopt;
    return gbk::decode(unquoted(keyAndValue(lines_[*keyLine])->second));
}

void ProfileFile::ensureTerminated(qsizetype line) {
    if (line >= 0 && line < lines_.size() && !terminated(lines_[line]))
        lines_[line] += newline_;
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QByteArray s = encodeName(section);
    const QByteArray k = encodeName(key);
    const QByteArray v = encodeName(value);
    // A line break in a value would let the text add sections and keys of its own.
    if (v.contains('\n') || v.contains('\r'))
        fail(QStringLiteral("设置文件 %1 无法保存“%2”：值中不能有换行").arg(shown(path_), value));

    const auto sectionLine = findSection(s);
    if (!sectionLine) {
        // Without this, a last line that has no ending would run into the new header.
        ensureTerminated(lines_.size() - 1);
        lines_.append('[' + s + ']' + newline_);
        lines_.append(k + '=' + v + newline_);
        return;
    }
    if (const auto keyLine = findKey(*sectionLine, k)) {
        QByteArray& line = lines_[*keyLine];
        // The key keeps the spelling it has in the file and the line keeps its ending. Spaces
        // around '=' and any quotes are not kept.
        line = keyAndValue(line)->first + '=' + v + endingOf(line);
        return;
    }
    // A new key goes after the last non-blank line of its section, as Windows places it.
    qsizetype at = sectionEnd(*sectionLine);
    while (at > *sectionLine + 1 && trimmed(withoutEnding(lines_[at - 1])).isEmpty())
        --at;
    // The line before the insertion point may be the header itself, or the file's last line
    // without an ending.
    ensureTerminated(at - 1);
    lines_.insert(at, k + '=' + v + newline_);
}

void ProfileFile::save() const {
    if (readError_)
        fail(
            QStringLiteral("无法读取设置文件 %1：%2").arg(shown(path_), platform::fileErrorText(readError_)));
    // The mark removed on reading goes back in front, so the file starts as it did.
    QByteArray bytes = byteOrderMark_ ? kByteOrderMark : QByteArray();
    for (const QByteArray& line : lines_)
        bytes += line;
    if (const int error = platform::replaceFile(path_, bytes, 0666))
        fail(QStringLiteral("无法写入设置文件 %1：%2").arg(shown(path_), platform::fileErrorText(error)));
}
