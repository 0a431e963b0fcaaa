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

const char* const kChildMode = "ZTTOOL_TEST_START_CHILD";
const char* const kSetPassword = "ZTTOOL_TEST_SET_PASSWORD";

// The tool's folder with a copy of this executable in it, and a home of its own for the data folder.
class CopyOfTheTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(m_tool));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), m_tool + "/tool"));
        ASSERT_TRUE(
            QFile::setPermissions(m_tool + "/tool", QFile::permissions(m_tool + "/tool") | QFile::ExeOwner));
    }
    void TearDown() override { ::chmod(QFile::encodeName(m_tool).constData(), 0700); }

    // Starts the copy; what its start found, as "Folder=..." and "Password=..." lines. With `setPassword`,
    // the copy sets that software password first, as 设置本软件密码 does.
    QStringList start(const QString& setPassword = {}, const QString& folder = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildMode, "1");
        if (!setPassword.isEmpty())
            env.insert(kSetPassword, setPassword);
        env.insert("HOME", m_root.file("home"));
        env.insert("XDG_DATA_HOME", m_root.file("data"));
        process.setProcessEnvironment(env);
        process.start((folder.isEmpty() ? m_tool : folder) + "/tool", {"--gtest_filter=StartOfACopy.*"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QStringList found;
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
            if (line.startsWith("Folder=") || line.startsWith("Password="))
                found << line;
        return found;
    }
    QStringList listing() const {
        return QDir(m_tool).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TempAppDir m_root;
    const QString m_tool = m_root.file("tool");
    const store::LocalStore m_store{m_tool};
};

// Runs only inside the copy that the tests below start.
TEST(StartOfACopy, TellsWhereItsFilesAreAndTheSoftwarePassword) {
    if (qEnvironmentVariableIsEmpty(kChildMode))
        GTEST_SKIP() << "the start of a copy of the tool, run by the tests that place the copy";
    const store::LocalStore local = store::LocalStore::forThisCopy();
    if (const QString set = qEnvironmentVariable(kSetPassword); !set.isEmpty())
        local.writePassword(store::PasswordFile::Software, set);
    const QString password = local.readPassword(store::PasswordFile::Software);
    std::printf("Folder=%s\nPassword=%s\n", qPrintable(local.folder()), qPrintable(password));
}

TEST_F(CopyOfTheTool, InAReadOnlyFolderItReadsItsOwnPassword) {
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("secret"));
    ASSERT_EQ(::chmod(QFile::encodeName(m_tool).constData(), 0555), 0);
    EXPECT_EQ(start(), (QStringList{"Folder=" + m_tool, "Password=secret"}));
    EXPECT_FALSE(QFile::exists(m_root.file("data"))) << "the data folder is not even made";
}

TEST_F(CopyOfTheTool, APasswordSetWhileTheFolderWasReadOnlyStaysInForceWhenItBecomesWritable) {
    ASSERT_EQ(::chmod(QFile::encodeName(m_tool).constData(), 0555), 0);
    const QStringList set = start(QStringLiteral("secret"));
    ASSERT_EQ(set.size(), 2);
    const QString dataFolder = set[0].mid(QStringLiteral("Folder=").size());
    EXPECT_TRUE(dataFolder.startsWith(m_root.file("data") + '/')) << dataFolder.toStdString();
    EXPECT_EQ(set[1], "Password=secret");

    // The write-protect switch turned off: the copy's folder is writable, and empty.
    ASSERT_EQ(::chmod(QFile::encodeName(m_tool).constData(), 0755), 0);
    EXPECT_EQ(start(), (QStringList{"Folder=" + dataFolder, "Password=secret"}));
    // Another copy, read-only as well, has a data folder of its own, which this password does not guard.
    const QString other = m_root.file("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(m_tool + "/tool", other + "/tool"));
    ASSERT_TRUE(
        QFile::setPermissions(other + "/tool", QFile::permissions(other + "/tool") | QFile::ExeOwner));
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0555), 0);
    const QStringList found = start({}, other);
    ::chmod(QFile::encodeName(other).constData(), 0700);
    ASSERT_EQ(found.size(), 2);
    EXPECT_NE(found[0], "Folder=" + dataFolder);
    EXPECT_EQ(found[1], "Password=");
}

TEST_F(CopyOfTheTool, APasswordAnEarlierVersionKeptInTheDataFolderBecomesTheCopysOwn) {
    // Where an earlier version kept the files of a copy in a read-only folder: the data folder itself.
    const QString shared = m_root.file("data/tool");
    ASSERT_TRUE(QDir().mkpath(shared));
    store::LocalStore(shared).writePassword(store::PasswordFile::Software, QStringLiteral("earlier"));
    store::LocalStore(shared).saveLastLogin({QStringLiteral("sa"), QStringLiteral("db"), 1});
    ASSERT_EQ(::chmod(QFile::encodeName(m_tool).constData(), 0555), 0);
    const QStringList first = start();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1], "Password=earlier");
    const QString dataFolder = first[0].mid(QStringLiteral("Folder=").size());
    EXPECT_TRUE(dataFolder.startsWith(shared + "/copies/")) << dataFolder.toStdString();
    EXPECT_EQ(store::LocalStore(dataFolder).loadLastLogin().serverName, "db");

    ASSERT_EQ(::chmod(QFile::encodeName(m_tool).constData(), 0755), 0);
    EXPECT_EQ(start(), (QStringList{"Folder=" + dataFolder, "Password=earlier"}));
}

TEST_F(CopyOfTheTool, WhatAKillDuringASaveLeavesIsGoneAtTheNextStartAndNothingElse) {
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("old"));
    m_store.saveLastLogin({QStringLiteral("old"), QStringLiteral("s"), 0});
    // Not the tool's to remove: a file of the user's, and the save of a process that still runs.
    for (const QString& name : {QStringLiteral("vn1.bak"), QStringLiteral(".vn2.zttool-save-1-abc")}) {
        QFile f(m_tool + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList others = listing();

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
                m_store.writePassword(store::PasswordFile::Software,
                                      i % 2 ? QStringLiteral("one") : QStringLiteral("two"));
                m_store.saveLastLogin({QStringLiteral("user %1").arg(i), QStringLiteral("s"), 1});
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
        for (const QString& name : listing()) {
            const auto match = ours.match(name);
            if (match.hasMatch() && match.captured(2).toInt() == saver)
                left << name;
        }
    }
    ASSERT_FALSE(left.isEmpty()) << "no kill came during a save";

    const QStringList found = start();
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found[1] == "Password=one" || found[1] == "Password=two" || found[1] == "Password=old")
        << found[1].toStdString();
    EXPECT_EQ(listing(), others);
    const QString user = m_store.loadLastLogin().userName;
    EXPECT_TRUE(user.startsWith("user ") || user == "old") << user.toStdString();
}

} // namespace
