/*
 * Drives LocalStore saves of the password file vn1 and the settings file zt.dat into real failures
 * and checks what is left behind. FailedSave runs once for each entry of kPoints, on both files or
 * on zt.dat alone for settingsOnly points. SetUp picks the SmallDisk mount when there is one,
 * otherwise a plain temporary directory. The test writes an old file, arrange brings the failure
 * about, and the save must throw text naming the file and the point's reason, while the file's
 * inode, mode and bytes and the directory listing stay as they were. InPlace and
 * WriteProtectedMedium cover the rewrite in place and a read-only medium.
 */
#include "core/store/LocalStore.h"

#include "core/files/FileIo.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/ThrownText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every way a save can fail, brought about for real where the machine allows it: a tmpfs of a few
// pages, filled up, made read-only or given immutable files. Each failure must reach the caller and
// leave the old file as it was, with no new file beside it.
namespace {

// A file that cannot be opened reads as empty bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the inode flags, sets or clears the immutable bit, and writes them back; returns false if
// the path cannot be opened or either ioctl fails. O_NONBLOCK keeps the open from waiting should
// the path be a FIFO.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit changes; every other flag is written back as read.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Takes every free page of the filesystem that holds dir.
void fillPages(const QString& dir) {
    const int fd =
        ::open(QFile::encodeName(dir + "/pages").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray chunk(4096, 'f');
    // Writes 4096-byte chunks until write no longer returns a positive count; a short last write
    // still counts as progress, and the next one fails.
    while (::write(fd, chunk.constData(), chunk.size()) > 0) {
    }
    const int error = errno;
    ::close(fd);
    // The loop must have stopped because the filesystem is full, not through some other error.
    ASSERT_EQ(error, ENOSPC);
}

// Takes every free inode of the filesystem that holds dir.
void fillInodes(const QString& dir) {
    // Creates empty files i0, i1, … until open fails; empty files take inodes but no pages, so
    // free pages remain.
    for (int i = 0;; ++i) {
        const int fd =
            ::open(QFile::encodeName(dir + "/i" + QString::number(i)).constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            return;
        }
        ::close(fd);
    }
}

enum class SavedFile { Password, Settings };

// needsSmallDisk marks points that must run on the mounted small filesystem and are skipped
// without it. settingsOnly points get no vn1 case.
struct FailurePoint {
    const char* name;
    bool needsSmallDisk;
    const char* reason; // the Chinese phrase the error ends with
    // Brings the failure about; root is the filesystem's top, app the application directory in it.
    std::function<void(SmallDisk& disk, const QString& root, const QString& app, const QString& file)>
        arrange;
    bool settingsOnly = false;
};

// Each arrange runs after the old file is written and may skip the test or fail an assertion.
const FailurePoint kPoints[] = {
    {"NoSpaceForANewFile", true, "磁盘空间不足",
     [](SmallDisk&, const QString& root, const QString&, const QString&) { fillInodes(root + "/fill"); }},
    {"NoSpaceForTheContents", true, "磁盘空间不足",
     [](SmallDisk&, const QString& root, const QString&, const QString&) { fillPages(root + "/fill"); }},
    {"SyncFails", false, "输入输出错误",
     [](SmallDisk&, const QString&, const QString&, const QString&) { files::failNextSyncForTesting(EIO); }},
    {"RenameRefused", true, "没有权限",
     [](SmallDisk&, const QString&, const QString&, const QString& file) {
         // An immutable file cannot be renamed over, so a save that replaces it by rename is
         // refused.
         if (!setImmutable(file, true))
             GTEST_SKIP() << "this filesystem takes no immutable flag: " << std::strerror(errno);
     }},
    {"ReadOnlyFile", false, "文件是只读的",
     [](SmallDisk&, const QString&, const QString&, const QString& file) {
         // Leaves read bits only, so no one may write the file.
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
     }},
    {"ReadOnlyFilesystem", true, "只读文件系统",
     [](SmallDisk& disk, const QString&, const QString&, const QString&) {
         ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
     }},
    {"DirectoryInPlaceOfTheFile", false, "是一个目录",
     [](SmallDisk&, const QString&, const QString&, const QString& file) {
         // A directory of the same name takes the file's place; stat then finds no regular file,
         // so only inode, mode and listing are compared.
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QDir().mkdir(file));
     }},
    {"FifoInPlaceOfTheFile", false, "不是普通文件",
     [](SmallDisk&, const QString&, const QString&, const QString& file) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0644), 0) << std::strerror(errno);
     }},
    // Rewritten in place, the file already holds the new bytes when the sync fails: the old ones
    // must go back.
    {"SyncFailsInPlace", true, "输入输出错误",
     [](SmallDisk&, const QString&, const QString& app, const QString&) {
         // An immutable directory takes no new file, so the save rewrites the file in place, and
         // that sync then fails.
         if (!setImmutable(app, true))
             GTEST_SKIP() << "this filesystem takes no immutable flag: " << std::strerror(errno);
         files::failNextSyncForTesting(EIO);
     }},
    // Rewritten in place, the file needs one page more than it has, and there is none.
    {"NoSpaceToRewriteInPlace", true, "磁盘空间不足",
     [](SmallDisk&, const QString& root, const QString& app, const QString&) {
         // Only zt.dat is written as exactly one full page (see the test body), so only it needs a
         // page it cannot get; hence settingsOnly.
         if (!setImmutable(app, true))
             GTEST_SKIP() << "this filesystem takes no immutable flag: " << std::strerror(errno);
         fillPages(root + "/fill");
     },
     true},
};

struct FailureCase {
    const FailurePoint* point;
    SavedFile file;
};

// gtest prints a case with this, for example "SyncFails on vn1".
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.point->name << (c.file == SavedFile::Password ? " on vn1" : " on zt.dat");
}

// Each point gives a vn1 case unless settingsOnly, then a zt.dat case; ten points with one
// settingsOnly give 19 cases.
std::vector<FailureCase> failureCases() {
    std::vector<FailureCase> cases;
    for (const FailurePoint& point : kPoints) {
        if (!point.settingsOnly)
            cases.push_back({&point, SavedFile::Password});
        cases.push_back({&point, SavedFile::Settings});
    }
    return cases;
}

class FailedSave : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_plain.isValid());
        // Without a SmallDisk mount the plain temporary directory is used, and points that need
        // the disk skip.
        m_root = m_disk.mounted() ? m_disk.root() : m_plain.path();
        m_app = m_root + "/app";
        ASSERT_TRUE(QDir().mkdir(m_app));
        // fill holds the files that use up pages or inodes, beside app, so the app listing does
        // not see them.
        ASSERT_TRUE(QDir().mkdir(m_root + "/fill"));
    }
    void TearDown() override {
        // Resets the sync hook whether or not the save used it, so a later test's sync is not
        // failed.
        files::failNextSyncForTesting(0);
        // Immutable flags are only set on the mounted disk; they are cleared so the files can be
        // removed.
        if (m_disk.mounted()) {
            setImmutable(m_app, false);
            for (const char* name : {"vn1", "zt.dat"})
                setImmutable(m_app + '/' + name, false);
        }
    }
    // Hidden and system entries are listed, so any file a save leaves beside the target shows up.
    QStringList listing() const {
        return QDir(m_app).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    SmallDisk m_disk;
    QTemporaryDir m_plain{QDir::tempPath() + "/zttool-test-XXXXXX"};
    QString m_root, m_app;
};

} // namespace

TEST_P(FailedSave, ReportsTheErrorAndLeavesTheOldFileAndNoOther) {
    const FailurePoint& point = *GetParam().point;
    const bool password = GetParam().file == SavedFile::Password;
    if (point.needsSmallDisk && !m_disk.mounted())
        GTEST_SKIP() << m_disk.reason();

    const QString name = password ? QStringLiteral("vn1") : QStringLiteral("zt.dat");
    const QString file = m_app + '/' + name;
    const store::LocalStore local(m_app);
    if (password) {
        local.writePassword(store::PasswordFile::Software, QStringLiteral("old"));
    } else {
        // One full page, so that the saved file needs a second one.
        QByteArray text = "[Other]\r\nkept=1\r\n[Tools]\r\nUser=old\r\n; ";
        // The header is 38 bytes; 4056 'c' and a closing CRLF bring it to exactly 4096, one page.
        text += QByteArray(4096 - text.size() - 2, 'c') + "\r\n";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), 4096);
    }
    point.arrange(m_disk, m_root, m_app, file);
    // An ASSERT inside arrange returns only from the lambda, so the test checks for a fatal
    // failure here itself.
    if (IsSkipped() || HasFatalFailure())
        return;

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    // Bytes are compared only when the target is a regular file.
    const QByteArray bytes = S_ISREG(before.st_mode) ? readAll(file) : QByteArray();
    const QStringList entries = listing();

    const std::string error = what([&] {
        if (password)
            local.writePassword(store::PasswordFile::Software, QStringLiteral("new"));
        else
            local.saveLastLogin({QStringLiteral("new user"), QStringLiteral("new server"), 1});
    });
    // The error must name the file and contain the reason the point expects.
    EXPECT_NE(error.find(name.toStdString()), std::string::npos) << error;
    EXPECT_NE(error.find(point.reason), std::string::npos) << error;

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // An unchanged inode shows the old file was not swapped for a new one by rename.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the old file was replaced";
    if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(readAll(file), bytes);
    }
    EXPECT_EQ(listing(), entries);
}

// Test names may not contain the dot, so zt.dat appears as "_ztdat", giving names such as
// "SyncFails_ztdat".
INSTANTIATE_TEST_SUITE_P(LocalStore, FailedSave, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.point->name) +
                                    (param.param.file == SavedFile::Password ? "_vn1" : "_ztdat");
                         });

class InPlace : public ::testing::Test {
protected:
    // Clears the immutable flag on the disk's top so the mount can be cleaned up.
    void TearDown() override {
        if (m_disk.mounted())
            setImmutable(m_disk.root(), false);
    }
    SmallDisk m_disk;
};

// Where the directory takes no new file the save rewrites the file itself: same file, new
// contents, nothing left beside it.
TEST_F(InPlace, ADirectoryThatTakesNoNewFileGetsItsFilesRewritten) {
    if (!m_disk.mounted())
        GTEST_SKIP() << m_disk.reason();
    const store::LocalStore local(m_disk.root());
    local.writePassword(store::PasswordFile::Software, QStringLiteral("old"));
    // The appended bytes make vn1 longer than any rewrite; a size of 40 afterwards shows the
    // rewrite cut them off.
    QFile vn1(local.filePath(QStringLiteral("vn1")));
    ASSERT_TRUE(vn1.open(QIODevice::Append));
    vn1.write("trailing bytes the rewrite drops");
    vn1.close();
    local.saveLastLogin({QStringLiteral("old user"), QStringLiteral("old server"), 0});
    // With the directory immutable no new file can be made in it, so both saves below must rewrite
    // their files in place.
    if (!setImmutable(local.folder(), true))
        GTEST_SKIP() << "this filesystem takes no immutable flag: " << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(vn1.fileName()).constData(), &before), 0);

    local.writePassword(store::PasswordFile::Software, QStringLiteral("new"));
    // The longer user name makes zt.dat grow during its rewrite.
    local.saveLastLogin({QStringLiteral("a much longer user name"), QStringLiteral("s"), 1});

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(vn1.fileName()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, 40);
    EXPECT_EQ(local.readPassword(store::PasswordFile::Software), QStringLiteral("new"));
    const store::LastLogin login = local.loadLastLogin();
    EXPECT_EQ(login.userName, QStringLiteral("a much longer user name"));
    EXPECT_EQ(login.serverName, QStringLiteral("s"));
    EXPECT_EQ(login.familyIndex, 1);
    // Exactly the two files remain; no temporary file is left behind.
    EXPECT_EQ(QDir(local.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"vn1", "zt.dat"}));
}

// A write-protected stick holding a copy's files: what it holds is read, as anywhere else; a save
// reports the medium.
TEST(WriteProtectedMedium, ItsFilesAreReadAndASaveReportsTheMedium) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const store::LocalStore local(disk.root());
    local.writePassword(store::PasswordFile::Software, QStringLiteral("secret"));
    local.writePassword(store::PasswordFile::Database, QStringLiteral("db"));
    local.saveLastLogin({QStringLiteral("u"), QStringLiteral("s"), 1});
    // Once the disk is read-only, every read below must still return what was saved.
    ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);

    EXPECT_EQ(local.readPassword(store::PasswordFile::Software), QStringLiteral("secret"));
    EXPECT_EQ(local.readPassword(store::PasswordFile::Database), QStringLiteral("db"));
    const store::LastLogin login = local.loadLastLogin();
    EXPECT_EQ(login.userName, QStringLiteral("u"));
    EXPECT_EQ(login.familyIndex, 1);

    // Each save must fail with text naming its own file, vn2 or zt.dat, and the read-only
    // filesystem.
    for (const auto& [name, save] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"vn2", [&] { local.writePassword(store::PasswordFile::Database, QStringLiteral("other")); }},
             {"zt.dat", [&] {
                  local.saveLastLogin({QStringLiteral("v"), QStringLiteral("t"), 0});
              }}}) {
        const std::string error = what(save);
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_NE(error.find("只读文件系统"), std::string::npos) << error;
    }
}
