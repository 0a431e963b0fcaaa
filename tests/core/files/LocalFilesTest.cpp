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

const QStringList names{"zt.dat", "vn1", "vn2"};

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(LocalFiles, BesideTheExecutableWhereItsFilesAreOrTheUserCanWriteElseTheDataFolder) {
    struct Case {
        const char* what;
        QFileDevice::Permissions bits;
        bool ownedByAnother;
        const char* holds; // a file in the executable's folder, or nullptr
        bool beside;
    };
    constexpr auto kAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto kReadOnly =
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const Case cases[] = {
        {"a folder of the user's own", kAll, false, nullptr, true},
        {"a read-only folder, also for the superuser", kReadOnly, false, nullptr, false},
        {"a read-only folder holding the software password", kReadOnly, false, "vn1", true},
        {"a read-only folder holding the settings alone", kReadOnly, false, "zt.dat", true},
        {"a read-only folder holding the database password", kReadOnly, false, "vn2", true},
        {"a read-only folder holding a link to nowhere named vn1", kReadOnly, false, "link:vn1", true},
        {"a read-only folder holding other files only", kReadOnly, false, "vn1.bak", false},
        {"another user's folder, writable by that user alone",
         kAll | QFileDevice::ReadOther | QFileDevice::ExeOther, true, nullptr, false},
        {"another user's folder that everyone may write",
         kAll | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther, true, nullptr,
         true},
    };
    for (const Case& c : cases) {
        TempAppDir root;
        ASSERT_TRUE(root.isValid());
        const QString exe = root.file("bin"), data = root.file("home/.local/share/zttool");
        ASSERT_TRUE(QDir().mkpath(exe));
        if (c.holds) {
            const QString name = QString::fromLatin1(c.holds);
            if (name.startsWith("link:")) {
                ASSERT_TRUE(QFile::link(root.file("nowhere"), exe + '/' + name.mid(5)));
            } else {
                QFile file(exe + '/' + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        // Another user: only the superuser can give a folder away; anyone else owns it.
        if (c.ownedByAnother &&
            (::geteuid() != 0 || ::chown(QFile::encodeName(exe).constData(), 65534, 65534) != 0))
            continue;
        ASSERT_TRUE(QFile::setPermissions(exe, c.bits)) << c.what;
        const QString dir = files::localFilesDirectory(exe, data, names);
        const QString own = files::copyDataFolder(exe, data);
        EXPECT_EQ(dir, c.beside ? exe : own) << c.what;
        EXPECT_EQ(QDir(data).exists(), !c.beside) << "the data folder is made when it is chosen: " << c.what;
        if (!c.beside) {
            for (const QString& folder : {data, data + "/copies", own})
                EXPECT_EQ(modeOf(folder), 0700u) << "the data folder is its owner's alone: " << c.what;
        }
        QFile::setPermissions(exe, kAll);
    }
}

TEST(LocalFiles, ACopysDataFolderHoldingItsFilesStaysItsFolderWhateverItsOwnFolderBecomes) {
    TempAppDir root;
    ASSERT_TRUE(root.isValid());
    const QString exe = root.file("stick/zttool"), data = root.file("home/.local/share/zttool");
    ASSERT_TRUE(QDir().mkpath(exe));
    const QString own = files::copyDataFolder(exe, data);
    ASSERT_TRUE(QDir().mkpath(own));
    {
        QFile file(own + "/vn1");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Writable and empty, it would take the files; its data folder holds the password, which counts.
    EXPECT_EQ(files::localFolder(exe, data, names).folder, own);
    // A file beside the executable is the copy's own and comes first.
    {
        QFile file(exe + "/zt.dat");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(files::localFolder(exe, data, names).folder, exe);

    // Copies are told apart by their folder, a symbolic link to the folder being the same copy.
    const QString other = root.file("other");
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_NE(files::copyDataFolder(other, data), own);
    ASSERT_TRUE(QFile::link(exe, root.file("link")));
    EXPECT_EQ(files::copyDataFolder(root.file("link"), data), own);
}

TEST(LocalFiles, FilesAnEarlierVersionKeptInTheDataFolderAreNamedForTheCopyToTake) {
    TempAppDir root;
    ASSERT_TRUE(root.isValid());
    const QString exe = root.file("stick/zttool"), data = root.file("home/.local/share/zttool");
    ASSERT_TRUE(QDir().mkpath(exe));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(files::localFolder(exe, data, names).legacy, QString()) << "nothing there yet";
    {
        QFile file(data + "/vn1");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const files::LocalFolder place = files::localFolder(exe, data, names);
    EXPECT_EQ(place.folder, files::copyDataFolder(exe, data));
    EXPECT_EQ(place.legacy, data);
    // A copy that can keep its files beside it has no business with them.
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(files::localFolder(exe, data, names).folder, exe);
    EXPECT_EQ(files::localFolder(exe, data, names).legacy, QString());
}

TEST(LocalFiles, AnInstalledCopyKeepsItsFilesInTheDataFolderWhateverLiesBesideIt) {
    for (const char* holds : {"", "vn1", "zt.dat"}) {
        TempAppDir root;
        ASSERT_TRUE(root.isValid());
        const QString exe = root.file("usr/libexec/zttool"), data = root.file("home/.local/share/zttool");
        ASSERT_TRUE(QDir().mkpath(exe));
        if (*holds) {
            QFile file(exe + '/' + QString::fromLatin1(holds));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Writable, and holding a file: either would keep a copy of its own beside the program.
        EXPECT_EQ(files::localFilesDirectory(exe, data, names, files::FolderRule::DataFolderOnly), data)
            << holds;
        EXPECT_EQ(modeOf(data), 0700u);
    }
}

} // namespace
