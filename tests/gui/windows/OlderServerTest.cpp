/*
 * Runs one login, list, hide and restore scenario once for each TDS version from 0x71 to 0x74.
 * Each run checks that the window reports the negotiated version and that hiding and restoring
 * account sets moves rows between the ztdb and ztdbbk tables. It also checks that no message box
 * or error report appears. The parameter configures the fixture's server before the base SetUp
 * starts it, so each instance talks to a server capped at that version.
 */
#include "tests/gui/windows/ServerLoginFixture.h"

namespace {

using namespace server_login;

// Servers that answer the login with an older TDS version than the one the tool asks for: SQL Server
// 2000 (7.1, which knows no OUTPUT clause), 2005 (7.2), 2008 (7.3) and later (7.4).
class OlderServerTest : public ServerLoginTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // These must be set before ServerLoginTest::SetUp, because start() copies them into the
        // server options; 0x71 leaves m_outputClause false.
        m_maxTdsVersion = static_cast<std::uint8_t>(GetParam());
        m_outputClause = GetParam() >= 0x72;
        ServerLoginTest::SetUp();
        createCatalogue();
        for (const QString& row : kAccountSets)
            insert("ztdb", row.section(u'|', 0, 0), row.section(u'|', 1, 1));
    }
    const Rows kAccountSets = {"2021年度总账|ZT2021", "O'Neil贸易|ZT2021_5", "北京总部帐套|ZT2021_2"};
};

TEST_P(OlderServerTest, LogsInListsHidesAndRestores) {
    logIn(0);
    ASSERT_TRUE(connected());
    // The low nibble gives the minor version, e.g. 0x73 & 0x0F = 3 gives "7.3".
    EXPECT_EQ(m_window->connection().tdsVersion(), QStringLiteral("7.%1").arg(GetParam() & 0x0F));
    EXPECT_EQ(listing(m_window->currentSetsGrid), kAccountSets);
    doubleClick(m_window->currentSetsGrid, 2);
    EXPECT_EQ(tableRows("ztdbbk"), Rows{kAccountSets[1]});
    EXPECT_EQ(listing(m_window->hiddenSetsGrid), Rows{kAccountSets[1]});
    doubleClick(m_window->hiddenSetsGrid, 1);
    EXPECT_TRUE(tableRows("ztdbbk").empty());
    QTest::mouseClick(m_window->hideAllButton, Qt::LeftButton);
    EXPECT_TRUE(tableRows("ztdb").empty());
    EXPECT_EQ(listing(m_window->hiddenSetsGrid).size(), 3u);
    QTest::mouseClick(m_window->restoreAllButton, Qt::LeftButton);
    EXPECT_EQ(tableRows("ztdb").size(), 3u);
    EXPECT_EQ(listing(m_window->currentSetsGrid).size(), 3u);
    EXPECT_TRUE(m_recorder.texts().empty());
    EXPECT_TRUE(m_reports.empty());
}

INSTANTIATE_TEST_SUITE_P(TdsVersions, OlderServerTest, ::testing::Values(0x71, 0x72, 0x73, 0x74),
                         [](const ::testing::TestParamInfo<int>& paramInfo) {
                             // Yields instance names Tds71 to Tds74.
                             return "Tds7" + std::to_string(paramInfo.param & 0x0F);
                         });

} // namespace
