// The store as a copy of the tool run from its own folder meets it: started from a read-only folder,
// killed in the middle of a save, started again. The copy is this test's own executable, placed in the
// folder and started there, so that the start finds its folder as the tool does.
#include "core/store/LocalStore.h"

#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const ChildMode = "ZTTOOL_TEST_START_CHILD";

// The tool's folder with a copy of this executable in it, and a home of its own for the data folder.
class CopyOfTheTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(tool));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), tool + "/tool"));
        ASSERT_TRUE(
            QFile::setPermissions(tool + "/tool", QFile::permissions(tool + "/tool") | QFile::ExeOwner));
        AppDir = tool;
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(tool).constData(), 0700);
        AppDir.clear();
    }

    // Starts the copy; what its start found, as "AppDir=..." and "Password=..." lines.
    QStringList Start() const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildMode, "1");
        env.insert("HOME", root.file("home"));
        env.insert("XDG_DATA_HOME", root.file("data"));
        process.setProcessEnvironment(env);
        process.start(tool + "/tool", {"--gtest_filter=StartOfACopy.*"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QStringList found;
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
            if (line.startsWith("AppDir=") || line.startsWith("Password="))
                found << line;
        return found;
    }
    QStringList Listing() const {
        return QDir(tool).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TempAppDir root;
    const QString tool = root.file("tool");
};

// Runs only inside the copy that the tests below start.
TEST(StartOfACopy, TellsWhereItsFilesAreAndTheSoftwarePassword) {
    if (qEnvironmentVariableIsEmpty(ChildMode))
        GTEST_SKIP() << "the start of a copy of the tool, run by the tests that place the copy";
    GetAppDir(AppDir);
    QString password;
    ReadPassword(QStringLiteral("user"), password);
    std::printf("AppDir=%s\nPassword=%s\n", qPrintable(AppDir), qPrintable(password));
}

TEST_F(CopyOfTheTool, InAReadOnlyFolderItReadsItsOwnPassword) {
    WritePassword(QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0555), 0);
    EXPECT_EQ(Start(), (QStringList{"AppDir=" + tool, "Password=secret"}));
    EXPECT_FALSE(QFile::exists(root.file("data"))) << "the data folder is not even made";
}

TEST_F(CopyOfTheTool, WhatAKillDuringASaveLeavesIsGoneAtTheNextStartAndNothingElse) {
    WritePassword(QStringLiteral("user"), QStringLiteral("old"));
    SaveServerSettings(QStringLiteral("old"), QStringLiteral("s"), 0);
    // Not the tool's to remove: a file of the user's, and the save of a process that still runs.
    for (const QString& name : {QStringLiteral("vn1.bak"), QStringLiteral(".vn2.zttool-save-1-abc")}) {
        QFile f(tool + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList others = Listing();

    const QRegularExpression ours(QStringLiteral(R"(^\.(vn1|zt\.dat)\.zttool-save-(\d+)-[0-9a-z]+$)"));
    QStringList left;
    for (int attempt = 0; attempt < 500 && left.isEmpty(); ++attempt) {
        // The saver tells once it saves in a loop, so that the kill falls among its saves however slow
        // its start (under a sanitizer, a fork takes long).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            ::close(ready[0]);
            for (int i = 0;; ++i) {
                WritePassword(QStringLiteral("user"), i % 2 ? QStringLiteral("one") : QStringLiteral("two"));
                SaveServerSettings(QStringLiteral("user %1").arg(i), QStringLiteral("s"), 1);
                if (i == 0 && ::write(ready[1], "r", 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(0, 2000)));
        ::kill(saver, SIGKILL);
        ASSERT_EQ(::waitpid(saver, nullptr, 0), saver);
        for (const QString& name : Listing()) {
            const auto match = ours.match(name);
            if (match.hasMatch() && match.captured(2).toInt() == saver)
                left << name;
        }
    }
    ASSERT_FALSE(left.isEmpty()) << "no kill came during a save";

    const QStringList found = Start();
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found[1] == "Password=one" || found[1] == "Password=two" || found[1] == "Password=old")
        << found[1].toStdString();
    EXPECT_EQ(Listing(), others);
    QString user, server;
    std::int32_t soft = -1;
    LoadServerSettings(user, server, soft);
    EXPECT_TRUE(user.startsWith("user ") || user == "old") << user.toStdString();
}

} // namespace
