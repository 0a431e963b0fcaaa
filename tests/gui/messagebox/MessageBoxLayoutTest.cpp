/*
 * Tests layOut, which turns a message, a button-set keyword, an options string and an icon keyword
 * into a Layout for a given font and screen. The Layout holds a box centred on the screen, a
 * picture, four label slots and three button slots. Expected numbers are worked from the designed
 * font on a 1024×768 screen. Text width is bytes × character width / 2, and the box takes the
 * larger of text width + 85 and the button-row width. Text starts at (box width − text width) / 2
 * + 14. The helpers behind it are also tested directly.
 */
#include "gui/messagebox/MessageBoxLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace messagebox;

namespace {

// A message font like the designed one: 12 pixels high, full-width characters 12 wide.
constexpr TextMetrics kSong12{12, 12};
constexpr ScreenSize kScreen{1024, 768};

// Binds the designed font and the screen, so each test varies only the four inputs; by default the
// box has a lone OK button.
Layout lay(const QString& text, const QString& buttonSet = QStringLiteral("myok"),
           const QString& options = {}, const QString& icon = {}) {
    return layOut(text, buttonSet, options, icon, kSong12, kScreen);
}

// Packs the three slots' visibility into one vector, so a single EXPECT_EQ compares them all and
// prints all three on failure.
std::vector<bool> visibleButtons(const Layout& l) {
    return {l.buttons[0].visible, l.buttons[1].visible, l.buttons[2].visible};
}

} // namespace

TEST(MessageBoxLayout, OneLineStopMessageWithOkButtonIsLaidOutAsWorkedThrough) {
    const Layout l =
        lay(QStringLiteral("请先选择软件名称！"), QStringLiteral("myok"), {}, QStringLiteral("stop"));
    // Nine full-width characters at two bytes each give 18, so the text is 18 × 12 / 2 = 108 wide.
    // Then 108 + 85 = 193, which beats the 140 of a one-button row.
    EXPECT_EQ(l.longestLine, 18);
    EXPECT_EQ(l.textWidth, 108);
    EXPECT_EQ(l.neededWidth, 193);
    EXPECT_EQ(l.buttonsWidth, 140);
    // Centred: (1024 − 193) / 2 = 415 across, (768 − 107) / 2 = 330 down.
    EXPECT_EQ(l.box, (Rect{(1024 - 193) / 2, (768 - 107) / 2, 193, 107}));
    EXPECT_EQ(l.picture, Picture::Stop);
    // (193 − 108) / 2 + 14 = 56, the same left as the lone button at (193 − 80) / 2.
    EXPECT_EQ(l.textLeft, 56);
    EXPECT_EQ(l.labels[0].rect, (Rect{56, 20, 108, 12}));
    EXPECT_FALSE(l.labels[0].centred);
    EXPECT_TRUE(l.labels[0].enabled);
    EXPECT_EQ(l.labels[0].line, QStringLiteral("请先选择软件名称！"));
    EXPECT_EQ(visibleButtons(l), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(l.buttons[0].caption, QStringLiteral("确定"));
    EXPECT_EQ(l.buttons[0].rect, (Rect{56, 47, 80, 25}));
    EXPECT_EQ(l.buttonGap, 0);
}

TEST(MessageBoxLayout, SameMessageWithOkCancelWidensToTheButtonRow) {
    const Layout l =
        lay(QStringLiteral("请先选择软件名称！"), QStringLiteral("myokcancel"), {}, QStringLiteral("stop"));
    // The two-button row's 232 exceeds the 193 the text needs, so the box takes 232 and the text
    // moves to (232 − 108) / 2 + 14 = 76.
    EXPECT_EQ(l.box.width, 232);
    EXPECT_EQ(l.box.height, 112);
    EXPECT_EQ(l.labels[0].rect.left, 76);
    EXPECT_EQ(l.labels[0].rect.top, 21);
    // For a pair, the gap is measured from the box's middle to each button: 116 − (24 + 80) = 12 =
    // 128 − 116.
    EXPECT_EQ(l.buttonGap, 12);
    EXPECT_EQ(l.buttons[0].rect, (Rect{24, 51, 80, 25}));
    EXPECT_EQ(l.buttons[1].rect, (Rect{128, 51, 80, 25}));
    EXPECT_EQ(l.buttons[1].caption, QStringLiteral("取消"));
    EXPECT_FALSE(l.buttons[2].visible);
}

TEST(MessageBoxLayout, TwoCentredLinesShareTheWidthOfTheLongest) {
    const Layout l =
        lay(QStringLiteral("abc\rdefgh"), QStringLiteral("myokcancel"), QStringLiteral("center"));
    EXPECT_EQ(l.labels[0].line, QStringLiteral("abc\r"));
    EXPECT_EQ(l.labels[1].line, QStringLiteral("defgh"));
    EXPECT_EQ(l.longestLine, 5);
    EXPECT_EQ(l.textWidth, 30);
    EXPECT_EQ(l.box.width, 232);
    EXPECT_EQ(l.box.height, 112);
    // Centred lines start at (232 − 30) / 2 + 14 = 115; the first line keeps its carriage return
    // as a fourth byte.
    EXPECT_EQ(l.labels[0].rect, (Rect{115, 11, 30, 12}));
    EXPECT_EQ(l.labels[1].rect, (Rect{115, 28, 30, 12}));
    // Centring marks every slot, the unused fourth label too.
    EXPECT_TRUE(l.labels[0].centred && l.labels[1].centred && l.labels[3].centred);
    EXPECT_EQ(l.picture, Picture::Information);
}

TEST(MessageBoxLayout, HeightButtonTopAndFirstLabelTopFollowLinesAndButtons) {
    struct Case {
        const char* text;
        const char* buttonSet;
        int height;
        int buttonTop;
        int label1Top;
    };
    // One or two lines give 107 with one button and 112 with more; three lines give 135 and four
    // give 145, whatever the buttons.
    const Case cases[] = {
        {"a", "myok", 107, 47, 20},
        {"a", "myyesno", 112, 51, 21},
        {"a", "myokcancelignore", 112, 51, 21},
        {"a\rb", "myignore", 107, 48, 11},
        {"a\rb", "myokignore", 112, 51, 11},
        {"a\rb", "myyesnoignore", 112, 51, 11},
        {"a\rb\rc", "myno", 135, 72, 14},
        {"a\rb\rc", "mycancelignore", 135, 72, 14},
        {"a\rb\rc\rd", "myyes", 145, 84, 14},
        {"a\rb\rc\rd", "myokcancelignore", 145, 84, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf8(c.text).replace('\r', '|').toStdString() + " " + c.buttonSet);
        const Layout l = lay(QString::fromUtf8(c.text), QString::fromLatin1(c.buttonSet));
        EXPECT_EQ(l.box.height, c.height);
        EXPECT_EQ(l.box.top, (768 - c.height) / 2);
        EXPECT_EQ(l.labels[0].rect.top, c.label1Top);
        // Every slot, shown or hidden, shares the row's top.
        for (const ButtonPlace& b : l.buttons)
            EXPECT_EQ(b.rect.top, c.buttonTop);
    }
}

TEST(MessageBoxLayout, ButtonRowWidthIsFixedByTheNumberOfButtons) {
    // Row width depends only on the button count; in the three-button row, neighbours stand 124 −
    // (30 + 80) = 14 apart.
    EXPECT_EQ(lay({}, QStringLiteral("myno")).buttonsWidth, 140);
    EXPECT_EQ(lay({}, QStringLiteral("myyesignore")).buttonsWidth, 232);
    EXPECT_EQ(lay({}, QStringLiteral("myyesnoignore")).buttonsWidth, 328);
    EXPECT_EQ(lay({}, QStringLiteral("myyesnoignore")).buttonGap, 14);
}

TEST(MessageBoxLayout, EmptyTextLeavesOneEmptyLineAndTheButtonRowWidth) {
    const Layout l = lay({}, QStringLiteral("myyesno"));
    EXPECT_EQ(l.longestLine, 0);
    EXPECT_EQ(l.textWidth, 0);
    EXPECT_EQ(l.box.width, 232);
    // With zero text width, every slot, enabled or not, starts at 232 / 2 + 14 = 130.
    EXPECT_EQ(l.textLeft, 232 / 2 + 14);
    for (const LabelPlace& label : l.labels)
        EXPECT_EQ(label.rect.left, 130);
    EXPECT_TRUE(l.labels[0].enabled);
    // Empty text still counts as one line, so only the first slot is enabled.
    EXPECT_FALSE(l.labels[1].enabled);
    EXPECT_EQ(l.picture, Picture::Information);
    EXPECT_EQ(lay({}, QStringLiteral("myok"), {}, QStringLiteral("question")).picture, Picture::Question);
}

TEST(MessageBoxLayout, PictureFollowsSingleByteMarksUnlessAnIconKeywordChoosesIt) {
    struct Case {
        const char* text;
        const char* icon;
        Picture picture;
    };
    // Only ASCII '?' and '!' count, and both together give Stop. A recognised icon keyword in any
    // ASCII case overrides the marks; an unrecognised one, such as 'stop ' with its trailing
    // space, leaves the marks to decide.
    const Case cases[] = {
        {"没有标记", "", Picture::Information},
        {"全角问号？全角叹号！", "", Picture::Information},
        {"确定吗?", "", Picture::Question},
        {"密码错误,请重新输入!", "", Picture::Exclamation},
        {"真的?不!", "", Picture::Stop},
        {"真的?不!", "info", Picture::Information},
        {"真的?不!", "INFO", Picture::Information},
        {"没有标记", "STOP", Picture::Stop},
        {"没有标记", "J", Picture::Exclamation},
        {"没有标记", "Question", Picture::Question},
        {"确定吗?", "warning", Picture::Question},
        {"确定吗?", "stop ", Picture::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.icon);
        EXPECT_EQ(
            lay(QString::fromUtf8(c.text), QStringLiteral("myok"), {}, QString::fromUtf8(c.icon)).picture,
            c.picture);
    }
}

TEST(MessageBoxLayout, TextEndingWithCarriageReturnHasAnEmptyButEnabledLastLine) {
    const Layout l = lay(QStringLiteral("第一行\r"), QStringLiteral("myok"));
    // The trailing return opens an empty second line, giving the two-line height 107; three
    // two-byte characters plus the return make 7 bytes.
    EXPECT_EQ(l.carriageReturns, 1);
    EXPECT_EQ(l.labels[0].line, QStringLiteral("第一行\r"));
    EXPECT_TRUE(l.labels[1].enabled);
    EXPECT_TRUE(l.labels[1].line.isEmpty());
    EXPECT_FALSE(l.labels[2].enabled);
    EXPECT_EQ(l.longestLine, 7);
    EXPECT_EQ(l.box.height, 107);
    EXPECT_EQ(l.labels[0].rect.top, 11);
    EXPECT_EQ(l.labels[1].rect.top, 28);
    // A disabled slot still gets a top, 100 here as in the taller-font test.
    EXPECT_EQ(l.labels[2].rect.top, 100);
    EXPECT_EQ(l.buttons[0].rect.top, 48);
}

TEST(MessageBoxLayout, LineFeedAfterCarriageReturnStartsTheNextLineAndCountsInItsLength) {
    // The line feed after a return begins the next line and counts toward its length, so the
    // middle line is the five-byte longest, 5 × 12 / 2 = 30 wide.
    const Layout l = lay(QStringLiteral("ab\r\ncde\r\nf"), QStringLiteral("myok"));
    EXPECT_EQ(l.labels[0].line, QStringLiteral("ab\r"));
    EXPECT_EQ(l.labels[1].line, QStringLiteral("\ncde\r"));
    EXPECT_EQ(l.labels[2].line, QStringLiteral("\nf"));
    EXPECT_EQ(l.longestLine, 5);
    EXPECT_EQ(l.textWidth, 30);
    EXPECT_EQ(shownText(l.labels[1].line), QStringLiteral("cde"));
    EXPECT_EQ(shownText(l.labels[2].line), QStringLiteral("f"));
}

TEST(MessageBoxLayout, ThreeCarriageReturnsUseAllFourLabels) {
    const Layout l = lay(QStringLiteral("一\r二\r三\r四"), QStringLiteral("myokcancel"));
    EXPECT_EQ(l.box.height, 145);
    // Four lines start at 14 and step by the 12-pixel height plus 5: 14, 31, 48, 65.
    int top = 14;
    for (const LabelPlace& label : l.labels) {
        EXPECT_TRUE(label.enabled);
        EXPECT_EQ(label.rect.top, top);
        top += 12 + 5;
    }
    EXPECT_EQ(l.labels[3].line, QStringLiteral("四"));
    EXPECT_EQ(l.buttons[0].rect.top, 84);
    EXPECT_EQ(l.buttons[1].rect.top, 84);
}

TEST(MessageBoxLayout, LabelsStepDownByTheFontHeightPlusFive) {
    // Font 13 wide and 15 high: lines step by 15 + 5 = 20, and 'a' with its return is two bytes, 2
    // × 13 / 2 = 13 wide.
    const Layout l = layOut(QStringLiteral("a\rb\rc"), QStringLiteral("myok"), {}, {}, {13, 15}, kScreen);
    EXPECT_EQ(l.labels[0].rect.top, 14);
    EXPECT_EQ(l.labels[1].rect.top, 34);
    EXPECT_EQ(l.labels[2].rect.top, 54);
    EXPECT_EQ(l.labels[3].rect.top, 100);
    // A font taller than the designed label keeps its glyphs whole.
    EXPECT_EQ(l.labels[0].rect.height, 15);
    EXPECT_EQ(l.textWidth, 2 * 13 / 2);
    // Its third line would end at 69, under the button row at 72: the row moves down to clear it.
    EXPECT_EQ(l.buttonRowDrop, 54 + 15 + 7 - 72);
    EXPECT_EQ(l.buttons[0].rect.top, 76);
    // The drop of 4 moves the buttons from 72 to 76 and adds 4 to the three-line height 135.
    EXPECT_EQ(l.box.height, 135 + 4);
    EXPECT_EQ(l.box.top, (768 - 139) / 2);
}

TEST(MessageBoxLayout, DesignedFontNeverMovesTheButtonRow) {
    // The cases cover every line count, an unknown set, and five lines folded into four labels.
    for (const char* text : {"", "a", "a\rb", "a\rb\rc", "a\rb\rc\rd", "a\rb\rc\rd\re"})
        for (const char* set : {"myok", "myyesno", "myyesnoignore", "nonsense"})
            EXPECT_EQ(lay(QString::fromLatin1(text), QString::fromLatin1(set)).buttonRowDrop, 0)
                << text << set;
    // One taller line still ends above the button row, so the one-button height stays 107.
    const Layout tall = layOut(QStringLiteral("a"), QStringLiteral("myok"), {}, {}, {13, 15}, kScreen);
    EXPECT_EQ(tall.buttonRowDrop, 0);
    EXPECT_EQ(tall.box.height, 107);
}

TEST(MessageBoxLayout, MoreThanThreeCarriageReturnsKeepTheRestInTheFourthLabel) {
    // From the fourth line on, everything lands in the last label, returns and line feed included;
    // its six characters set the longest line, and the height stays at 145.
    const Layout l = lay(QStringLiteral("1\r2\r3\r4\r5\r\n6"), QStringLiteral("myok"));
    EXPECT_EQ(l.carriageReturns, 5);
    EXPECT_EQ(l.labels[3].line, QStringLiteral("4\r5\r\n6"));
    // Inside a line, a return, or a return with its line feed, shows as one space.
    EXPECT_EQ(shownText(l.labels[3].line), QStringLiteral("4 5 6"));
    EXPECT_EQ(l.longestLine, 6);
    EXPECT_EQ(l.box.height, 145);
    EXPECT_EQ(l.labels[0].rect.top, 14);
    EXPECT_EQ(l.buttons[0].rect.top, 84);
}

TEST(MessageBoxLayout, ShownTextDropsLineBreaksButKeepsEverythingElse) {
    EXPECT_EQ(shownText(QStringLiteral("abc\r")), QStringLiteral("abc"));
    EXPECT_EQ(shownText(QStringLiteral("\nabc")), QStringLiteral("abc"));
    EXPECT_EQ(shownText(QStringLiteral("\n")), QString());
    // Only a leading line feed and a trailing return vanish; an inner line feed becomes a space.
    EXPECT_EQ(shownText(QStringLiteral("a\nb")), QStringLiteral("a b"));
    EXPECT_EQ(shownText(QStringLiteral(" 请?! ")), QStringLiteral(" 请?! "));
}

TEST(MessageBoxLayout, OnlyButtonIsCentredWhicheverItIs) {
    const struct {
        const char* set;
        int button;
        const char* caption;
    } cases[] = {{"myyes", 0, "是"},
                 {"myok", 0, "确定"},
                 {"mycancel", 1, "取消"},
                 {"myno", 1, "否"},
                 {"myignore", 2, "忽略"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Layout l = lay(QStringLiteral("请先选择软件名称！"), QString::fromLatin1(c.set));
        ASSERT_TRUE(l.knownButtonSet);
        EXPECT_EQ(l.buttonCount, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l.buttons[i].visible, i == c.button);
        // OK and Yes use slot 0, Cancel and No slot 1, Ignore slot 2, and whichever is shown sits
        // at (193 − 80) / 2 = 56.
        EXPECT_EQ(l.buttons[c.button].rect, (Rect{(193 - 80) / 2, 47, 80, 25}));
        EXPECT_EQ(l.buttons[c.button].caption, QString::fromUtf8(c.caption));
    }
}

TEST(MessageBoxLayout, PairsAndTriplesSitAroundTheMiddle) {
    const struct {
        const char* set;
        std::array<bool, 3> shown;
        std::array<const char*, 3> captions;
        std::array<int, 3> left;
    } cases[] = {
        {"myyesno", {true, true, false}, {"是", "否", ""}, {24, 128, 0}},
        {"myokcancel", {true, true, false}, {"确定", "取消", ""}, {24, 128, 0}},
        {"myokignore", {true, false, true}, {"确定", "", "忽略"}, {24, 0, 128}},
        {"myyesignore", {true, false, true}, {"是", "", "忽略"}, {24, 0, 128}},
        {"mycancelignore", {false, true, true}, {"", "取消", "忽略"}, {0, 24, 128}},
        {"myokcancelignore", {true, true, true}, {"确定", "取消", "忽略"}, {30, 124, 218}},
        {"myyesnoignore", {true, true, true}, {"是", "否", "忽略"}, {30, 124, 218}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Layout l = lay(QStringLiteral("短"), QString::fromLatin1(c.set));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l.buttons[i].visible, c.shown[i]) << i;
            if (c.shown[i]) {
                EXPECT_EQ(l.buttons[i].rect.left, c.left[i]) << i;
                EXPECT_EQ(l.buttons[i].caption, QString::fromUtf8(c.captions[i])) << i;
            }
        }
    }
}

TEST(MessageBoxLayout, UnknownButtonSetCountsThreeButtonsAndShowsNone) {
    // A keyword must match whole, so a missing prefix, an extra letter or a trailing space all
    // fail; the layout then sizes for three buttons yet shows none.
    for (const char* set : {"ok", "yes", "", "myokk", "myok "}) {
        SCOPED_TRACE(set);
        const Layout l = lay(QStringLiteral("x"), QString::fromLatin1(set));
        EXPECT_FALSE(l.knownButtonSet);
        EXPECT_EQ(l.buttonCount, 3);
        EXPECT_EQ(l.buttonsWidth, 328);
        EXPECT_EQ(l.box.height, 112);
        EXPECT_EQ(visibleButtons(l), (std::vector<bool>{false, false, false}));
    }
}

TEST(MessageBoxLayout, ButtonSetKeywordIgnoresOnlyAsciiCase) {
    ASSERT_TRUE(findButtonSet(QStringLiteral("MyOkCancel")));
    EXPECT_STREQ(findButtonSet(QStringLiteral("MyOkCancel"))->keyword, "myokcancel");
    EXPECT_TRUE(findButtonSet(QStringLiteral("MYYESNOIGNORE")));
    // Full-width letters are not ASCII letters.
    EXPECT_FALSE(findButtonSet(QStringLiteral("ｍｙｏｋ")));
    // Only A–Z fold; accented Latin and CJK characters pass unchanged.
    EXPECT_EQ(asciiLower(QStringLiteral("ÀBC请Z")), QStringLiteral("Àbc请z"));
}

TEST(MessageBoxLayout, FocusKeywordTestedLastWinsWhereverItStands) {
    const struct {
        const char* options;
        int initial;
        bool centred;
    } cases[] = {
        {"", 0, false},
        {"initiatok", 1, false},
        {"CENTER,initiatCancel", 2, true},
        {"initiatignoreinitiatok", 3, false},
        {"initiatcancel initiatok", 2, false},
        {"xxINITIATOKyy", 1, false},
        {"centre", 0, false},
        {"initiat ok", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(initialButtonOf(QString::fromLatin1(c.options)), c.initial);
        EXPECT_EQ(centredBy(QString::fromLatin1(c.options)), c.centred);
        EXPECT_EQ(
            lay(QStringLiteral("a"), QStringLiteral("myok"), QString::fromLatin1(c.options)).initialButton,
            c.initial);
    }
}

TEST(MessageBoxLayout, FocusFallsToTheNextVisibleButtonInTheRuleOrder) {
    const struct {
        int initial;
        std::array<bool, 3> visible;
        int focused;
    } cases[] = {
        {0, {true, true, true}, 0},   {0, {false, true, true}, 1}, {0, {false, false, true}, 2},
        {1, {false, true, false}, 1}, {2, {true, true, true}, 1},  {2, {true, false, true}, 0},
        {2, {false, false, true}, 2}, {3, {true, true, false}, 0}, {3, {false, true, true}, 2},
        {3, {false, true, false}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(focusButton(c.initial, c.visible), c.focused) << c.initial;
}

TEST(MessageBoxLayout, EscapePressesTheFirstVisibleCancelButton) {
    // Only slots 1 and 2 answer Escape, slot 1 first; with just slot 0 shown there is none.
    EXPECT_EQ(escapeButton({true, true, true}), 1);
    EXPECT_EQ(escapeButton({true, false, true}), 2);
    EXPECT_EQ(escapeButton({false, false, true}), 2);
    EXPECT_EQ(escapeButton({true, false, false}), std::nullopt);
}

TEST(MessageBoxLayout, WidthCountsBytesOfTheCodePageAndTwoForCharactersOutsideIt) {
    // CJK characters count two bytes and ASCII one; a Hangul syllable, a surrogate pair and a lone
    // surrogate each count 2.
    EXPECT_EQ(byteLength(QStringLiteral("请先ab")), 6);
    EXPECT_EQ(byteLength(QStringLiteral("한a")), 3);
    EXPECT_EQ(byteLength(QStringLiteral("😀")), 2);
    EXPECT_EQ(byteLength(QString(QChar(0xD800)) + "a"), 3);
    // 6 × 12 / 2 = 36.
    EXPECT_EQ(lay(QStringLiteral("한국어")).textWidth, 36);
}

TEST(MessageBoxLayout, TextWiderThanTheScreenIsNeitherWrappedNorCut) {
    const QString line(200, QChar(u'字'));
    const Layout l = lay(line);
    // 400 bytes give 400 × 12 / 2 + 85 = 2485, so the box's left goes negative and the line stays
    // whole.
    EXPECT_EQ(l.box.width, 400 * 12 / 2 + 85);
    EXPECT_EQ(l.box.left, (1024 - l.box.width) / 2);
    EXPECT_LT(l.box.left, 0);
    EXPECT_EQ(l.labels[0].line, line);
}
