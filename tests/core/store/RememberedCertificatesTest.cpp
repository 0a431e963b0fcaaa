/*
 * Checks the certificates a RememberedCertificates keeps per server name, stored as certificate
 * blocks in one file of a LocalStore made in a fresh temporary application folder. Tests remember
 * through the fixture's object, then read back through it or through a second
 * RememberedCertificates built afterwards over the same store. Some tests edit that file by hand
 * to damage an entry, or swap it for a link, and check its mode bits with stat.
 */
#include "core/store/RememberedCertificates.h"
#include "core/store/StoreError.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using store::LocalStore;
using store::RememberedCertificates;

namespace {

// Gives size bytes all equal to fill, so each server in a test gets bytes that differ from every
// other server's.
QByteArray der(char fill, int size = 700) {
    return QByteArray(size, fill);
}

class RememberedCertificatesTest : public ::testing::Test {
protected:
    TempAppDir m_dir;
    const LocalStore m_store{m_dir.path()};
    const RememberedCertificates m_certificates{m_store};
};

// Server names as they are typed: ports, instances, blanks inside, the file's own marks, Chinese.
TEST_F(RememberedCertificatesTest, EachServerNameKeepsItsOwnCertificateWhateverItsCharacters) {
    const QString names[] = {
        "127.0.0.1,1433", "SQL01\\SQLEXPRESS", "db host", "server=x", "-----BEGIN CERTIFICATE-----", "%41",
        "财务服务器",     "[::1],1433"};
    // Each name takes the next letter, so every name holds different bytes; the reset below makes
    // the second loop expect the same pairing.
    char fill = 'a';
    for (const QString& name : names)
        m_certificates.remember(name, der(fill++));
    fill = 'a';
    const RememberedCertificates again(m_store);
    for (const QString& name : names)
        EXPECT_EQ(again.find(name), der(fill++)) << name.toStdString();
    EXPECT_EQ(again.find("127.0.0.1"), std::nullopt);
}

TEST_F(RememberedCertificatesTest, NamesCompareWithoutCaseAndBlanksAroundThemAndAChangeReplacesTheOld) {
    m_certificates.remember(" Sql01 ", der('a'));
    EXPECT_EQ(m_certificates.find("SQL01"), der('a'));
    m_certificates.remember("sql01", der('b'));
    EXPECT_EQ(m_certificates.find("Sql01"), der('b'));
    QFile file(m_certificates.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The two names differ only in case and blanks, so a single "server=" in the file shows the
    // second remember replaced the entry rather than adding one.
    EXPECT_EQ(file.readAll().count("server="), 1);
}

TEST_F(RememberedCertificatesTest, ForgettingOneServerLeavesTheOthers) {
    // Forgetting from an empty store reports false and must not create the file.
    EXPECT_FALSE(m_certificates.forget("sql01"));
    EXPECT_FALSE(QFile::exists(m_certificates.path()));
    m_certificates.remember("sql01", der('a'));
    m_certificates.remember("sql02", der('b'));
    EXPECT_TRUE(m_certificates.forget("SQL01"));
    EXPECT_EQ(m_certificates.find("sql01"), std::nullopt);
    EXPECT_EQ(m_certificates.find("sql02"), der('b'));
    EXPECT_FALSE(m_certificates.forget("sql01"));
}

// A damaged entry is as good as none: its server is asked about again rather than trusted with garbage.
TEST_F(RememberedCertificatesTest, ADamagedEntryCountsAsNoneAndTheOthersStay) {
    m_certificates.remember("sql01", der('a'));
    m_certificates.remember("sql02", der('b'));
    QFile file(m_certificates.path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    // The begin marker and its newline are 28 bytes, so the garbage lands at the start of the
    // first entry's body, which the checks below take to be sql01's.
    const qsizetype first = text.indexOf("-----BEGIN CERTIFICATE-----\n") + 28;
    text.insert(first, "!!not base64!!\n");
    // After readAll the position is at the end; truncating to zero lets the write replace the
    // whole text.
    file.resize(0);
    file.write(text);
    file.close();
    EXPECT_EQ(m_certificates.find("sql01"), std::nullopt);
    EXPECT_EQ(m_certificates.find("sql02"), der('b'));
}

TEST_F(RememberedCertificatesTest, TheFileIsTheUsersAloneAndNeverWrittenThroughALinkToAnotherUsersFile) {
    QFile loose(m_certificates.path());
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    ::chmod(QFile::encodeName(m_certificates.path()).constData(), 0644);
    m_certificates.remember("sql01", der('a'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_certificates.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Only the superuser can chown a file to another owner, so the link half of the test needs it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file another user's";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("theirs"));
    const QString theirs = m_dir.file("theirs/file");
    QFile other(theirs);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another user's bytes");
    other.close();
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::remove(m_certificates.path()));
    // The certificates path becomes a symbolic link to the other user's file; remember must throw,
    // and that file's bytes must stay as written.
    ASSERT_TRUE(QFile::link(theirs, m_certificates.path()));
    EXPECT_THROW(m_certificates.remember("sql02", der('b')), store::StoreError);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("another user's bytes"));
}

} // namespace
