#include "tests/gui/windows/ServerLoginFixture.h"

namespace {

using namespace server_login;

// Servers that answer the login with an older TDS version than the one the tool asks for: SQL Server
// 2000 (7.1, which knows no OUTPUT clause), 2005 (7.2), 2008 (7.3) and later (7.4).
class OlderServerTest : public ServerLoginTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        MaxTdsVersion = static_cast<std::uint8_t>(GetParam());
        OutputClause = GetParam() >= 0x72;
        ServerLoginTest::SetUp();
        CreateCatalogue();
        for (const QString& Row : All)
            Insert("ztdb", Row.section(u'|', 0, 0), Row.section(u'|', 1, 1));
    }
    const Rows All = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(OlderServerTest, LogsInListsHidesAndRestores) {
    LogIn(0);
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Fm->connection().tdsVersion(), QStringLiteral("7.%1").arg(GetParam() & 0x0F));
    EXPECT_EQ(Listing(Fm->currentSetsGrid), All);
    DoubleClick(Fm->currentSetsGrid, 2);
    EXPECT_EQ(Table("ztdbbk"), Rows{All[1]});
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid), Rows{All[1]});
    DoubleClick(Fm->hiddenSetsGrid, 1);
    EXPECT_TRUE(Table("ztdbbk").empty());
    QTest::mouseClick(Fm->hideAllButton, Qt::LeftButton);
    EXPECT_TRUE(Table("ztdb").empty());
    EXPECT_EQ(Listing(Fm->hiddenSetsGrid).size(), 3u);
    QTest::mouseClick(Fm->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(Table("ztdb").size(), 3u);
    EXPECT_EQ(Listing(Fm->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(Recorder.texts().empty());
    EXPECT_TRUE(Reports.empty());
}

INSTANTIATE_TEST_SUITE_P(TdsVersions, OlderServerTest, ::testing::Values(0x71, 0x72, 0x73, 0x74),
                         [](const ::testing::TestParamInfo<int>& Info) {
                             return "Tds7" + std::to_string(Info.param & 0x0F);
                         });

} // namespace
