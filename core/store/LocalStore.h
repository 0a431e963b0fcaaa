#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The local store: the folder where this copy of the tool keeps its files, and the three files kept
// there, the settings file zt.dat (the last login) and the password files vn1 (the software password)
// and vn2 (the database password). Errors are store::StoreError exceptions whose text names the file.
namespace store {

// The last login as zt.dat keeps it, under [Tools]: User, Server and soft (the product family's
// index in the family list, -1 for none).
struct LastLogin {
    QString userName;
    QString serverName;
    std::int32_t familyIndex = -1;
};

enum class PasswordFile {
    Software, // vn1: guards the tool itself
    Database, // vn2: the server login's password
};

class LocalStore {
public:
    // The folder of this copy (files::localFolder()): beside the executable where its files are or where
    // the user can write there, else this copy's own data folder. Files that an earlier version kept for
    // the copy in the user's data folder itself are copied into the copy's data folder the first time it
    // is chosen. What saves cut short by a crash or a kill left there is removed.
    static LocalStore forThisCopy();
    // A store in the given folder, as it is: tests and tools name their own.
    explicit LocalStore(QString folder);

    const QString& folder() const { return m_folder; }
    QString filePath(const QString& fileName) const;

    // A missing file, or a missing or unreadable value, reads as the empty login. A file too large to be
    // this tool's (over 64 MB) is refused unread, with a StoreError naming it.
    LastLogin loadLastLogin() const;
    void saveLastLogin(const LastLogin& login) const;

    // The stored password, or the empty text when there is no file. A file this user may not write is
    // read all the same.
    QString readPassword(PasswordFile file) const;
    // Stores the first ten bytes (in code page 936) of the text, cut at a character boundary. A longer
    // database password is kept whole as well, in vn2.full beside vn2: vn2 keeps its 40-byte record,
    // which other copies of the tool read and write, and the whole password counts only while vn2
    // holds its first ten bytes, so that a copy that rewrote vn2 since is never overruled by it.
    void writePassword(PasswordFile file, const QString& text) const;

private:
    // Copies the files found in `from` into `to`, the software password first; on any failure removes
    // what it copied and answers false.
    static bool claimLegacyFiles(const QString& from, const QString& to);
    QString fullPasswordPath() const;
    // What vn2 keeps of a password: its first ten bytes without blanks at either end.
    static QByteArray keptInTenBytes(const QByteArray& password);
    std::optional<QByteArray> readFullPassword() const;
    void writeFullPassword(const QByteArray& password) const;
    void removeFullPassword() const;

    QString m_folder;
};

// One password file: ten signed 32-bit integers, little-endian on disk.
using PasswordRecord = std::array<std::int32_t, 10>;

// The scrambling table of this installation, five pairs (P, Q); chosen when the tool is built.
using PasswordTable = std::array<std::int32_t, 10>;
extern const PasswordTable kPasswordCoefficients;

// Text: code-page-936 bytes, at least 10 of them (only the first 10 are used). A shorter text, or a
// record the table cannot divide back, is reported through the store's message box and gives nothing.
std::optional<PasswordRecord> encodePassword(const QByteArray& text,
                                             const PasswordTable& table = kPasswordCoefficients);
std::optional<QByteArray> decodePassword(const PasswordRecord& record,
                                         const PasswordTable& table = kPasswordCoefficients);

// The message box through which the scrambling reports a failed computation. The program installs
// its own message box here; the store itself shows no window.
using StoreMessageBox = std::function<void(const QString& title, const QString& text, const QString& buttons,
                                           const QString& options, const QString& icon)>;
void setStoreMessageBox(StoreMessageBox show);

// Password texts compared as the store keeps them: byte for byte in code page 936, letter case
// significant. A text that code page 936 cannot hold matches nothing.
bool samePasswordText(const QString& typed, const QString& stored);

} // namespace store
