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

QString AppDir;
QString SoftPassword;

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

constexpr qsizetype kTextBytes = 10;
constexpr qsizetype kRecordBytes = 40;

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

using store::fail;
using store::shown;

QString localFile(const QString& name) {
    return AppDir + QLatin1Char('/') + name;
}

QString passwordFile(const QString& Name) {
    return localFile(Name == QLatin1String("user") ? QStringLiteral("vn1") : QStringLiteral("vn2"));
}

QString settingsFile() {
    return localFile(QStringLiteral("zt.dat"));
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

const PasswordTable PasswordCoefficients = kInstallationTable;

void setStoreMessageBox(StoreMessageBox Show) {
    storeMessageBox = std::move(Show);
}

void GetAppDir(QString& Dir) {
    // Beside the executable where its files are, or where the user can write there; an installed
    // copy, which the user cannot write beside, keeps its files in the user's data folder.
    const QStringList names{QStringLiteral("zt.dat"), QStringLiteral("vn1"), QStringLiteral("vn2")};
    Dir =
        files::localFilesDirectory(QCoreApplication::applicationDirPath(),
                                   QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), names);
    // What saves cut short by a crash or a kill left behind.
    for (const QString& name : names)
        files::removeStaleTemporaries(Dir + QLatin1Char('/') + name);
}

void SaveServerSettings(const QString& UserName, const QString& ServerName, std::int32_t SoftIndex) {
    ProfileFile ini(settingsFile());
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("User"), UserName);
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("Server"), ServerName);
    ini.writeString(QStringLiteral("Tools"), QStringLiteral("soft"), QString::number(SoftIndex));
    ini.save();
}

void LoadServerSettings(QString& UserName, QString& ServerName, std::int32_t& SoftIndex) {
    const ProfileFile ini(settingsFile());
    UserName = ini.readString(QStringLiteral("Tools"), QStringLiteral("User")).value_or(QString());
    ServerName = ini.readString(QStringLiteral("Tools"), QStringLiteral("Server")).value_or(QString());
    const auto soft = ini.readString(QStringLiteral("Tools"), QStringLiteral("soft"));
    SoftIndex = soft ? parseInteger(*soft).value_or(-1) : -1;
}

void ReadPassword(const QString& Name, QString& Text) {
    Text.clear();
    const QString path = passwordFile(Name);
    // Opened for reading and writing, so a read-only file is refused; only a regular file is opened,
    // so a FIFO cannot hold the gate.
    QByteArray bytes;
    const int error = files::readFile(path, bytes, kRecordBytes, files::ReadAccess::ReadWrite);
    // A directory of that name counts as no file.
    if (error == ENOENT || error == ENOTDIR || error == EISDIR)
        return;
    if (error)
        fail(QStringLiteral("无法打开密码文件 %1：%2").arg(shown(path), files::fileErrorText(error)));
    if (bytes.size() < kRecordBytes)
        fail(QStringLiteral("密码文件 %1 不完整：应有 %2 字节，只有 %3 字节")
                 .arg(shown(path))
                 .arg(kRecordBytes)
                 .arg(bytes.size()));

    PasswordRecord record;
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = qFromLittleEndian<std::int32_t>(bytes.constData() + 4 * i);
    QByteArray text;
    DecodePassword(record, text);

    Text = gbk::decode(gbk::trimmed(text));
}

void WritePassword(const QString& Name, const QString& Text) {
    const QString path = passwordFile(Name);
    const auto bytes = gbk::encode(Text);
    // The message leaves the password out: it is shown on screen.
    if (!bytes)
        fail(QStringLiteral("密码中有 GB2312 字符集以外的字符，无法保存到密码文件 %1").arg(shown(path)));
    QByteArray text = *bytes;
    // Cut at a character boundary: half a double-byte character would store a password that no
    // one can type again.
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
    if (text.size() < kTextBytes)
        text.append(kTextBytes - text.size(), ' ');
    PasswordRecord record{};
    EncodePassword(text, record);
    QByteArray out(kRecordBytes, '\0');
    for (std::size_t i = 0; i < record.size(); ++i)
        qToLittleEndian(record[i], out.data() + 4 * i);

    // The record gives the password back to anyone who can read it: the file is its owner's alone.
    if (const int error = files::replaceFile(path, out, S_IRUSR | S_IWUSR, files::Privacy::OwnerOnly))
        fail(QStringLiteral("无法写入密码文件 %1：%2").arg(shown(path), files::fileErrorText(error)));
}

void EncodePassword(const QByteArray& Text, PasswordRecord& Record) {
    EncodePassword(Text, Record, PasswordCoefficients);
}

void DecodePassword(PasswordRecord Record, QByteArray& Text) {
    DecodePassword(Record, Text, PasswordCoefficients);
}

void EncodePassword(const QByteArray& Text, PasswordRecord& Record, const PasswordTable& Table) {
    if (Text.size() < kTextBytes) {
        showStoreError(QStringLiteral("加密过程出现错误！"));
        return;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t a = static_cast<unsigned char>(Text[2 * i]);
        const std::int32_t b = static_cast<unsigned char>(Text[2 * i + 1]);
        const std::int32_t p = Table[2 * i], q = Table[2 * i + 1];
        Record[2 * i] = sub(mul(b, q), mul(a, p));
        Record[2 * i + 1] = sub(mul(b, p), mul(a, q));
    }
}

void DecodePassword(PasswordRecord Record, QByteArray& Text, const PasswordTable& Table) {
    QByteArray out(kTextBytes, '\0');
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t x = Record[2 * i], y = Record[2 * i + 1];
        const std::int32_t p = Table[2 * i], q = Table[2 * i + 1];
        const std::int32_t d = sub(mul(q, q), mul(p, p));
        const std::int32_t bn = sub(mul(x, q), mul(y, p));
        const std::int32_t an = sub(mul(x, p), mul(y, q));
        // A zero divisor, or the one quotient that overflows 32 bits, fails the division.
        constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
        if (d == 0 || (d == -1 && (bn == lowest || an == lowest))) {
            showStoreError(QStringLiteral("解密过程出现错误！"));
            return;
        }
        out[2 * i] = static_cast<char>(static_cast<std::uint8_t>(an / d));
        out[2 * i + 1] = static_cast<char>(static_cast<std::uint8_t>(bn / d));
    }
    Text = out;
}

bool samePasswordText(const QString& Typed, const QString& Stored) {
    const auto typed = gbk::encode(Typed);
    const auto stored = gbk::encode(Stored);
    return typed && stored && *typed == *stored;
}
