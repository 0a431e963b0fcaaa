/*
 * Checks how LocalStore keeps two scrambled ten-byte passwords in vn1 and vn2, a long database
 * password whole in vn2.full, and the last login in the [Tools] section of zt.dat, all in the
 * folder it is built with. Each test gets a fresh TempAppDir and a store on it. SetUp sends the
 * store's message box into m_calls so that error reports can be checked, and TearDown removes that
 * hook again. The record tests compare byte for byte against arithmetic done by hand on
 * kHandTable. The file tests use POSIX calls to set modes, owners, links, FIFOs and times, then
 * check what a save left behind; the cases that need another user's file use chown, so they run
 * only as the superuser.
 */
#include "core/store/LocalStore.h"

#include "core/store/StoreError.h"
#include "core/text/GbkText.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/ThrownText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using store::LastLogin;
using store::LocalStore;
using store::PasswordFile;
using store::PasswordRecord;
using store::PasswordTable;

namespace {

// A file that cannot be opened, whether missing, unreadable or a directory, gives an empty array,
// the same as an empty file; tests that need to tell these apart check existence separately.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate matters because several tests shrink a file, such as cutting a 40-byte record to 39
// bytes; without it the old tail would stay. A failed ASSERT here returns from this helper only,
// not from the calling test.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Lays out the ten 32-bit values as the store is expected to write them: four bytes each, 40 in
// all. For example, -32 becomes E0 FF FF FF and 131 becomes 83 00 00 00.
QByteArray recordBytes(const PasswordRecord& r) {
    QByteArray out(40, '\0');
    for (std::size_t i = 0; i < r.size(); ++i)
        for (int k = 0; k < 4; ++k) // least significant byte first
            out[4 * i + k] = static_cast<char>(static_cast<std::uint32_t>(r[i]) >> (8 * k));
    return out;
}

// Fixture shared by every test below: a private folder, a store on that folder, and a record of
// each message box the store asked for.
class LocalStoreTest : public ::testing::Test {
protected:
    // The hook is installed before any test body runs, so even a failure reported during the first
    // call is captured instead of reaching a real dialog.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        store::setStoreMessageBox([this](const QString& title, const QString& text, const QString& buttons,
                                         const QString& options, const QString& icon) {
            m_calls.push_back({title, text, buttons, options, icon});
        });
    }
    // Clears the hook so that later tests never call a lambda holding the `this` of a fixture that
    // has been destroyed.
    void TearDown() override { store::setStoreMessageBox(nullptr); }
    QString file(const char* name) const { return m_dir.file(QString::fromLatin1(name)); }
    // Reads the software password (vn1) unless told otherwise.
    QString read(PasswordFile which = PasswordFile::Software) const { return m_store.readPassword(which); }

    // What the store asked its message box to show.
    struct Call {
        QString title, text, buttons, options, icon;
    };
    // Only the texts are kept, for tests that care what was said and not about the title, buttons
    // or icon.
    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const Call& c : m_calls)
            out.push_back(c.text);
        return out;
    }

    TempAppDir m_dir;
    // m_dir is declared before m_store, so the folder exists and has its path before the store is
    // built from it; reordering these members would hand the store an uninitialised path.
    const LocalStore m_store{m_dir.path()};
    std::vector<Call> m_calls;
};

// A table chosen for hand arithmetic, not an installation's.
constexpr PasswordTable kHandTable{1, 2, 3, 5, -7, 4, 10, -3, 0, 9};

} // namespace

// Runs under the test executable, so the store for "this copy" must be the test binary's own
// folder. The missing trailing slash matters because the store joins file names to it with '/'.
TEST_F(LocalStoreTest, TheStoreOfThisCopyIsInTheExecutablesFolder) {
    const QString folder = LocalStore::forThisCopy().folder();
    EXPECT_EQ(folder, QCoreApplication::applicationDirPath());
    EXPECT_FALSE(folder.endsWith(QLatin1Char('/')));
}

// The expected results show how the store reads back: blanks are trimmed at both ends, blanks
// inside are kept, and text is cut to ten GBK bytes, where each Chinese character here counts as
// two. "帐套工具密码" is 12 bytes and keeps 5 characters. "a密码密码密" is 1+10 = 11 bytes; its last
// character would fill bytes 10 and 11, so it is dropped whole and 9 bytes are left.
TEST_F(LocalStoreTest, PasswordsReadBackWithoutBlanksAndCutToTenBytes) {
    const struct {
        QString written, readBack;
    } cases[] = {
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral(" abc"), QStringLiteral("abc")},
        {QStringLiteral("abc\t "), QStringLiteral("abc")},
        {QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghij")},
        {QStringLiteral("    "), QStringLiteral("")},
        {QStringLiteral("帐套工具密码"), QStringLiteral("帐套工具密")},
        {QStringLiteral("A 密码 z"), QStringLiteral("A 密码 z")},
        // Cut before a double-byte character that the tenth byte would split.
        {QStringLiteral("a密码密码密"), QStringLiteral("a密码密码")},
    };
    for (const auto& c : cases) {
        // Each write replaces vn1, and the file is always one 40-byte record, whether the password
        // is empty or has to be cut.
        m_store.writePassword(PasswordFile::Software, c.written);
        EXPECT_EQ(readAll(file("vn1")).size(), 40);
        EXPECT_EQ(read(), c.readBack) << c.written.toStdString();
    }
    // None of these inputs should cause the store to show a message.
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(LocalStoreTest, TheSoftwarePasswordIsKeptInVn1AndTheDatabasePasswordInVn2) {
    m_store.writePassword(PasswordFile::Software, QStringLiteral("soft"));
    EXPECT_TRUE(QFile::exists(file("vn1")));
    EXPECT_FALSE(QFile::exists(file("vn2")));
    m_store.writePassword(PasswordFile::Database, QStringLiteral("db"));
    EXPECT_EQ(read(PasswordFile::Software), QStringLiteral("soft"));
    EXPECT_EQ(read(PasswordFile::Database), QStringLiteral("db"));
}

// The expected record agrees with decoding each pair (X, Y) with the table pair (P, Q) as (X*P -
// Y*Q) / d and (X*Q - Y*P) / d, where d = Q*Q - P*P. For the first pair, P=1, Q=2, d=3: (131 +
// 64)/3 = 65 'A' and (262 + 32)/3 = 98 'b'.
TEST_F(LocalStoreTest, RecordIsTheHandComputedScramblingInLittleEndian) {
    const auto record = store::encodePassword(QByteArray("Ab cd 12!z"), kHandTable);
    ASSERT_TRUE(record);
    // The round trip back to the same ten bytes shows that, with this table, encoding and decoding
    // undo each other exactly.
    EXPECT_EQ(*record, (PasswordRecord{131, -32, 399, 137, 828, -624, -640, 647, 1098, -297}));
    EXPECT_EQ(store::decodePassword(*record, kHandTable), QByteArray("Ab cd 12!z"));

    // The file is the record of the installation's table, byte for byte, and nothing else.
    m_store.writePassword(PasswordFile::Database, QStringLiteral("密码"));
    // Called without a table, encodePassword uses the installation's table. The store pads the 4
    // GBK bytes of "密码" with six blanks to make ten bytes, and the file must be exactly that
    // record.
    const auto expected = store::encodePassword(gbk::encode(QStringLiteral("密码")).value() + "      ");
    ASSERT_TRUE(expected);
    EXPECT_EQ(readAll(file("vn2")), recordBytes(*expected));
}

// Decoding takes any 40 bytes and never checks that they could have come from encoding. Each
// quotient is computed in wrapping 32-bit arithmetic, truncated toward zero, and then only its low
// byte is kept.
TEST_F(LocalStoreTest, AnyFortyBytesDecodeToTheLowBytesOfTruncatedWrappedQuotients) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    // Pair 1 of the hand table: P = 1, Q = 2, divisor 3.
    const struct {
        std::int32_t x, y;
        unsigned char a, b;
    } cases[] = {
        {10, -4, 6, 8},      // exact
        {7, 0, 2, 4},        // 7/3 and 14/3 truncate
        {-7, 0, 0xFE, 0xFC}, // toward zero, then the low byte
        {max, 0, 0xAA, 0},   // X*Q wraps to -2 before dividing
    };
    // The remaining pairs are zero, so their characters decode to zero bytes; this checks that
    // only the first pair was affected.
    for (const auto& c : cases) {
        const auto text = store::decodePassword(PasswordRecord{c.x, c.y, 0, 0, 0, 0, 0, 0, 0, 0}, kHandTable);
        ASSERT_TRUE(text) << c.x;
        ASSERT_EQ(text->size(), 10);
        EXPECT_EQ(static_cast<unsigned char>(text->at(0)), c.a) << c.x;
        EXPECT_EQ(static_cast<unsigned char>(text->at(1)), c.b) << c.x;
        // The output is always ten bytes, zero bytes included; trimming is done later, by
        // readPassword and not by decodePassword.
        EXPECT_EQ(text->mid(2), QByteArray(8, '\0'));
    }
    EXPECT_TRUE(m_calls.empty());
}

// Decoding divides by Q*Q - P*P for each table pair. The first table makes that zero for the pair
// (7, -7). The second makes it -1 for the pair (1, 0), and INT32_MIN divided by -1 overflows. Both
// must return nothing and show exactly one error box.
TEST_F(LocalStoreTest, AFailedScramblingIsReportedAndGivesNothing) {
    const PasswordTable equalMagnitudes{1, 2, 3, 5, 7, -7, 10, -3, 0, 9};
    const PasswordTable quotientOverflows{1, 2, 3, 5, 1, 0, 10, -3, 0, 9}; // divisor -1
    const PasswordRecord minimum{0, 0, 0, 0, std::numeric_limits<std::int32_t>::min(), 0, 0, 0, 0, 0};
    // m_calls is cleared for each case so the count of one belongs to that case alone.
    for (const auto& [table, record] :
         {std::pair{equalMagnitudes, PasswordRecord{}}, std::pair{quotientOverflows, minimum}}) {
        m_calls.clear();
        EXPECT_FALSE(store::decodePassword(record, table).has_value());
        ASSERT_EQ(m_calls.size(), 1u);
        const auto& call = m_calls[0];
        EXPECT_EQ(call.title, QStringLiteral("错误"));
        EXPECT_EQ(call.text, QStringLiteral("解密过程出现错误！"));
        EXPECT_EQ(call.buttons, QStringLiteral("myok"));
        EXPECT_EQ(call.options, QString());
        EXPECT_EQ(call.icon, QStringLiteral("stop"));
    }

    m_calls.clear();
    // A five-byte input is refused because the store itself always pads to ten bytes before
    // encoding. The refusal is reported with its own text, not the decoding one.
    EXPECT_FALSE(store::encodePassword(QByteArray("short")).has_value());
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("加密过程出现错误！")});
}

// Neither a missing vn1 nor a directory named vn1 is an error when reading; both read as no
// password.
TEST_F(LocalStoreTest, MissingFileOrDirectoryReadsAsTheEmptyPassword) {
    EXPECT_EQ(read(), QString());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("vn1")));
    EXPECT_EQ(read(), QString());
}

// Only a file shorter than one record is an error. Extra bytes after the first 40 are ignored when
// reading, and the next write drops them.
TEST_F(LocalStoreTest, ShortFilesAreErrorsAndLongFilesUseTheirFirstFortyBytes) {
    m_store.writePassword(PasswordFile::Software, QStringLiteral("abc"));
    const QByteArray record = readAll(file("vn1"));
    writeAll(file("vn1"), record + "trailing bytes");
    EXPECT_EQ(read(), QStringLiteral("abc"));

    // Both an empty file and a file one byte short must throw, and the error text must name the
    // file.
    for (int size : {0, 39}) {
        writeAll(file("vn1"), record.left(size));
        EXPECT_THROW(read(), store::StoreError);
        EXPECT_NE(what([this] { read(); }).find("vn1"), std::string::npos);
    }

    // After a write the file holds exactly the record for "abc" again, which shows the write
    // truncates the file and that the record for a given password is the same every time.
    writeAll(file("vn1"), QByteArray(100, 'x'));
    m_store.writePassword(PasswordFile::Software, QStringLiteral("abc"));
    EXPECT_EQ(readAll(file("vn1")), record);
}

// Read permission alone is enough for reading. A refused write must name vn1 and leave the old
// record as it was.
TEST_F(LocalStoreTest, AReadOnlyFileIsReadButNotWritten) {
    m_store.writePassword(PasswordFile::Software, QStringLiteral("abc"));
    const QByteArray before = readAll(file("vn1"));
    ASSERT_TRUE(QFile::setPermissions(file("vn1"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    EXPECT_EQ(read(), QStringLiteral("abc"));
    EXPECT_NE(
        what([this] { m_store.writePassword(PasswordFile::Software, QStringLiteral("new")); }).find("vn1"),
        std::string::npos);
    EXPECT_EQ(readAll(file("vn1")), before);
}

// A database password longer than vn2's ten bytes is kept whole in vn2.full; vn2 keeps its record as
// any copy of the tool reads it.
TEST_F(LocalStoreTest, ALongDatabasePasswordIsKeptWholeBesideVn2) {
    // 64 two-byte characters and 64 ASCII characters make 128 characters and 192 bytes, to check
    // the longest case in the list.
    const QString sqlServerLongest =
        QString(64, QChar(0x5BC6)) + QString(63, QLatin1Char('p')) + QLatin1Char('!');
    const struct {
        const char* what;
        QString password;
        bool besideVn2;
    } cases[] = {
        {"empty", QString(), false},
        {"one byte", QStringLiteral("x"), false},
        {"exactly ten bytes", QStringLiteral("Adm1n-Pass"), false},
        {"ten bytes ending in a double-byte character", QStringLiteral("Adm1n-Pa密"), false},
        {"eleven bytes", QStringLiteral("Adm1n-Passw"), true},
        {"fifteen characters", QStringLiteral("Adm1n-Passw0rd!"), true},
        {"a double-byte character across the tenth byte", QStringLiteral("Adm1n-Pas密码"), true},
        {"blanks at both ends, kept", QStringLiteral("  Adm1n-Passw0rd  "), true},
        {"128 characters, 192 bytes", sqlServerLongest, true},
        {"128 double-byte characters", QString(128, QChar(0x5BC6)), true},
    };
    for (const auto& c : cases) {
        // vn2 always gets its 40-byte record. vn2.full is present only when the GBK bytes exceed
        // ten; ten bytes ending in a double-byte character still fit and need no vn2.full.
        m_store.writePassword(PasswordFile::Database, c.password);
        EXPECT_EQ(readAll(file("vn2")).size(), 40) << c.what;
        EXPECT_EQ(QFileInfo::exists(file("vn2.full")), c.besideVn2) << c.what;
        // A short password is read as vn2 always read it, without blanks at either end.
        EXPECT_EQ(read(PasswordFile::Database), c.besideVn2 ? c.password : c.password.trimmed()) << c.what;
        // The whole password keeps its blanks, while the short one is trimmed as vn2 has always
        // been read.
        if (c.besideVn2) {
            struct stat st {};
            // lstat checks the name itself, so a link would show as a link and not as the file it
            // points to; the whole password must sit in a plain 0600 file.
            ASSERT_EQ(::lstat(QFile::encodeName(file("vn2.full")).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
            // A plain search for "Passw" is enough to show that the whole password is not stored
            // as readable text.
            EXPECT_FALSE(readAll(file("vn2.full")).contains("Passw")) << "scrambled: " << c.what;
        }
    }
    // The software password keeps its ten bytes and no other file.
    m_store.writePassword(PasswordFile::Software, QStringLiteral("Adm1n-Passw0rd!"));
    // Only the database password has a second file; the software password is still cut to ten
    // bytes.
    EXPECT_EQ(read(PasswordFile::Software), QStringLiteral("Adm1n-Pass"));
    EXPECT_FALSE(QFileInfo::exists(file("vn1.full")));
}

// vn2.full is used only while vn2 decodes to the first ten bytes of it. An older copy that writes
// vn2 alone would otherwise leave a stale whole password behind.
TEST_F(LocalStoreTest, TheWholePasswordCountsOnlyWhileVn2HoldsItsFirstTenBytes) {
    m_store.writePassword(PasswordFile::Database, QStringLiteral("Adm1n-Passw0rd!"));
    const QByteArray full = readAll(file("vn2.full"));
    // An older copy rewrites vn2 alone, with another password or with the same first ten bytes.
    const LocalStore older(m_dir.path());
    // Each block removes vn2.full, saves through the second store, then puts the saved bytes back.
    // This sets up vn2 rewritten while vn2.full is left as it was.
    const QString other = QStringLiteral("other");
    {
        QFile::remove(file("vn2.full"));
        older.writePassword(PasswordFile::Database, other);
        writeAll(file("vn2.full"), full);
    }
    // The restored vn2.full starts "Adm1n-Pass", which does not match the "other" now in vn2, so
    // it is ignored.
    EXPECT_EQ(read(PasswordFile::Database), other) << "never the stale whole password";
    {
        QFile::remove(file("vn2.full"));
        older.writePassword(PasswordFile::Database, QStringLiteral("Adm1n-Pass"));
        writeAll(file("vn2.full"), full);
    }
    // Here vn2 holds exactly the first ten bytes, so the whole password is believed.
    EXPECT_EQ(read(PasswordFile::Database), QStringLiteral("Adm1n-Passw0rd!"));

    // A short password saved here takes the whole one away, even one it starts like.
    m_store.writePassword(PasswordFile::Database, QStringLiteral("Adm1n-Pass"));
    // Saving a short password removes vn2.full. Without that, "Adm1n-Pass" would still match its
    // first ten bytes and bring back the long password.
    EXPECT_FALSE(QFileInfo::exists(file("vn2.full")));
    EXPECT_EQ(read(PasswordFile::Database), QStringLiteral("Adm1n-Pass"));

    // A file that is not whole records, or too long for any password, leaves vn2's password.
    m_store.writePassword(PasswordFile::Database, QStringLiteral("Adm1n-Passw0rd!"));
    // Broken contents: empty, one byte short of a record, one byte over, and the file repeated
    // fourteen times. In each case the store falls back to the ten bytes in vn2 and does not fail.
    for (const QByteArray& broken : {QByteArray(), full.left(39), full + "x", full.repeated(14)}) {
        writeAll(file("vn2.full"), broken);
        EXPECT_EQ(read(PasswordFile::Database), QStringLiteral("Adm1n-Pass")) << broken.size();
    }
}

TEST_F(LocalStoreTest, TheWholePasswordIsNeverWrittenThroughALinkToAnotherUsersFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file another user's";
    const QString foreign = m_dir.file(QStringLiteral("foreign"));
    writeAll(foreign, "theirs");
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    // vn2.full is made a symbolic link to a file owned by uid 65534; the save must refuse it
    // instead of following the link.
    ASSERT_TRUE(QFile::link(foreign, file("vn2.full")));
    // The refusal is a thrown StoreError, and the other file's bytes must stay as they were.
    EXPECT_THROW(m_store.writePassword(PasswordFile::Database, QStringLiteral("Adm1n-Passw0rd!")),
                 store::StoreError);
    EXPECT_EQ(readAll(foreign), "theirs");
}

// A folder that does not exist, a directory standing where vn2 should be, and a password GBK
// cannot hold are all refused with a StoreError.
TEST_F(LocalStoreTest, UnwritableOrUnholdablePasswordIsRefusedAndTheFileUntouched) {
    // The store is built on a folder that was never created, so the vn1 file cannot be made.
    const LocalStore missing(m_dir.file(QStringLiteral("missing")));
    EXPECT_NE(what([&] { missing.writePassword(PasswordFile::Software, QStringLiteral("x")); }).find("vn1"),
              std::string::npos);

    // A directory named vn2 must not be replaced or written into.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("vn2")));
    EXPECT_THROW(m_store.writePassword(PasswordFile::Database, QStringLiteral("x")), store::StoreError);

    m_store.writePassword(PasswordFile::Software, QStringLiteral("abc"));
    const QByteArray before = readAll(file("vn1"));
    // The emoji has no GBK form. The error names the file but must not echo the password, and the
    // earlier record stays.
    const std::string error =
        what([this] { m_store.writePassword(PasswordFile::Software, QStringLiteral("Zq9Secret😀")); });
    EXPECT_NE(error.find("vn1"), std::string::npos);
    EXPECT_EQ(error.find("Zq9Secret"), std::string::npos) << "the password must not be shown";
    EXPECT_EQ(readAll(file("vn1")), before);
}

// Without zt.dat the store does not fail: names are empty and familyIndex is -1, the same value
// that an unreadable soft key gives.
TEST_F(LocalStoreTest, SettingsDefaultWithoutAFile) {
    const LastLogin login = m_store.loadLastLogin();
    EXPECT_EQ(login.userName, QString());
    EXPECT_EQ(login.serverName, QString());
    EXPECT_EQ(login.familyIndex, -1);
}

// A settings file larger than any of ours is refused unread, with the file named, at load and at save;
// up to the limit it is read. The files are sparse, so that 8 GiB costs no disk.
TEST_F(LocalStoreTest, ASettingsFileTooLargeToBeOursIsRefusedUnreadNamingTheFile) {
    // 64 MiB is the largest size still read. One byte more and 8 GiB (8 << 30) are both refused.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    const QByteArray start = "[Tools]\r\nUser=sa\r\n";
    // truncate only extends the file, so the "[Tools]" start stays at the front and the rest reads
    // as zero bytes.
    for (const qint64 size : {kLimit, kLimit + 1, qint64(8) << 30}) {
        writeAll(file("zt.dat"), start);
        // Extending with truncate makes a sparse file, so even the 8 GiB case uses almost no disk.
        ASSERT_EQ(::truncate(QFile::encodeName(file("zt.dat")).constData(), off_t(size)), 0);
        if (size <= kLimit) {
            EXPECT_EQ(m_store.loadLastLogin().userName, "sa") << size;
            continue;
        }
        // Load and save are checked alike. A save must not read the oversized file in order to
        // merge its own lines into it.
        for (const std::string& error : {what([this] { m_store.loadLastLogin(); }), what([this] {
                                             m_store.saveLastLogin({QStringLiteral("sa"), QString(), 0});
                                         })}) {
            EXPECT_NE(error.find("无法读取设置文件"), std::string::npos) << size << ": " << error;
            EXPECT_NE(error.find(file("zt.dat").toStdString()), std::string::npos) << size << ": " << error;
            EXPECT_NE(error.find("文件太大"), std::string::npos) << size << ": " << error;
        }
        // The refusal happens before any write, so the size stays exactly what truncate set.
        EXPECT_EQ(QFileInfo(file("zt.dat")).size(), size) << "the file is left as it was";
    }
}

// With no file, the store writes a new one with CRLF endings and the keys in the order User,
// Server, soft; the user name is written as GBK bytes.
TEST_F(LocalStoreTest, FirstSaveCreatesToolsWithUserServerSoftInOrder) {
    m_store.saveLastLogin({QStringLiteral("管理员"), QStringLiteral("SRV01"), 1});
    EXPECT_EQ(readAll(file("zt.dat")), QByteArray("[Tools]\r\nUser=") +
                                           gbk::encode(QStringLiteral("管理员")).value() +
                                           "\r\nServer=SRV01\r\nsoft=1\r\n");
    // An empty server and -1 both save and load back unchanged, so -1 is stored as a number and
    // not read as "missing".
    m_store.saveLastLogin({QStringLiteral("sa"), QString(), -1});
    const LastLogin login = m_store.loadLastLogin();
    EXPECT_EQ(login.userName, QStringLiteral("sa"));
    EXPECT_EQ(login.serverName, QString());
    EXPECT_EQ(login.familyIndex, -1);
}

// soft accepts decimal, 0x or 0X hex, and $ hex with an optional minus; blanks around the value
// are allowed. Trailing junk, a bare prefix, or a value outside int32 gives -1. "$FFFFFFFF" is
// 4294967295, which is out of range, not -1.
TEST_F(LocalStoreTest, SoftReadsDecimalOrHexAndMinusOneForAnythingElse) {
    const struct {
        const char* stored;
        std::int32_t read;
    } cases[] = {{"1", 1},    {"-1", -1},        {" 0 ", 0},         {"0x1", 1}, {"0X1f", 31},
                 {"$10", 16}, {"-$10", -16},     {"abc", -1},        {"", -1},   {"1a", -1},
                 {"0x", -1},  {"$FFFFFFFF", -1}, {"2147483648", -1}, {"7", 7}};
    // Each case rewrites the whole file, so no value is left over from the case before.
    for (const auto& c : cases) {
        writeAll(file("zt.dat"), QByteArray("[Tools]\r\nsoft=") + c.stored + "\r\n");
        EXPECT_EQ(m_store.loadLastLogin().familyIndex, c.read) << c.stored;
    }
}

// Sections and keys are matched without regard to case, blanks around '=' are allowed, and a User
// in another section does not count.
TEST_F(LocalStoreTest, SavingChangesOnlyItsOwnLinesAndKeepsLineEndings) {
    const QByteArray before = "; kept\n[Other]\nUser=someone\n\n[tools]\nSERVER = old\nextra=1\n"
                              "server=second\n\n[Last]\nx=y";
    writeAll(file("zt.dat"), before);
    // The file is read first to show what loading finds: User of [Other] is ignored, and only the
    // first of two Server keys in [tools] is used.
    const LastLogin login = m_store.loadLastLogin();
    EXPECT_EQ(login.userName, QString()) << "User of another section";
    EXPECT_EQ(login.serverName, QStringLiteral("old")) << "the first of duplicate keys";

    // Saving rewrites the first matching line as "SERVER=new", keeping the key's spelling but
    // dropping the blanks. The second server line stays as it is. The missing User and soft are
    // added after the section's last key and before its blank line, using the file's "\n".
    m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("new"), 0});
    EXPECT_EQ(readAll(file("zt.dat")),
              QByteArray("; kept\n[Other]\nUser=someone\n\n[tools]\nSERVER=new\nextra=1\n"
                         "server=second\nUser=u\nsoft=0\n\n[Last]\nx=y"));

    // With no [Tools] section, the unterminated last line is ended with the file's CRLF and a new
    // section is added at the end.
    writeAll(file("zt.dat"), "[Other]\r\na=1");
    m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 1});
    EXPECT_EQ(readAll(file("zt.dat")),
              QByteArray("[Other]\r\na=1\r\n[Tools]\r\nUser=u\r\nServer=s\r\nsoft=1\r\n"));
}

// Lines count as section headers or keys only by how they start: "x [Other]" is no header,
// ";User=c" is a comment, and a value keeps everything after the first '=', including "=b" and
// brackets.
TEST_F(LocalStoreTest, LoadingFindsKeysPastLinesThatOnlyLookLikeSectionsOrKeys) {
    const QByteArray megabyte(1 << 20, 'a');
    const struct {
        const char* label;
        QByteArray stored;
        QString user, server;
    } cases[] = {
        {"'[' and '=' inside a line", "[Tools]\r\nx [Other]\r\nServer=a=b\r\n\t;User=c\r\nUser=[u]\r\n",
         "[u]", "a=b"},
        // "工具" is no spelling of Tools, though the lengths are close enough to compare the text.
        {"non-ASCII section first", "[\xB9\xA4\xBE\xDF]\nUser=no\n  [ tools ]\nuser = yes\n", "yes", ""},
        {"header without ']'", "[Other]\r[Tools\rServer='quoted'", "", "quoted"},
        // Read as far as any field holds.
        {"line of a megabyte", "[Tools]\rUser=" + megabyte + "\rServer=s",
         QString::fromLatin1(megabyte.first(32767)), "s"},
    };
    // Each case rewrites zt.dat entirely and checks both fields, since some cases check that a key
    // after an odd line is still found.
    for (const auto& c : cases) {
        writeAll(file("zt.dat"), c.stored);
        const LastLogin login = m_store.loadLastLogin();
        EXPECT_EQ(login.userName, c.user) << c.label;
        EXPECT_EQ(login.serverName, c.server) << c.label;
    }
}

// Each case starts from a file the tool might not have written itself. The expected outputs show
// which line ending each added line takes and where the added keys go.
TEST_F(LocalStoreTest, SavingPlacesKeysInFilesOfAnyShape) {
    const QByteArray megabyte(1 << 20, 'a');
    const struct {
        const char* label;
        QByteArray before, after;
    } cases[] = {
        {"last line unterminated", "[Tools]\rUser=old", "[Tools]\rUser=u\rServer=s\rsoft=1\r"},
        {"header alone without ']' or ending", "[Tools", "[Tools\r\nUser=u\r\nServer=s\r\nsoft=1\r\n"},
        {"blank lines of mixed endings stay below", "[Tools]\n  User = x\r\n\r\n \t\n\r[B]\n",
         "[Tools]\nUser=u\r\nServer=s\nsoft=1\n\r\n \t\n\r[B]\n"},
        {"line of a megabyte", "[Tools]\nServer=" + megabyte + "\n", "[Tools]\nServer=s\nUser=u\nsoft=1\n"},
        {"byte order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Tools]\r\nUser=u\r\nServer=s\r\nsoft=1\r\n"},
    };
    // The same login is saved each time, so any difference in output comes only from how the old
    // file was shaped.
    for (const auto& c : cases) {
        writeAll(file("zt.dat"), c.before);
        m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 1});
        EXPECT_EQ(readAll(file("zt.dat")), c.after) << c.label;
    }
}

// Three refusals: a name GBK cannot hold, a name with a line break that would start a new section,
// and a file or folder that cannot be written. Each must leave the old bytes as they were.
TEST_F(LocalStoreTest, RefusedSettingsWriteNamesTheFileAndWritesNothing) {
    writeAll(file("zt.dat"), "[Tools]\r\nUser=a\r\n");
    // The error text must name the settings file.
    const std::string unholdable = what([this] {
        m_store.saveLastLogin({QStringLiteral("😀"), QStringLiteral("s"), 1});
    });
    EXPECT_NE(unholdable.find("zt.dat"), std::string::npos);
    // "\r\n[Evil]" is refused, not written, because it would add a section header to the file.
    EXPECT_THROW(m_store.saveLastLogin({QStringLiteral("a\r\n[Evil]"), QStringLiteral("s"), 1}),
                 store::StoreError);
    EXPECT_EQ(readAll(file("zt.dat")), QByteArray("[Tools]\r\nUser=a\r\n"));

    // The read-only file, with its owner read bit only, is set up after the checks above, so those
    // refusals come from the content alone.
    ASSERT_TRUE(QFile::setPermissions(file("zt.dat"), QFileDevice::ReadOwner));
    EXPECT_NE(what([this] {
                  m_store.saveLastLogin({QStringLiteral("b"), QStringLiteral("s"), 1});
              }).find("zt.dat"),
              std::string::npos);
    EXPECT_EQ(readAll(file("zt.dat")), QByteArray("[Tools]\r\nUser=a\r\n"));

    // With no folder, saving fails with an error naming zt.dat instead of creating the folder.
    const LocalStore missing(m_dir.file(QStringLiteral("missing")));
    EXPECT_NE(what([&] {
                  missing.saveLastLogin({QStringLiteral("b"), QStringLiteral("s"), 1});
              }).find("zt.dat"),
              std::string::npos);
}

// A save may create a new file in place of the old one. This checks that the old file's mode,
// owner and group are carried over.
TEST_F(LocalStoreTest, ASettingsSaveKeepsModeOwnerAndGroupOfTheOldFile) {
    m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 0});
    // Ids that belong to no one, so only a kept owner can explain them afterwards.
    const bool root = ::geteuid() == 0;
    // 0604 is unusual enough that it could only survive if the store copied it; the default modes
    // checked elsewhere are 0600 and 0666.
    const QByteArray path = QFile::encodeName(file("zt.dat"));
    // chown to foreign ids works only as the superuser, so other users check the mode alone.
    ASSERT_EQ(::chmod(path.constData(), 0604), 0);
    if (root) {
        ASSERT_EQ(::chown(path.constData(), 4321, 4322), 0);
    }

    // The second save must keep the 0604 mode, and the ids when they were set.
    m_store.saveLastLogin({QStringLiteral("v"), QStringLiteral("t"), 1});

    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

// umask applies to the whole process, so it is put back right after the three saves and before any
// check.
TEST_F(LocalStoreTest, NewPasswordFilesAreTheOwnersAlone) {
    // With no umask to narrow it, only the store's own choice of mode shows.
    const mode_t saved = ::umask(0);
    // Password files are asked for at 0600, while zt.dat gets 0666 and is left to the umask to
    // narrow.
    m_store.writePassword(PasswordFile::Software, QStringLiteral("a"));
    m_store.writePassword(PasswordFile::Database, QStringLiteral("b"));
    m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 0});
    ::umask(saved);
    // Reads the permission bits only; file type bits are masked away.
    const auto mode = [this](const char* name) {
        struct stat st {};
        ::stat(QFile::encodeName(file(name)).constData(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("vn1"), 0600u);
    EXPECT_EQ(mode("vn2"), 0600u);
    // zt.dat is not private, so with umask 0 it is left readable and writable by everyone.
    EXPECT_EQ(mode("zt.dat"), 0666u);
}

// Whatever vn1 looked like before, a hard link, a symbolic link, a folder with no room for a new
// file, or another user's file, the file that ends up with the bytes must be 0600 and owned by the
// caller.
TEST_F(LocalStoreTest, PasswordFilesAreTheOwnersAloneAfterEverySaveWhateverTheyWereBefore) {
    // Each case makes vn1 in `app` stand as it says, at mode 0644 or as given, and returns the file
    // that holds its bytes.
    using Arrange = std::function<QString(const QString& app)>;
    // Makes a plain 40-byte vn1 with the given mode. The content is never decoded, since each case
    // only checks the file after it has been overwritten.
    const auto plainAt = [](mode_t mode) -> Arrange {
        return [mode](const QString& app) {
            writeAll(app + "/vn1", QByteArray(40, 'x'));
            ::chmod(QFile::encodeName(app + "/vn1").constData(), mode);
            return app + "/vn1";
        };
    };
    // The last case gives vn1 another owner only when run as the superuser; otherwise it is the
    // same as the first case.
    const struct {
        const char* what;
        Arrange arrange;
    } cases[] = {
        {"left 0644 by an unzip", plainAt(0644)},
        {"open to everyone", plainAt(0666)},
        {"readable by the group", plainAt(0640)},
        {"one of two names of the user's own file",
         [](const QString& app) {
             // copy and vn1 are two names of one file, so the mode has to be checked on copy, the
             // name the store did not write through.
             writeAll(app + "/copy", QByteArray(40, 'x'));
             ::chmod(QFile::encodeName(app + "/copy").constData(), 0644);
             ::link(QFile::encodeName(app + "/copy").constData(),
                    QFile::encodeName(app + "/vn1").constData());
             return app + "/copy";
         }},
        {"a symbolic link to the user's own file elsewhere",
         [](const QString& app) {
             // The link goes from vn1 to real/vn1; the target must be narrowed to 0600 and the
             // link kept.
             QDir(app).mkdir(QStringLiteral("real"));
             writeAll(app + "/real/vn1", QByteArray(40, 'x'));
             ::chmod(QFile::encodeName(app + "/real/vn1").constData(), 0644);
             QFile::link(app + "/real/vn1", app + "/vn1");
             return app + "/real/vn1";
         }},
        {"in a folder that takes no new file, so rewritten in place",
         [](const QString& app) {
             // A 0555 folder lets no temporary file be created there, so the store must rewrite
             // vn1 in place and still narrow it to 0600.
             writeAll(app + "/vn1", QByteArray(40, 'x'));
             ::chmod(QFile::encodeName(app + "/vn1").constData(), 0644);
             ::chmod(QFile::encodeName(app).constData(), 0555);
             return app + "/vn1";
         }},
        {"a plain file of another user, replaced by the superuser",
         [](const QString& app) {
             // As the superuser, vn1 belongs to uid 65534 in a folder the superuser controls, so
             // it may be replaced by a new file of its own.
             writeAll(app + "/vn1", QByteArray(40, 'x'));
             ::chmod(QFile::encodeName(app + "/vn1").constData(), 0644);
             if (::geteuid() == 0)
                 ::chown(QFile::encodeName(app + "/vn1").constData(), 65534, 65534);
             return app + "/vn1";
         }},
    };
    // Each case needs its own folder, since some change the folder's mode or leave links behind.
    for (const auto& c : cases) {
        TempAppDir app;
        const LocalStore appStore(app.path());
        // The returned path is the file that finally holds vn1's bytes, which may not be vn1
        // itself.
        const QString holder = c.arrange(app.path());
        // Right after the save the folder is set back to 0700, so that the stat below and
        // TempAppDir's cleanup work even after the 0555 case.
        appStore.writePassword(PasswordFile::Software, QStringLiteral("new"));
        ::chmod(QFile::encodeName(app.path()).constData(), 0700);

        struct stat st {};
        // The mode and owner are checked on the holder, not on vn1.
        ASSERT_EQ(::stat(QFile::encodeName(holder).constData(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        // The superuser case checks that the file ends up owned by the caller and not by uid
        // 65534.
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(appStore.readPassword(PasswordFile::Software), QStringLiteral("new")) << c.what;
    }
}

// The store must refuse to write into a file that belongs to another user, whether it is reached
// by a symbolic link, by a second name, or by being vn2 itself in a folder that takes no new file.
TEST_F(LocalStoreTest, APasswordIsNeverWrittenThroughALinkToAnotherUsersFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file another user's";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("theirs")));
    // theirs/file is removed and rebuilt by each case, so its path is encoded once here.
    const QByteArray theirs = QFile::encodeName(file("theirs/file"));
    const QByteArray content = "another user's bytes";
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each arrange step makes vn2 lead to the foreign file in its own way.
    const Case cases[] = {
        {"a symbolic link", [&] { ASSERT_TRUE(QFile::link(file("theirs/file"), file("vn2"))); }},
        {"a second name",
         [&] { ASSERT_EQ(::link(theirs.constData(), QFile::encodeName(file("vn2")).constData()), 0); }},
        // Rewriting in place is writing into their file just the same.
        {"their file in a folder that takes no new file",
         [&] {
             // The foreign file is moved to vn2 and the folder made 0555, so the store cannot
             // replace the file and could only write into it.
             ASSERT_TRUE(QFile::rename(file("theirs/file"), file("vn2")));
             ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
         }},
    };
    // Each case first removes the files the case before left, then makes the foreign file again
    // with owner 65534 and mode 0644.
    for (const Case& c : cases) {
        QFile::remove(file("vn2"));
        QFile::remove(file("theirs/file"));
        writeAll(file("theirs/file"), content);
        ASSERT_EQ(::chown(theirs.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(theirs.constData(), 0644), 0);
        c.arrange();
        // After a rename only vn2 still holds the foreign bytes; in the other cases the original
        // path does.
        const QString holder = QFile::exists(file("theirs/file")) ? file("theirs/file") : file("vn2");

        // The folder is set back to 0700 right after the write, before any check, so the next case
        // can remove files even if a check fails.
        const std::string error =
            what([this] { m_store.writePassword(PasswordFile::Database, QStringLiteral("secret")); });
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        // The error must name vn2 and say that the file belongs to another user. The foreign file
        // keeps its bytes, its mode and its owner.
        EXPECT_NE(error.find("vn2"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("属于其他用户"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(readAll(holder), content) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(holder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
        EXPECT_EQ(st.st_uid, 65534u) << c.what;
    }
}

// In a 0555 folder the store can still rewrite the files that exist there, but it cannot create a
// new one.
TEST_F(LocalStoreTest, AReadOnlyFolderHoldingTheFilesIsReadAndTakesOnlyTheSavesItAllows) {
    m_store.writePassword(PasswordFile::Software, QStringLiteral("secret"));
    m_store.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 1});
    // Read-only by its bits, for the superuser too.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    // Reading needs nothing beyond the file's read bit.
    EXPECT_EQ(read(), QStringLiteral("secret"));
    EXPECT_EQ(m_store.loadLastLogin().userName, QStringLiteral("u"));

    // The files it holds are rewritten where they are; one it lacks cannot be made there.
    m_store.writePassword(PasswordFile::Software, QStringLiteral("changed"));
    m_store.saveLastLogin({QStringLiteral("v"), QStringLiteral("t"), 0});
    // vn2 does not exist yet, and the folder cannot take a new file, so the save fails with a
    // permission error.
    const std::string error =
        what([this] { m_store.writePassword(PasswordFile::Database, QStringLiteral("db")); });
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    // The error must name vn2 and report missing permission; it is a refusal, not a crash.
    EXPECT_NE(error.find("vn2"), std::string::npos) << error;
    EXPECT_NE(error.find("没有权限"), std::string::npos) << error;
    EXPECT_EQ(read(), QStringLiteral("changed"));
    EXPECT_EQ(m_store.loadLastLogin().userName, QStringLiteral("v"));
    // Only the two files are left: no temporary file from the in-place saves, and no vn2.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"vn1", "zt.dat"}));
}

// A symbolic link vn1 is written through to its target and is not replaced by a plain file.
TEST_F(LocalStoreTest, ASymbolicLinkIsWrittenThroughAndStays) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("real")));
    m_store.writePassword(PasswordFile::Software, QStringLiteral("old"));
    // The record is moved into real/ and vn1 made a link to it, so the next save meets the link.
    ASSERT_TRUE(QFile::rename(file("vn1"), file("real/vn1")));
    ASSERT_TRUE(QFile::link(file("real/vn1"), file("vn1")));

    m_store.writePassword(PasswordFile::Software, QStringLiteral("new"));
    // vn1 must still be a link after the save, and its target must now hold the new record.
    EXPECT_TRUE(QFileInfo(file("vn1")).isSymLink());
    EXPECT_EQ(read(), QStringLiteral("new"));
}

// Before a save, leftover temporary files are cleared. Only regular files named exactly
// ".vn1.zttool-save-<pid>-<lowercase suffix>" are removed, and only if that process has ended, is
// this process itself, or the file is two hours old.
TEST_F(LocalStoreTest, ASaveRemovesOnlyStaleNewFilesOfItsOwnNamingForItsOwnFile) {
    // A process that has ended, whose number no process has taken since.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // waitpid reaps the child, so its id is no longer in use when the save runs.
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The dead child's id and this process's id are used to build names that look like another
    // process's temporary files.
    const QString dead = QString::number(child), self = QString::number(::getpid());
    struct Entry {
        QString name;
        bool removed;
        char kind = 'f'; // f: file, d: directory, l: symbolic link, o: a file last changed two hours ago
    };
    // Each entry differs from the removable form in one way: its owner, its suffix, its type, the
    // vn file it names, or its age. Only the first, second and fourth may go.
    const Entry entries[] = {
        {".vn1.zttool-save-" + dead + "-k3j2h1", true},
        {".vn1.zttool-save-" + self + "-a", true}, // this process is not saving it now
        {".vn1.zttool-save-1-k3j2h1", false},      // a process that lives may be saving right now
        {".vn1.zttool-save-1-old", true, 'o'},     // but no save takes hours
        {".vn1.zttool-save-" + dead + "-K3J2H1", false},
        {".vn1.zttool-save-" + dead, false},
        {".vn1.zttool-save-" + dead + "-k3j2h1.bak", false},
        {".vn1.zttool-save-" + dead + "-dir", false, 'd'},
        {".vn1.zttool-save-" + dead + "-lnk", false, 'l'},
        {".vn2.zttool-save-" + dead + "-k3j2h1", false}, // another file's, removed by its own save
        {"vn1.k3j2h1", false},                           // older copies' naming, which users may share
        {"vn1.bak", false},
    };
    // vn1 is listed as kept from the start, because the save under test creates it.
    QStringList kept{"vn1"};
    for (const Entry& e : entries) {
        const QString path = m_dir.file(e.name);
        if (e.kind == 'd')
            ASSERT_TRUE(QDir().mkdir(path));
        else if (e.kind == 'l')
            ASSERT_TRUE(QFile::link(file("vn1.bak"), path));
        else
            writeAll(path, "partial");
        // Access and modification times are set two hours back without following links. That age
        // overrides pid 1 being alive.
        if (e.kind == 'o') {
            // 7200 seconds is the two hours the entry's comment speaks of.
            const struct timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
                      0);
        }
        if (!e.removed)
            kept << e.name;
    }
    // The save runs once; the removals happen as part of it.
    m_store.writePassword(PasswordFile::Software, QStringLiteral("new"));
    kept.sort();
    // The listing includes hidden and system entries, so no leftover temporary file, directory or
    // link can escape the comparison.
    EXPECT_EQ(
        QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        kept);
    EXPECT_EQ(read(), QStringLiteral("new"));
}

// vn1 and vn2 are two names of one file. Saving vn1 must write into that file, so vn2 shows the
// new record too.
TEST_F(LocalStoreTest, EveryNameOfAHardLinkedFileGetsTheNewContents) {
    m_store.writePassword(PasswordFile::Software, QStringLiteral("old"));
    // The hard link is made after the first save, so both names share that record.
    ASSERT_EQ(::link(QFile::encodeName(file("vn1")).constData(), QFile::encodeName(file("vn2")).constData()),
              0);
    m_store.writePassword(PasswordFile::Software, QStringLiteral("new"));
    // Reading vn2 as the database password gives "new", which shows the second name got the new
    // bytes.
    EXPECT_EQ(read(PasswordFile::Database), QStringLiteral("new"));
    // No temporary file is left beside the two names.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"vn1", "vn2"}));
}

// Opening a FIFO for reading blocks until a writer opens it, so the store must refuse it by type
// without opening it.
TEST_F(LocalStoreTest, AFifoIsRefusedAtOnceAndNeverOpenedForReading) {
    for (const char* name : {"vn1", "zt.dat"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(file(name)).constData(), 0644), 0);
    // The error must name vn1 and say it is not a regular file.
    const std::string error = what([this] { read(); });
    EXPECT_NE(error.find("vn1"), std::string::npos) << error;
    EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;

    // Loading settings from a FIFO is not an error; it gives the defaults, as when the file is
    // missing.
    const LastLogin login = m_store.loadLastLogin();
    EXPECT_EQ(login.userName, QString());
    EXPECT_EQ(login.familyIndex, -1);
}

// CRLF, LF and CR each end lines. A UTF-8 byte order mark at the start is kept, and the [Tools] in
// the file is updated.
TEST_F(LocalStoreTest, CrLfCrAndLfAllEndLinesAndAByteOrderMarkIsKept) {
    const QByteArray bom = "\xEF\xBB\xBF";
    const struct {
        QByteArray start, newline;
    } styles[] = {{"", "\r\n"}, {"", "\n"}, {"", "\r"}, {bom, "\r\n"}, {bom, "\r"}};
    // Builds the same file in each style; with soft null there is no soft line, so the first load
    // finds -1.
    const auto text = [](const QByteArray& start, const QByteArray& nl, const char* user, const char* server,
                         const char* soft) {
        QByteArray s = start + "[Tools]" + nl + "User=" + user + nl + "Server=" + server + nl;
        if (soft)
            s += QByteArray("soft=") + soft + nl;
        return s + "[Other]" + nl + "User=someone" + nl;
    };
    for (const auto& style : styles) {
        // The label gives the newline bytes in hex, with "BOM " in front when a mark is present,
        // so a failure names its style.
        const std::string label = (style.start.isEmpty() ? "" : "BOM ") + style.newline.toHex().toStdString();
        writeAll(file("zt.dat"), text(style.start, style.newline, "u", "s", nullptr));
        // Loading must find User and Server whichever line ending is used, and must not count User
        // in [Other].
        const LastLogin login = m_store.loadLastLogin();
        EXPECT_EQ(login.userName, QStringLiteral("u")) << label;
        EXPECT_EQ(login.serverName, QStringLiteral("s")) << label;
        EXPECT_EQ(login.familyIndex, -1) << label;

        // The new key takes the file's own line ending; the one [Tools] section is updated.
        m_store.saveLastLogin({QStringLiteral("v"), QStringLiteral("t"), 1});
        // The file after saving must equal the one built in the same style, with soft=1 added
        // after Server and nothing else changed.
        EXPECT_EQ(readAll(file("zt.dat")), text(style.start, style.newline, "v", "t", "1")) << label;
    }
}
