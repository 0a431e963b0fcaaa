#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <cerrno>
#include <vector>

// A settings file in the INI format of Windows profile files, text in code page 936. Section and key
// names match without regard to letter case, the first of duplicate sections or keys is the one
// used, and a write changes only the lines it has to: every other byte of the file, line endings
// included, stays as it was. CR, LF and CR LF all end a line; a UTF-8 byte order mark at the start
// is no part of the first line and is written back. Reading and writing take time and memory in
// proportion to the file's size, whatever its lines hold.
class ProfileFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty. Only a regular file
    // is read: anything else reads as empty too, without being opened for reading. A file larger than
    // kMaxFileBytes is no settings file of this tool's: it is not read, and tooLarge() says so.
    explicit ProfileFile(const QString& path);
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    bool tooLarge() const { return m_readError == EFBIG; }

    // A value reads as at most kMaxValueBytes bytes of it.
    std::optional<QString> readString(const QString& section, const QString& key) const;
    static constexpr qsizetype kMaxValueBytes = 32767;

    // Changes the text in memory only; save() writes it. A value that code page 936 cannot hold, or
    // that would break the line, is refused with an error naming the file.
    void writeString(const QString& section, const QString& key, const QString& value);

    // Replaces the file as a whole, so that a failed write leaves the old file as it was. A read-only
    // file, and a file that could not be read, are refused with an error naming the file.
    void save() const;

private:
    // A section: where the line after its header starts, and where the next header line (or the
    // text) ends it. Positions count from the end of any byte order mark.
    struct Section {
        qsizetype body, end;
    };
    // A "key=value" line: where it starts, where its first '=' is, and where its line ending starts.
    struct KeyLine {
        qsizetype begin, equals, end;
    };
    QByteArrayView text() const;
    std::optional<Section> findSection(QByteArrayView name) const;
    std::optional<KeyLine> findKey(const Section& section, QByteArrayView key) const;
    QByteArray encodeName(const QString& text) const;
    // Replaces `removed` bytes at `at` with `added`.
    void splice(qsizetype at, qsizetype removed, const QByteArray& added);

    QString m_path;
    // The file as read, byte order mark included, so that save() writes it without a copy. Lines
    // are found by scanning it when asked: the file may be any size and hold anything.
    QByteArray m_bytes;
    qsizetype m_start = 0; // past the byte order mark
    QByteArray m_newline;
    int m_readError = 0;
    // LFs that follow a line written here ending in a lone CR: the two stay separate lines for as
    // long as this object lives, as they were when the line was placed.
    std::vector<qsizetype> m_splitEndings;
};
