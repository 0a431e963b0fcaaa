// Where the local files live: beside the executable where they already are or where the user can
// write there, otherwise in the user's data folder.
#include "core/files/LocalFiles.h"

#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList Names{"zt.dat", "vn1", "vn2"};

mode_t Mode(const QString& Path) {
    struct stat St {};
    ::stat(QFile::encodeName(Path).constData(), &St);
    return St.st_mode & 07777;
}

TEST(LocalFiles, BesideTheExecutableWhereItsFilesAreOrTheUserCanWriteElseTheDataFolder) {
    struct Case {
        const char* What;
        QFileDevice::Permissions Bits;
        bool OwnedByAnother;
        const char* Holds; // a file in the executable's folder, or nullptr
        bool Beside;
    };
    constexpr auto All = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto ReadOnly =
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const Case Cases[] = {
        {"a folder of the user's own", All, false, nullptr, true},
        {"a read-only folder, also for the superuser", ReadOnly, false, nullptr, false},
        {"a read-only folder holding the software password", ReadOnly, false, "vn1", true},
        {"a read-only folder holding the settings alone", ReadOnly, false, "zt.dat", true},
        {"a read-only folder holding the database password", ReadOnly, false, "vn2", true},
        {"a read-only folder holding a link to nowhere named vn1", ReadOnly, false, "link:vn1", true},
        {"a read-only folder holding other files only", ReadOnly, false, "vn1.bak", false},
        {"another user's folder, writable by that user alone",
         All | QFileDevice::ReadOther | QFileDevice::ExeOther, true, nullptr, false},
        {"another user's folder that everyone may write",
         All | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther, true, nullptr, true},
    };
    for (const Case& C : Cases) {
        TempAppDir Root;
        ASSERT_TRUE(Root.isValid());
        const QString Exe = Root.file("bin"), Data = Root.file("home/.local/share/zttool");
        ASSERT_TRUE(QDir().mkpath(Exe));
        if (C.Holds) {
            const QString Name = QString::fromLatin1(C.Holds);
            if (Name.startsWith("link:")) {
                ASSERT_TRUE(QFile::link(Root.file("nowhere"), Exe + '/' + Name.mid(5)));
            } else {
                QFile F(Exe + '/' + Name);
                ASSERT_TRUE(F.open(QIODevice::WriteOnly));
            }
        }
        // Another user: only the superuser can give a folder away; anyone else owns it.
        if (C.OwnedByAnother &&
            (::geteuid() != 0 || ::chown(QFile::encodeName(Exe).constData(), 65534, 65534) != 0))
            continue;
        ASSERT_TRUE(QFile::setPermissions(Exe, C.Bits)) << C.What;
        const QString Dir = files::localFilesDirectory(Exe, Data, Names);
        EXPECT_EQ(Dir, C.Beside ? Exe : Data) << C.What;
        EXPECT_EQ(QDir(Data).exists(), !C.Beside) << "the data folder is made when it is chosen: " << C.What;
        if (!C.Beside) {
            EXPECT_EQ(Mode(Data), 0700u) << "the data folder is its owner's alone: " << C.What;
        }
        QFile::setPermissions(Exe, All);
    }
}

} // namespace
