// Where the local files live: beside the executable where the user can write there, otherwise in the
// user's data folder.
#include "platform/LocalFiles.h"

#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(LocalFiles, BesideTheExecutableWhereTheUserCanWriteElseTheDataFolder) {
    struct Case {
        const char* What;
        QFileDevice::Permissions Bits;
        bool OwnedByAnother;
        bool Beside;
    };
    constexpr auto All = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto ReadOnly =
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const Case Cases[] = {
        {"a folder of the user's own", All, false, true},
        {"a read-only folder, also for the superuser", ReadOnly, false, false},
        {"another user's folder, writable by that user alone",
         All | QFileDevice::ReadOther | QFileDevice::ExeOther, true, false},
        {"another user's folder that everyone may write",
         All | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther, true, true},
    };
    for (const Case& C : Cases) {
        TempAppDir Root;
        ASSERT_TRUE(Root.isValid());
        const QString Exe = Root.file("bin"), Data = Root.file("home/.local/share/zttool");
        ASSERT_TRUE(QDir().mkpath(Exe));
        // Another user: only the superuser can give a folder away; anyone else owns it.
        if (C.OwnedByAnother &&
            (::geteuid() != 0 || ::chown(QFile::encodeName(Exe).constData(), 65534, 65534) != 0))
            continue;
        ASSERT_TRUE(QFile::setPermissions(Exe, C.Bits)) << C.What;
        const QString Dir = platform::localFilesDirectory(Exe, Data);
        EXPECT_EQ(Dir, C.Beside ? Exe : Data) << C.What;
        EXPECT_EQ(QDir(Data).exists(), !C.Beside) << "the data folder is made when it is chosen: " << C.What;
        QFile::setPermissions(Exe, All);
    }
}

} // namespace
