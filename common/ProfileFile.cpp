#include "ProfileFile.h"

#include "GbkText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {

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
    return trimmed(s.mid(1, close < 0 ? -1 : close - 1));
}

// Key and raw value of a "key=value" line; comment lines and lines without '=' have none.
std::optional<std::pair<QByteArray, QByteArray>> keyAndValue(const QByteArray& line) {
    const QByteArray s = trimmed(withoutEnding(line));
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
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

ProfileFile::ProfileFile(const QString& path) : path_(path) {
    QFile file(path);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable_ = true;
        } else {
            const QByteArray bytes = file.readAll();
            qsizetype start = 0;
            while (start < bytes.size()) {
                qsizetype nl = bytes.indexOf('\n', start);
                const qsizetype end = nl < 0 ? bytes.size() : nl + 1;
                lines_.append(bytes.mid(start, end - start));
                start = end;
            }
        }
    }
    newline_ = "\r\n";
    for (const QByteArray& line : lines_) {
        if (line.endsWith('\n')) {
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
    if (line >= 0 && line < lines_.size() && !lines_[line].endsWith('\n'))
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
        ensureTerminated(lines_.size() - 1);
        lines_.append('[' + s + ']' + newline_);
        lines_.append(k + '=' + v + newline_);
        return;
    }
    if (const auto keyLine = findKey(*sectionLine, k)) {
        QByteArray& line = lines_[*keyLine];
        line = keyAndValue(line)->first + '=' + v + endingOf(line);
        return;
    }
    // A new key goes after the last non-blank line of its section, as Windows places it.
    qsizetype at = sectionEnd(*sectionLine);
    while (at > *sectionLine + 1 && trimmed(withoutEnding(lines_[at - 1])).isEmpty())
        --at;
    ensureTerminated(at - 1);
    lines_.insert(at, k + '=' + v + newline_);
}

void ProfileFile::save() const {
    const QFileInfo info(path_);
    if (unreadable_)
        fail(QStringLiteral("无法读取设置文件 %1").arg(shown(path_)));
    // Checked by its bits: a superuser could otherwise replace a file marked read-only.
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !info.isDir() && !(info.permissions() & anyWrite))
        fail(QStringLiteral("无法写入设置文件 %1：文件是只读的").arg(shown(path_)));

    QSaveFile file(path_);
    // Where the directory takes no new file, the file itself is rewritten, as a plain write would.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("无法写入设置文件 %1：%2").arg(shown(path_), file.errorString()));
    for (const QByteArray& line : lines_) {
        if (file.write(line) != line.size())
            break;
    }
    if (!file.commit())
        fail(QStringLiteral("无法写入设置文件 %1：%2").arg(shown(path_), file.errorString()));
}
