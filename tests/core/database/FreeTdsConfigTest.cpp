// FreeTDS's configuration as the tool reads it for a server, and the section it hands FreeTDS.
#include "core/database/FreeTdsConfig.h"
#include "core/database/ConnectionString.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace database;

namespace {

// Each test gets its own scratch folder, into which writeConfig puts the files that freetds::read
// is given.
class FreeTdsConfigTest : public ::testing::Test {
protected:
    // Returns the full path, which the cases use both as input and inside the expected origin
    // text; the QFile closes when it goes out of scope, so the text is on disk before anything
    // reads it.
    QString writeConfig(const QString& name, const QByteArray& text) {
        QFile file(m_dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    TempAppDir m_dir;
};

TEST_F(FreeTdsConfigTest, SettingsApplyAsFreeTdsReadsTheFilesForAServer) {
    // FreeTDS reads the files in order, each one's [global], until one has the server's section; that
    // section applies over them and ends the search.
    const QString first = writeConfig("first.conf", "[global]\n"
                                                    "  Encryption   =  require   ; a comment\n"
                                                    "  CA   File = /etc/ssl/a b.pem # another\n"
                                                    "[other]\n  encryption = off\n");
    // The section header "[DB01]" differs in case from the "db01" asked for, and a further
    // [global] follows that section.
    const QString second = writeConfig("second.conf", "# comment\n[GLOBAL]\n\tencryption = request\n"
                                                      "[DB01]\n\tencryption = off\n\thost = 10.0.0.5\n"
                                                      "[global]\n\tenable tls v1 = yes\n");
    const QString third = writeConfig("third.conf", "[global]\n\tencryption = require\n");
    // sections are the names tried in order, Encryption the expected value, origin the "file
    // [section]" it came from, section the one matched (empty when none), and read the files
    // opened before the search ended.
    struct Case {
        const char* what;
        QStringList sections;
        QString Encryption;
        QString origin;
        QString section;
        QStringList read;
    };
    // For "db02" no section matches, so all three [global]s apply: require, then request, then
    // require, and the last read gives require from third. For "db01" the [DB01] in second
    // matches, so third is never read and off comes from second. "db01,1433" matches nothing and
    // falls through to "db01".
    const Case cases[] = {
        {"no section anywhere: every file's [global], the last one read wins",
         {"db02"},
         "require",
         third + " [global]",
         "",
         {first, second, third}},
        {"a section ends the search, names compare without regard to case",
         {"db01"},
         "off",
         second + " [db01]",
         "db01",
         {first, second}},
        {"the server as typed first, then its host",
         {"db01,1433", "db01"},
         "off",
         second + " [db01]",
         "db01",
         {first, second}},
    };
    for (const Case& c : cases) {
        // missing.conf sits between real files; it is skipped without ending the search and never
        // appears in filesRead.
        const auto config = freetds::read(c.sections, {first, m_dir.file("missing.conf"), second, third});
        EXPECT_EQ(config.encryption(), c.Encryption) << c.what;
        ASSERT_TRUE(config.value("encryption")) << c.what;
        EXPECT_EQ(config.value("encryption")->origin, c.origin) << c.what;
        EXPECT_EQ(config.section, c.section) << c.what;
        EXPECT_EQ(config.filesRead, c.read) << c.what;
        // "CA   File" is found as "ca file", and its value keeps the inner space while the
        // trailing # comment is dropped.
        ASSERT_TRUE(config.value("ca file")) << c.what;
        EXPECT_EQ(config.value("ca file")->value, "/etc/ssl/a b.pem") << c.what;
    }
    EXPECT_EQ(freetds::read({"db01"}, {m_dir.file("missing.conf")}).encryption(), "request")
        << "FreeTDS's default when nothing is written";
}

TEST_F(FreeTdsConfigTest, ThePrivateSectionCarriesEverySettingWithTheServersAddress) {
    const QString file = writeConfig("f.conf", "[global]\n\tencryption = require\n\tport = 2000\n"
                                               "[alias]\n\thost = 10.0.0.5\n\tinstance = SQLEXPRESS\n");
    const auto plain = freetds::read({"db01"}, {file});
    // The section is renamed "s", keeps the settings in file order and gets the server's name as
    // host after them.
    EXPECT_EQ(plain.privateSection("s", "db01", std::nullopt),
              "[s]\n\tencryption = require\n\tport = 2000\n\thost = db01\n");
    // With a typed port the configured port line is dropped and the typed one comes after host.
    EXPECT_EQ(plain.privateSection("s", "db01", 1433),
              "[s]\n\tencryption = require\n\thost = db01\n\tport = 1433\n")
        << "a typed port replaces the configured one";
    EXPECT_EQ(freetds::read({"alias"}, {file}).privateSection("s", "alias", std::nullopt),
              "[s]\n\tencryption = require\n\tport = 2000\n\thost = 10.0.0.5\n\tinstance = SQLEXPRESS\n")
        << "a section that names a host makes the server's name an alias";
}

TEST(FreeTdsSectionAttribute, TheDriverIsToldTheSectionInPlaceOfTheServerAndPort) {
    odbc::DriverSettings Settings;
    Settings.driver = "FreeTDS";
    Settings.freeTdsSection = freetds::privateSectionName();
    const LoginDetails Login{"db01\\SQLEXPRESS,1500", "sa", "pw"};
    // Neither the instance nor the port from the login appears; SERVERNAME names the private
    // section, and master, TDS 7.4, UTF-8 and 30 come from the default settings.
    EXPECT_EQ(odbc::connectionString(Login, Settings),
              "DRIVER={FreeTDS};SERVERNAME=zttool-connection;UID=sa;PWD=pw;DATABASE=master;TDS_Version=7.4;"
              "ClientCharset=UTF-8;Timeout=30;");
}

// A run killed while FreeTDS connected leaves its private file's folder behind; the next start removes
// the folders of runs that have ended, and nothing else.
TEST_F(FreeTdsConfigTest, FoldersOfKilledRunsAreRemovedAtTheNextStartAndNothingElse) {
    // Saved so that it can be put back at the end; pointing TMPDIR at the scratch folder puts the
    // private folders there.
    const QByteArray previousTemp = qgetenv("TMPDIR");
    ::setenv("TMPDIR", QFile::encodeName(m_dir.path()).constData(), 1);
    // A run that makes its private file and then waits: killed, or still running when the start comes.
    const auto run = [] {
        // The child writes one byte once its private file exists, so the parent never checks
        // before the folder is made.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        // The child keeps its configuration alive until a signal comes; _exit leaves without
        // running the forked copy's exit handlers.
        if (child == 0) {
            const freetds::PrivateConfiguration configuration(QStringLiteral("[zttool-connection]\n"));
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        char byte;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    const pid_t killed = run(), running = run();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    // Reaped, so the killed run's process id no longer belongs to a live process.
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    const QString killedPrefix = QStringLiteral("zttool-freetds-%1-").arg(killed);
    const QString runningPrefix = QStringLiteral("zttool-freetds-%1-").arg(running);
    const QDir temp(m_dir.path());
    const auto folders = [&](const QString& prefix) {
        return temp.entryList({prefix + '*'}, QDir::Dirs).size();
    };
    ASSERT_EQ(folders(killedPrefix), 1);
    ASSERT_EQ(folders(runningPrefix), 1);
    // Not the tool's: other names, a file of the tool's naming, a folder holding more than the settings.
    ASSERT_TRUE(temp.mkdir("zttool-freetds-notes"));
    ASSERT_TRUE(temp.mkdir(QStringLiteral("zttool-freetds-%1-kept00").arg(killed)));
    QFile extra(m_dir.file(QStringLiteral("zttool-freetds-%1-kept00/mine.txt").arg(killed)));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    QFile file(m_dir.file(QStringLiteral("zttool-freetds-%1-file00").arg(killed)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    freetds::removeLeftOverConfigurations();
    // The killed run's own folder is gone; only kept00 still matches its prefix.
    EXPECT_EQ(folders(killedPrefix), 1) << "only the folder holding a file of someone else's is left";
    EXPECT_TRUE(temp.exists(QStringLiteral("zttool-freetds-%1-kept00/mine.txt").arg(killed)));
    EXPECT_EQ(folders(runningPrefix), 1) << "a run still going keeps its folder";
    EXPECT_TRUE(temp.exists("zttool-freetds-notes"));
    EXPECT_TRUE(temp.exists(QStringLiteral("zttool-freetds-%1-file00").arg(killed)));

    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    // An unset TMPDIR is restored as unset rather than as empty.
    if (previousTemp.isNull())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", previousTemp.constData(), 1);
}

} // namespace
