#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A settings file in the INI format of Windows profile files, text in code page 936. Section and key
// names match without regard to letter case, the first of duplicate sections or keys is the one
// used, and a write changes only the lines it has to: every other byte of the file, line endings
// included, stays as it was.
class ProfileFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit ProfileFile(const QString& path);

    std::optional<QString> readString(const QString& section, const QString& key) const;

    // Changes the text in memory only; save() writes it. A value that code page 936 cannot hold, or
    // that would break the line, is refused with an error naming the file.
    void writeString(const QString& section, const QString& key, const QString& value);

    // Replaces the file as a whole (temporary file and rename), so that a failed write leaves the
    // old file intact. A read-only file is refused.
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
    bool unreadable_ = false;
};
