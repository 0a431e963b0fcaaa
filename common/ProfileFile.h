#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A settings file in the INI format of Windows profile files, text in code page 936. Section and key
// names match without regard to letter case, the first of duplicate sections or keys is the one
// used, and a write changes only the lines it has to: every other byte of the file, line endings
// included, stays as it was. CR, LF and CR LF all end a line; a UTF-8 byte order mark at the start
// is no part of the first line and is written back.
class ProfileFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty. Only a regular file
    // is read: anything else reads as empty too, without being opened for reading.
    explicit ProfileFile(const QString& path);

    std::optional<QString> readString(const QString& section, const QString& key) const;

    // Changes the text in memory only; save() writes it. A value that code page 936 cannot hold, or
    // that would break the line, is refused with an error naming the file.
    void writeString(const QString& section, const QString& key, const QString& value);

    // Replaces the file as a whole, so that a failed write leaves the old file as it was. A read-only
    // file, and a file that could not be read, are refused with an error naming the file.
    void save() const;

private:
    struct Line;
    std::optional<qsizetype> findSection(const QByteArray& section) const;
    std::optional<qsizetype> findKey(qsizetype sectionLine, const QByteArray& key) const;
    qsizetype sectionEnd(qsizetype sectionLine) const;
    void ensureTerminated(qsizetype line);
    QByteArray encodeName(const QString& text) const;

    QString path_;
    QList<QByteArray> lines_; // each with its own line ending, the last possibly without one
    QByteArray newline_;
    bool byteOrderMark_ = false;
    int readError_ = 0;
};
