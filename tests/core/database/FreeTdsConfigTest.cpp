// FreeTDS's configuration as the tool reads it for a server, and the section it hands FreeTDS.
#include "core/database/FreeTdsConfig.h"
#include "core/database/ConnectionString.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace database;

namespace {

class FreeTdsConfigTest : public ::testing::Test {
protected:
    QString Write(const QString& Name, const QByteArray& Text) {
        QFile F(Dir.file(Name));
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Text);
        return F.fileName();
    }
    TempAppDir Dir;
};

TEST_F(FreeTdsConfigTest, SettingsApplyAsFreeTdsReadsTheFilesForAServer) {
    // FreeTDS reads the files in order, each one's [global], until one has the server's section; that
    // section applies over them and ends the search.
    const QString First = Write("first.conf", "[global]\n"
                                              "  Encryption   =  require   ; a comment\n"
                                              "  CA   File = /etc/ssl/a b.pem # another\n"
                                              "[other]\n  encryption = off\n");
    const QString Second = Write("second.conf", "# comment\n[GLOBAL]\n\tencryption = request\n"
                                                "[DB01]\n\tencryption = off\n\thost = 10.0.0.5\n"
                                                "[global]\n\tenable tls v1 = yes\n");
    const QString Third = Write("third.conf", "[global]\n\tencryption = require\n");
    struct Case {
        const char* What;
        QStringList Sections;
        QString Encryption;
        QString Origin;
        QString Section;
        QStringList Read;
    };
    const Case Cases[] = {
        {"no section anywhere: every file's [global], the last one read wins",
         {"db02"},
         "require",
         Third + " [global]",
         "",
         {First, Second, Third}},
        {"a section ends the search, names compare without regard to case",
         {"db01"},
         "off",
         Second + " [db01]",
         "db01",
         {First, Second}},
        {"the server as typed first, then its host",
         {"db01,1433", "db01"},
         "off",
         Second + " [db01]",
         "db01",
         {First, Second}},
    };
    for (const Case& C : Cases) {
        const auto Config = freetds::read(C.Sections, {First, Dir.file("missing.conf"), Second, Third});
        EXPECT_EQ(Config.encryption(), C.Encryption) << C.What;
        ASSERT_TRUE(Config.value("encryption")) << C.What;
        EXPECT_EQ(Config.value("encryption")->origin, C.Origin) << C.What;
        EXPECT_EQ(Config.section, C.Section) << C.What;
        EXPECT_EQ(Config.filesRead, C.Read) << C.What;
        ASSERT_TRUE(Config.value("ca file")) << C.What;
        EXPECT_EQ(Config.value("ca file")->value, "/etc/ssl/a b.pem") << C.What;
    }
    EXPECT_EQ(freetds::read({"db01"}, {Dir.file("missing.conf")}).encryption(), "request")
        << "FreeTDS's default when nothing is written";
}

TEST_F(FreeTdsConfigTest, ThePrivateSectionCarriesEverySettingWithTheServersAddress) {
    const QString File = Write("f.conf", "[global]\n\tencryption = require\n\tport = 2000\n"
                                         "[alias]\n\thost = 10.0.0.5\n\tinstance = SQLEXPRESS\n");
    const auto Plain = freetds::read({"db01"}, {File});
    EXPECT_EQ(Plain.privateSection("s", "db01", std::nullopt),
              "[s]\n\tencryption = require\n\tport = 2000\n\thost = db01\n");
    EXPECT_EQ(Plain.privateSection("s", "db01", 1433),
              "[s]\n\tencryption = require\n\thost = db01\n\tport = 1433\n")
        << "a typed port replaces the configured one";
    EXPECT_EQ(freetds::read({"alias"}, {File}).privateSection("s", "alias", std::nullopt),
              "[s]\n\tencryption = require\n\tport = 2000\n\thost = 10.0.0.5\n\tinstance = SQLEXPRESS\n")
        << "a section that names a host makes the server's name an alias";
}

TEST(FreeTdsSectionAttribute, TheDriverIsToldTheSectionInPlaceOfTheServerAndPort) {
    odbc::DriverSettings Settings;
    Settings.driver = "FreeTDS";
    Settings.freeTdsSection = freetds::privateSectionName();
    const LoginDetails Login{"db01\\SQLEXPRESS,1500", "sa", "pw"};
    EXPECT_EQ(odbc::connectionString(Login, Settings),
              "DRIVER={FreeTDS};SERVERNAME=zttool-connection;UID=sa;PWD=pw;DATABASE=master;TDS_Version=7.4;"
              "ClientCharset=UTF-8;Timeout=30;");
}

} // namespace
