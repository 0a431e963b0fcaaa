#include "core/store/LocalStore.h"

#include "core/files/FileIo.h"
#include "core/files/LocalFiles.h"
#include "core/store/PasswordCoefficients.h"
#include "core/store/ProfileFile.h"
#include "core/store/StoreError.h"
#include "core/text/GbkText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <limits>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

constexpr bool validTable(const PasswordTable& t) {
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const std::int32_t p = t[i] < 0 ? -t[i] : t[i];
        const std::int32_t q = t[i + 1] < 0 ? -t[i + 1] : t[i + 1];
        // Below 1000 every product and difference of the scrambling fits in 32 bits.
        if (p == q || p >= 1000 || q >= 1000)
            return false;
    }
    return true;
}

constexpr PasswordTable kInstallationTable{ZT_PASSWORD_COEFFICIENTS};
static_assert(validTable(kInstallationTable),
              "ZT_PASSWORD_COEFFICIENTS: each pair needs |P| != |Q| and magnitudes below 1000");

#ifdef ZT_INSTALLED_COPY
constexpr bool kInstalledCopy = true;
#else
constexpr bool kInstalledCopy = false;
#endif

constexpr qsizetype kTextBytes = 10;
constexpr qsizetype kRecordBytes = 40;
// The longest database password kept whole: SQL Server takes 128 characters, each at most two bytes in
// code page 936.
constexpr qsizetype kFullPasswordBytes = 256;
constexpr qsizetype kFullPasswordRecords = (kFullPasswordBytes + kTextBytes - 1) / kTextBytes;

StoreMessageBox storeMessageBox;

void showStoreError(const QString& text) {
    if (storeMessageBox)
        storeMessageBox(QStringLiteral("错误"), text, QStringLiteral("myok"), QString(),
                        QStringLiteral("stop"));
    else
        qWarning("%s", qPrintable(text));
}

// Signed 32-bit arithmetic that wraps on overflow, as the record format was defined.
std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

const QString kSettingsFile = QStringLiteral("zt.dat");

QString passwordFileName(PasswordFile file) {
    return file == PasswordFile::Software ? QStringLiteral("vn1") : QStringLiteral("vn2");
}

// The first ten bytes of a password, cut at a character boundary so that no half character is kept.
QByteArray firstTenBytes(QByteArray text) {
    if (text.size() > kTextBytes) {
        qsizetype keep = 0;
        while (keep < kTextBytes) {
            const qsizetype width = static_cast<unsigned char>(text[keep]) >= 0x81 ? 2 : 1;
            if (keep + width > kTextBytes)
                break;
            keep += width;
        }
        text.truncate(keep);
    }
    return text;
}

QByteArray recordBytes(const QByteArray& tenBytes) {
    // Ten bytes always scramble: the record is never left unwritten.
    const PasswordRecord record = encodePassword(tenBytes).value_or(PasswordRecord{});
    QByteArray out(kRecordBytes, '\0');
    for (std::size_t i = 0; i < record.size(); ++i)
        qToLittleEndian(record[i], out.data() + 4 * i);
    return out;
}

PasswordRecord recordAt(const QByteArray& bytes, qsizetype offset) {
    PasswordRecord record;
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = qFromLittleEndian<std::int32_t>(bytes.constData() + offset + 4 * i);
    return record;
}

// Reads a password file: ENOENT-like results give nothing, other failures are StoreErrors naming it.
// Only reading is asked for, so a file this user may not write (a read-only share, an
// administrator's file) is read all the same.
std::optional<QByteArray> readPasswordBytes(const QString& path, qint64 maxBytes) {
    QByteArray bytes;
    const int error = files::readFile(path, bytes, maxBytes, files::ReadAccess::ReadOnly);
    // A directory of that name counts as no file.
    if (error == ENOENT || error == ENOTDIR || error == EISDIR)
        return std::nullopt;
    if (error)
        fail(QStringLiteral("无法打开密码文件 %1：%2").arg(shown(path), files::fileErrorText(error)));
    return bytes;
}

void writePasswordBytes(const QString& path, const QByteArray& bytes) {
    // The record gives the password back to anyone who can read it: the file is its owner's alone.
    if (const int error = files::replaceFile(path, bytes, S_IRUSR | S_IWUSR, files::Privacy::OwnerOnly))
        fail(QStringLiteral("无法写入密码文件 %1：%2").arg(shown(path), files::fileErrorText(error)));
}

// Integer as the settings file holds it: decimal with an optional sign, hexadecimal after "$", "0x"
// or "0X" (up to 32 bits, read as a signed value); anything else is not a number.
std::optional<std::int32_t> parseInteger(QString text) {
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    bool ok = false;
    std::int64_t value = 0;
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2);
        if (digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('+')) ||
            digits.startsWith(QLatin1Char('-')))
            return std::nullopt;
        value = static_cast<std::int32_t>(digits.toUInt(&ok, 16));
    } else {
        if (text.isEmpty() || !text.front().isDigit())
            return std::nullopt;
        value = text.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

const PasswordTable kPasswordCoefficients = kInstallationTable;

void setStoreMessageBox(StoreMessageBox show) {
    storeMessageBox = std::move(show);
}

LocalStore LocalStore::forThisCopy() {
    // A copy in a folder of its own: beside the executable where its files are, or where the user can
    // write there, else its own data folder. A copy installed by the package: the data folder only.
    const QStringList names{kSettingsFile, passwordFileName(PasswordFile::Software),
                            passwordFileName(PasswordFile::Database)};
    const files::LocalFolder place = files::localFolder(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), names,
        kInstalledCopy ? files::FolderRule::DataFolderOnly : files::FolderRule::BesideTheProgramFirst);
    LocalStore store(place.legacy.isEmpty() || claimLegacyFiles(place.legacy, place.folder) ? place.folder
                                                                                            : place.legacy);
    // What saves cut short by a crash or a kill left behind.
    for (const QString& name : names)
        files::removeStaleTemporaries(store.filePath(name));
    files::removeStaleTemporaries(store.fullPasswordPath());
    files::removeStaleTemporaries(store.filePath(QStringLiteral("servercerts.pem")));
    return store;
}

bool LocalStore::claimLegacyFiles(const QString& from, const QString& to) {
    // The software password first: should a later file fail, the copy's folder holds nothing, or at
    // least its password, and never its other files without it.
    const QString fileNames[] = {passwordFileName(PasswordFile::Software),
                                 passwordFileName(PasswordFile::Database), QStringLiteral("vn2.full"),
                                 kSettingsFile};
    QStringList copied;
    for (const QString& name : fileNames) {
        QByteArray bytes;
        int error = files::readFile(from + QLatin1Char('/') + name, bytes, ProfileFile::kMaxFileBytes + 1);
        if (error == ENOENT)
            continue;
        if (error == 0 && bytes.size() > ProfileFile::kMaxFileBytes)
            error = EFBIG; // left where it is, for the load to report
        if (error == 0) {
            const bool settings = name == kSettingsFile;
            error =
                files::replaceFile(to + QLatin1Char('/') + name, bytes, settings ? 0666 : S_IRUSR | S_IWUSR,
                                   settings ? files::Privacy::Shared : files::Privacy::OwnerOnly);
        }
        if (error) {
            for (const QString& done : copied)
                ::unlink(QFile::encodeName(to + QLatin1Char('/') + done).constData());
            return false;
        }
        copied << name;
    }
    return true;
}

LocalStore::LocalStore(QString folder) : m_folder(std::move(folder)) {}

QString LocalStore::filePath(const QString& fileName) const {
    return m_folder + QLatin1Char('/') + fileName;
}

void LocalStore::saveLastLogin(const LastLogin& login) const {
    ProfileFile ini(filePath(kSettingsFile));
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("User"), login.userName);
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("Server"), login.serverName);
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("soft"), QString::number(login.familyIndex));
    ini.save();
}

LastLogin LocalStore::loadLastLogin() const {
    const ProfileFile ini(filePath(kSettingsFile));
    // Too large to be this tool's file: said at once rather than read as the empty login.
    if (ini.tooLarge())
        fail(QStringLiteral("无法读取设置文件 %1：%2")
                 .arg(shown(filePath(kSettingsFile)), files::fileErrorText(EFBIG)));
    LastLogin login;
    login.userName = ini.readString(QStringLiteral("Tools"), QStringLiteral("User")).value_or(QString());
    login.serverName = ini.readString(QStringLiteral("Tools"), QStringLiteral("Server")).value_or(QString());
    const auto soft = ini.readString(QStringLiteral("Tools"), QStringLiteral("soft"));
    login.familyIndex = soft ? parseInteger(*soft).value_or(-1) : -1;
    return login;
}

QString LocalStore::readPassword(PasswordFile file) const {
    const QString path = filePath(passwordFileName(file));
    // Only a regular file is opened, so a FIFO cannot hold the gate.
    const std::optional<QByteArray> bytes = readPasswordBytes(path, kRecordBytes);
    if (!bytes)
        return QString();
    if (bytes->size() < kRecordBytes)
        fail(QStringLiteral("密码文件 %1 不完整：应有 %2 字节，只有 %3 字节")
                 .arg(shown(path))
                 .arg(kRecordBytes)
                 .arg(bytes->size()));
    // A record the table cannot divide back has been reported and reads as no password.
    const QByteArray stored = gbk::trimmed(decodePassword(recordAt(*bytes, 0)).value_or(QByteArray()));
    if (file == PasswordFile::Database)
        if (const std::optional<QByteArray> full = readFullPassword();
            full && keptInTenBytes(*full) == stored)
            return gbk::decode(*full);
    return gbk::decode(stored);
}

void LocalStore::writePassword(PasswordFile file, const QString& text) const {
    const QString path = filePath(passwordFileName(file));
    const auto bytes = gbk::encode(text);
    // The message leaves the password out: it is shown on screen.
    if (!bytes)
        fail(QStringLiteral("密码中有 GB2312 字符集以外的字符，无法保存到密码文件 %1").arg(shown(path)));
    QByteArray kept = firstTenBytes(*bytes);
    const bool keptWhole = kept.size() == bytes->size();
    if (kept.size() < kTextBytes)
        kept.append(kTextBytes - kept.size(), ' ');
    const QByteArray record = recordBytes(kept);

    if (file == PasswordFile::Database) {
        // The whole password first, so that vn2 never names a longer password than the one beside it;
        // a password that vn2 holds whole leaves no other file that its first bytes could match.
        if (keptWhole)
            removeFullPassword();
        else
            writeFullPassword(*bytes);
    }
    writePasswordBytes(path, record);
}

QString LocalStore::fullPasswordPath() const {
    return filePath(QStringLiteral("vn2.full"));
}

QByteArray LocalStore::keptInTenBytes(const QByteArray& password) {
    return gbk::trimmed(firstTenBytes(password));
}

std::optional<QByteArray> LocalStore::readFullPassword() const {
    const QString path = fullPasswordPath();
    const std::optional<QByteArray> bytes = readPasswordBytes(path, kFullPasswordRecords * kRecordBytes + 1);
    if (!bytes)
        return std::nullopt;
    // Whole records only, and no more than the longest password takes: anything else is not this
    // tool's file and gives the password that vn2 holds.
    if (bytes->isEmpty() || bytes->size() % kRecordBytes != 0 ||
        bytes->size() > kFullPasswordRecords * kRecordBytes)
        return std::nullopt;
    QByteArray text;
    for (qsizetype offset = 0; offset < bytes->size(); offset += kRecordBytes) {
        const std::optional<QByteArray> part = decodePassword(recordAt(*bytes, offset));
        if (!part)
            return std::nullopt;
        text += *part;
    }
    // The last record is filled up with NUL bytes, which no password holds.
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}

void LocalStore::writeFullPassword(const QByteArray& password) const {
    const QString path = fullPasswordPath();
    if (password.size() > kFullPasswordBytes || password.contains('\0'))
        fail(QStringLiteral("密码太长或含有空字符，无法保存到密码文件 %1").arg(shown(path)));
    QByteArray padded = password;
    padded.append((kTextBytes - padded.size() % kTextBytes) % kTextBytes, '\0');
    QByteArray out;
    for (qsizetype offset = 0; offset < padded.size(); offset += kTextBytes)
        out += recordBytes(padded.mid(offset, kTextBytes));
    writePasswordBytes(path, out);
}

void LocalStore::removeFullPassword() const {
    const QString path = fullPasswordPath();
    // A file already gone is what was asked for.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("无法删除密码文件 %1：%2").arg(shown(path), files::fileErrorText(errno)));
}

std::optional<PasswordRecord> encodePassword(const QByteArray& text, const PasswordTable& table) {
    if (text.size() < kTextBytes) {
        showStoreError(QStringLiteral("加密过程出现错误！"));
        return std::nullopt;
    }
    PasswordRecord record{};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t a = static_cast<unsigned char>(text[2 * i]);
        const std::int32_t b = static_cast<unsigned char>(text[2 * i + 1]);
        const std::int32_t p = table[2 * i], q = table[2 * i + 1];
        record[2 * i] = sub(mul(b, q), mul(a, p));
        record[2 * i + 1] = sub(mul(b, p), mul(a, q));
    }
    return record;
}

std::optional<QByteArray> decodePassword(const PasswordRecord& record, const PasswordTable& table) {
    QByteArray out(kTextBytes, '\0');
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t x = record[2 * i], y = record[2 * i + 1];
        const std::int32_t p = table[2 * i], q = table[2 * i + 1];
        const std::int32_t d = sub(mul(q, q), mul(p, p));
        const std::int32_t bn = sub(mul(x, q), mul(y, p));
        const std::int32_t an = sub(mul(x, p), mul(y, q));
        // A zero divisor, or the one quotient that overflows 32 bits, fails the division.
        constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
        if (d == 0 || (d == -1 && (bn == lowest || an == lowest))) {
            showStoreError(QStringLiteral("解密过程出现错误！"));
            return std::nullopt;
        }
        out[2 * i] = static_cast<char>(static_cast<std::uint8_t>(an / d));
        out[2 * i + 1] = static_cast<char>(static_cast<std::uint8_t>(bn / d));
    }
    return out;
}

bool samePasswordText(const QString& typed, const QString& stored) {
    const auto typedBytes = gbk::encode(typed);
    const auto storedBytes = gbk::encode(stored);
    return typedBytes && storedBytes && *typedBytes == *storedBytes;
}

} // namespace store
