#include "core/store/ProfileFile.h"
#include "core/store/StoreError.h"

#include "core/files/FileIo.h"
#include "core/text/GbkText.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

using store::fail;
using store::shown;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

// The first `c` in [from, to) of text, or `to`.
qsizetype find(QByteArrayView text, char c, qsizetype from, qsizetype to) {
    if (from >= to)
        return to;
    const void* at = std::memchr(text.data() + from, c, static_cast<size_t>(to - from));
    return at ? static_cast<const char*>(at) - text.data() : to;
}

QByteArrayView trimmed(QByteArrayView s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Line ends of a text for positions that only grow. The next CR and the next LF are remembered, so
// that a scan reads each byte once for each, whichever ending the lines use.
class LineEnds {
public:
    LineEnds(QByteArrayView text, const std::vector<qsizetype>& splitEndings)
        : m_text(text), m_splitEndings(splitEndings) {}

    // Where the line holding `at` has its ending, or the end of the text.
    qsizetype contentEnd(qsizetype at) {
        if (m_cr < at)
            m_cr = find(m_text, '\r', at, m_text.size());
        if (m_lf < at)
            m_lf = find(m_text, '\n', at, m_text.size());
        return std::min(m_cr, m_lf);
    }

    // Where the line after the one holding `at` starts.
    qsizetype nextLine(qsizetype at) {
        const qsizetype end = contentEnd(at);
        if (end == m_text.size())
            return end;
        const bool crLf =
            m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n' &&
            std::find(m_splitEndings.begin(), m_splitEndings.end(), end + 1) == m_splitEndings.end();
        return end + (crLf ? 2 : 1);
    }

private:
    QByteArrayView m_text;
    const std::vector<qsizetype>& m_splitEndings;
    qsizetype m_cr = -1, m_lf = -1;
};

// Start of the first header line (its first byte other than blanks is '[') from the line starting
// at `from` on, or the end of the text.
qsizetype nextHeader(QByteArrayView text, LineEnds& ends, qsizetype from) {
    qsizetype line = from;
    while (line < text.size()) {
        const qsizetype bracket = find(text, '[', line, text.size());
        if (bracket == text.size())
            break;
        qsizetype start = bracket;
        while (start > line && isBlank(text[start - 1]))
            --start;
        if (start == line || isBreak(text[start - 1]))
            return start;
        line = ends.nextLine(bracket);
    }
    return text.size();
}

// "[name]" without its brackets; a header without ']' runs to the end of its line.
QByteArrayView sectionName(QByteArrayView line) {
    const QByteArrayView s = trimmed(line).sliced(1);
    const qsizetype close = s.indexOf(']');
    return trimmed(close < 0 ? s : s.first(close));
}

bool isAscii(QByteArrayView s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    // Every character decodes from one or two bytes to one UTF-16 unit (a bad byte too), and case
    // folding keeps the number of units: names this far apart in length cannot match.
    if (a.size() > 2 * b.size() || b.size() > 2 * a.size())
        return false;
    if (isAscii(a) && isAscii(b))
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return asciiLower(x) == asciiLower(y);
               });
    return gbk::decode(QByteArray::fromRawData(a.data(), a.size()))
               .compare(gbk::decode(QByteArray::fromRawData(b.data(), b.size())), Qt::CaseInsensitive) == 0;
}

// Windows drops one pair of matching quotes around a value.
QByteArrayView unquoted(QByteArrayView v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.sliced(1, v.size() - 2);
    return v;
}

} // namespace

ProfileFile::ProfileFile(const QString& path) : m_path(path) {
    // Its size is looked at before anything is read, so that a huge file costs neither the time nor the
    // memory; the read stops one byte past the limit should the file grow meanwhile.
    struct stat st;
    int error = ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                        st.st_size > kMaxFileBytes
                    ? EFBIG
                    : files::readFile(path, m_bytes, kMaxFileBytes + 1);
    if (error == 0 && m_bytes.size() > kMaxFileBytes)
        error = EFBIG;
    if (error == EFBIG)
        m_bytes.clear();
    if (error != ENOENT && error != ENOTDIR && error != EISDIR)
        m_readError = error;
    if (m_bytes.startsWith(kByteOrderMark))
        m_start = kByteOrderMark.size();
    const QByteArrayView s = text();
    const qsizetype end = LineEnds(s, m_splitEndings).contentEnd(0);
    if (end == s.size())
        m_newline = "\r\n";
    else
        m_newline = s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? QByteArray("\r\n")
                                                                               : QByteArray(1, s[end]);
}

QByteArrayView ProfileFile::text() const {
    return QByteArrayView(m_bytes).sliced(m_start);
}

std::optional<ProfileFile::Section> ProfileFile::findSection(QByteArrayView name) const {
    const QByteArrayView s = text();
    LineEnds ends(s, m_splitEndings);
    qsizetype header = nextHeader(s, ends, 0);
    while (header < s.size()) {
        const qsizetype lineEnd = ends.contentEnd(header);
        const qsizetype body = ends.nextLine(header);
        const qsizetype end = nextHeader(s, ends, body);
        if (sameName(sectionName(s.sliced(header, lineEnd - header)), name))
            return Section{body, end};
        header = end;
    }
    return std::nullopt;
}

std::optional<ProfileFile::KeyLine> ProfileFile::findKey(const Section& section, QByteArrayView key) const {
    const QByteArrayView s = text();
    LineEnds ends(s, m_splitEndings);
    qsizetype line = section.body;
    while (line < section.end) {
        const qsizetype equals = find(s, '=', line, section.end);
        if (equals == section.end)
            break;
        qsizetype begin = equals;
        while (begin > line && !isBreak(s[begin - 1]))
            --begin;
        // The key holds the line's first byte other than blanks, unless it is empty.
        const QByteArrayView name = trimmed(s.sliced(begin, equals - begin));
        if (!name.startsWith(';') && !name.startsWith('[') && sameName(name, key))
            return KeyLine{begin, equals, ends.contentEnd(equals)};
        line = ends.nextLine(equals);
    }
    return std::nullopt;
}

QByteArray ProfileFile::encodeName(const QString& text) const {
    const auto bytes = gbk::encode(text);
    if (!bytes)
        fail(QStringLiteral("设置文件 %1 无法保存“%2”：其中有 GB2312 字符集以外的字符")
                 .arg(shown(m_path), text));
    return *bytes;
}

std::optional<QString> ProfileFile::readString(const QString& section, const QString& key) const {
    const auto s = gbk::encode(section);
    const auto k = gbk::encode(key);
    if (!s || !k)
        return std::nullopt;
    const auto found = findSection(*s);
    if (!found)
        return std::nullopt;
    const auto line = findKey(*found, *k);
    if (!line)
        return std::nullopt;
    QByteArrayView value = unquoted(trimmed(text().sliced(line->equals + 1, line->end - line->equals - 1)));
    // No field of the tool holds more than 32,767 characters; a damaged file must not make a value of
    // any size, which would cost memory and time in proportion before the field cut it.
    if (value.size() > kMaxValueBytes)
        value = value.first(kMaxValueBytes);
    return gbk::decode(QByteArray::fromRawData(value.data(), value.size()));
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QByteArray s = encodeName(section);
    const QByteArray k = encodeName(key);
    const QByteArray v = encodeName(value);
    // A line break in a value would let the text add sections and keys of its own.
    if (v.contains('\n') || v.contains('\r'))
        fail(QStringLiteral("设置文件 %1 无法保存“%2”：值中不能有换行").arg(shown(m_path), value));

    const auto terminated = [this] { return text().isEmpty() || isBreak(m_bytes.back()); };
    const auto found = findSection(s);
    if (!found) {
        splice(text().size(), 0,
               (terminated() ? QByteArray() : m_newline) + '[' + s + ']' + m_newline + k + '=' + v +
                   m_newline);
        return;
    }
    if (const auto line = findKey(*found, k)) {
        const QByteArray replacement =
            trimmed(text().sliced(line->begin, line->equals - line->begin)).toByteArray() + '=' + v;
        splice(line->begin, line->end - line->begin, replacement);
        return;
    }
    // A new key goes after the last line of its section that holds more than blanks, as Windows
    // places it.
    const QByteArrayView t = text();
    qsizetype at = found->end;
    while (at > found->body && (isBlank(t[at - 1]) || isBreak(t[at - 1])))
        --at;
    if (at > found->body)
        at = LineEnds(t, m_splitEndings).nextLine(at);
    const QByteArray added = k + '=' + v + m_newline;
    splice(at, 0, at == t.size() && !terminated() ? m_newline + added : added);
}

void ProfileFile::splice(qsizetype at, qsizetype removed, const QByteArray& added) {
    // Room is made first: a reserve grows the buffer where it lies, while an insert that outgrows
    // it copies the whole file into a new one.
    if (added.size() > removed)
        m_bytes.reserve(m_bytes.size() - removed + added.size());
    m_bytes.replace(m_start + at, removed, added);
    const qsizetype after = at + added.size();
    for (qsizetype& split : m_splitEndings)
        if (split >= at + removed)
            split += added.size() - removed;
    if (added.endsWith('\r') && after < text().size() && text()[after] == '\n')
        m_splitEndings.push_back(after);
}

void ProfileFile::save() const {
    if (m_readError)
        fail(QStringLiteral("无法读取设置文件 %1：%2").arg(shown(m_path), files::fileErrorText(m_readError)));
    if (const int error = files::replaceFile(m_path, m_bytes, 0666))
        fail(QStringLiteral("无法写入设置文件 %1：%2").arg(shown(m_path), files::fileErrorText(error)));
}
