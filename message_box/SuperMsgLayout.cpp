/*
 * Computes where a message box places its text lines, picture and up to three buttons, from the
 * message text, a button-set keyword, option keywords and an icon keyword, each matched without
 * regard to ASCII case. layOut is the single pass that uses the helpers. It splits the text at its
 * first three carriage returns and picks the picture from the marks in the text, unless the icon
 * keyword names one. It then sizes the box from the longest line, measured in code page 936 bytes,
 * and from the button row, and places the labels and buttons. focusButton, escapeButton and
 * resultKeyOf map button slots 0, 1 and 2 of the table to behaviour.
 */
#include "message_box/SuperMsgLayout.h"

#include "platform/GbkText.h"

#include <algorithm>
#include <cmath>

namespace supermsg {
namespace {

// In the order in which the box compares them.
constexpr std::array<ButtonSet, 12> kButtonSets = {{
    {"myyes", 1, {true, false, false}, {"是", nullptr, nullptr}},
    {"myok", 1, {true, false, false}, {"确定", nullptr, nullptr}},
    {"mycancel", 1, {false, true, false}, {nullptr, "取消", nullptr}},
    {"myno", 1, {false, true, false}, {nullptr, "否", nullptr}},
    {"myignore", 1, {false, false, true}, {nullptr, nullptr, "忽略"}},
    {"myokcancel", 2, {true, true, false}, {"确定", "取消", nullptr}},
    {"myyesno", 2, {true, true, false}, {"是", "否", nullptr}},
    {"myokignore", 2, {true, false, true}, {"确定", nullptr, "忽略"}},
    {"myyesignore", 2, {true, false, true}, {"是", nullptr, "忽略"}},
    {"mycancelignore", 2, {false, true, true}, {nullptr, "取消", "忽略"}},
    {"myokcancelignore", 3, {true, true, true}, {"确定", "取消", "忽略"}},
    {"myyesnoignore", 3, {true, true, true}, {"是", "否", "忽略"}},
}};

// Least gap between the last line and the button row with the designed font (four lines).
constexpr int kLineClearance = 7;

// Nearest integer, an exact half going to the even neighbour, whatever the rounding mode in force.
int roundEven(double x) {
    // Floor and fraction are taken by hand. For 2.5 the even floor 2 is kept, for 3.5 the odd
    // floor 3 moves up to 4, and for -2.5 the odd floor -3 moves up to -2.
    const double lower = std::floor(x);
    const double fraction = x - lower;
    double r = lower;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0))
        r = lower + 1.0;
    return static_cast<int>(r);
}

} // namespace

Rect pictureRect(Picture picture) {
    if (picture == Picture::Stop)
        return {14, 12, 31, 35};
    return {14, 14, 32, 33};
}

// Only A to Z are lowered and every other character is kept as it is, so keyword matching never
// depends on the locale.
QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

std::optional<ButtonSet> findButtonSet(const QString& keyword) {
    const QString lower = asciiLower(keyword);
    for (const ButtonSet& set : kButtonSets)
        if (lower == QLatin1String(set.keyword))
            return set;
    return std::nullopt;
}

QString resultKeyOf(int button) {
    switch (button) {
    case 0:
        return QStringLiteral("myok");
    case 1:
        return QStringLiteral("mycancel");
    case 2:
        return QStringLiteral("myignore");
    default:
        return QString();
    }
}

// Each later match overrides an earlier one, so options holding both "initiatcancel" and
// "initiatignore" give 3. Matching is by substring, and no match gives 0.
int initialButtonOf(const QString& optionKeys) {
    const QString lower = asciiLower(optionKeys);
    int initial = 0;
    if (lower.contains(QLatin1String("initiatok")))
        initial = 1;
    if (lower.contains(QLatin1String("initiatcancel")))
        initial = 2;
    if (lower.contains(QLatin1String("initiatignore")))
        initial = 3;
    return initial;
}

bool centredBy(const QString& optionKeys) {
    return asciiLower(optionKeys).contains(QLatin1String("center"));
}

std::optional<Picture> pictureOfIconKey(const QString& iconKey) {
    const QString lower = asciiLower(iconKey);
    if (lower == QLatin1String("stop"))
        return Picture::Stop;
    if (lower == QLatin1String("info"))
        return Picture::Information;
    if (lower == QLatin1String("question"))
        return Picture::Question;
    if (lower == QLatin1String("j"))
        return Picture::Exclamation;
    return std::nullopt;
}

// The initial value counts slots from 1 and selects a preference order. The first visible slot
// among the order's first two wins, and the third is returned unchecked. Example: initial 3 with
// only slots 0 and 1 visible gives the order 2, 0, 1, so the result is 0. Initial values 0 and 1
// both keep the order 0, 1, 2.
int focusButton(int initialButton, const std::array<bool, 3>& visible) {
    std::array<int, 3> order = {0, 1, 2};
    if (initialButton == 2)
        order = {1, 0, 2};
    else if (initialButton == 3)
        order = {2, 0, 1};
    for (int i = 0; i < 2; ++i)
        if (visible[order[i]])
            return order[i];
    return order[2];
}

std::optional<int> escapeButton(const std::array<bool, 3>& visible) {
    if (visible[1])
        return 1;
    if (visible[2])
        return 2;
    return std::nullopt;
}

// When the whole text encodes, its byte count is used as it is. Otherwise each character is
// measured alone, keeping a surrogate pair together, and any unencodable one counts as 2. So "ab"
// plus one unencodable character gives 1 + 1 + 2 = 4.
int byteLength(const QString& text) {
    if (auto n = gbk::byteLength(text))
        return static_cast<int>(*n);
    int total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            width = 2;
        const auto n = gbk::byteLength(text.mid(i, width));
        total += n ? static_cast<int>(*n) : 2;
        i += width - 1;
    }
    return total;
}

// A label line keeps the carriage return that ended it, and the next line begins with the LF of a
// CR LF pair, so these two are dropped first. Pairs are replaced before single CR and LF, so each
// pair becomes one space rather than two.
QString shownText(const QString& line) {
    QString text = line;
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

Layout layOut(const QString& text, const QString& buttonSet, const QString& optionKeys,
              const QString& iconKey, TextMetrics metrics, ScreenSize screen) {
    Layout out;
    out.FInitialButton = initialButtonOf(optionKeys);

    // The marks and carriage returns are single bytes below 0x40, which never occur inside a
    // double-byte character of code page 936, so looking at the characters is looking at the bytes.
    bool question = false;
    bool exclamation = false;
    std::array<qsizetype, 3> cr = {};
    int k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (k < 3)
                cr[k] = i;
            ++k;
        } else if (c == QLatin1Char('?')) {
            question = true;
        } else if (c == QLatin1Char('!')) {
            exclamation = true;
        }
    }
    out.carriageReturns = k;

    if (question && exclamation)
        out.picture = Picture::Stop;
    else if (question)
        out.picture = Picture::Question;
    else if (exclamation)
        out.picture = Picture::Exclamation;
    else
        out.picture = Picture::Information;
    if (auto chosen = pictureOfIconKey(iconKey))
        out.picture = *chosen;

    const bool centred = centredBy(optionKeys);
    // There are at most four lines. With more than three carriage returns, the fourth label takes
    // everything after the third, including any further carriage returns.
    const int lines = std::min(k, 3) + 1;
    qsizetype start = 0;
    for (int i = 0; i < lines; ++i) {
        const qsizetype end = i < lines - 1 ? cr[i] + 1 : text.size();
        out.labels[i].line = text.mid(start, end - start);
        out.labels[i].enabled = true;
        start = end;
    }
    for (const LabelPlace& label : out.labels)
        out.longestLine = std::max(out.longestLine, byteLength(label.line));
    // Each byte gets half the widest glyph, so a double-byte character takes one full width. For
    // example, 20 bytes at tmMaxCharWidth 12 gives 20 * 12 / 2 = 120 pixels.
    out.FTextWidth = out.longestLine * metrics.tmMaxCharWidth / 2;

    const std::optional<ButtonSet> set = findButtonSet(buttonSet);
    out.knownButtonSet = set.has_value();
    // An unrecognised keyword is sized as three buttons, but below no button visibility or caption
    // is set for it.
    out.buttonCount = set ? set->count : 3;
    const int bw = kButtonWidth;
    const int bh = kButtonHeight;
    int H = 0;
    // The row width adds 60 pixels of margin and the gaps between buttons. Example: if bh were 24,
    // one button gives H = roundEven(102.7464) = 103.
    if (out.buttonCount == 1) {
        out.FButtonsWidth = bw + 60;
        H = roundEven(bh * 4.2811);
    } else if (out.buttonCount == 2) {
        out.FButtonGap = 12;
        out.FButtonsWidth = 2 * bw + 12 + 60;
        H = roundEven(bh * 4.4811);
    } else {
        out.FButtonGap = 14;
        out.FButtonsWidth = 3 * bw + 2 * 14 + 60;
        H = roundEven(bh * 4.4811);
    }

    double f = 0;
    // Two or more carriage returns make the box taller and place the button top at a larger
    // fraction of it. Continuing the example with no carriage return and one button gives
    // buttonTop = roundEven(45.526) = 46.
    switch (std::min(k, 3)) {
    case 0:
        f = out.buttonCount == 1 ? 0.442 : 0.452;
        break;
    case 1:
        f = 0.452;
        break;
    case 2:
        f = 0.532;
        H = roundEven(bh * 5.3811);
        break;
    default:
        f = 0.582;
        H = roundEven(bh * 5.7811);
        break;
    }
    const int buttonTop = roundEven(H * f);

    out.FLabelWidth = out.FTextWidth;
    out.FNeededWidth = out.FTextWidth + 85;
    const int W = std::max(out.FNeededWidth, out.FButtonsWidth);
    out.FTextLeft = (W - out.FLabelWidth) / 2 + 14;
    out.box = {(screen.width - W) / 2, (screen.height - H) / 2, W, H};

    // The designed label height, or the font's own where it is taller, so that no glyph is cut.
    const int labelHeight = std::max(kLabelHeight, metrics.tmHeight);
    // A single line starts at 19 percent of H, and more lines start at 10 percent. Enabled labels
    // are stacked tmHeight + 5 apart, while any other label keeps the top of 100 given here.
    int top = k == 0 ? roundEven(H * 0.19) : roundEven(H * 0.1);
    for (int i = 0; i < 4; ++i) {
        LabelPlace& label = out.labels[i];
        label.centred = centred;
        label.rect = {out.FTextLeft, 100, out.FTextWidth, labelHeight};
        if (label.enabled) {
            label.rect.top = top;
            top += metrics.tmHeight + 5;
        }
    }

    // With the designed 12-pixel font the last line ends at least kLineClearance above the button
    // row. A taller substitute font spreads the lines further; the button row and the bottom of the
    // box then move down by what it takes to keep that clearance, so no line hides under a button.
    const LabelPlace& last = out.labels[lines - 1];
    // Example: a last line at top 60 with labelHeight 16 needs the row at 60 + 16 + 7 = 83 or
    // lower. With buttonTop 80 this gives a drop of 3, and the box grows by the same 3.
    out.buttonRowDrop = std::max(0, last.rect.top + labelHeight + kLineClearance - buttonTop);
    out.box.height += out.buttonRowDrop;
    out.box.top = (screen.height - out.box.height) / 2;
    for (int i = 0; i < 3; ++i)
        out.buttons[i].rect = {0, buttonTop + out.buttonRowDrop, bw, bh};
    if (set) {
        const int g = out.FButtonGap;
        std::array<int, 3> left = {};
        if (set->count == 1) {
            left.fill((W - bw) / 2);
        } else if (set->count == 2) {
            // Two buttons take the leftmost shown slot as first and the rightmost as second. They
            // sit symmetric around W / 2, 2 * g apart: W 300, g 12 and bw 75 give lefts 63 and
            // 162.
            const int first = set->shown[0] ? 0 : 1;
            const int second = set->shown[2] ? 2 : 1;
            left[first] = W / 2 - g - bw;
            left[second] = W / 2 + g;
        } else {
            left[1] = (W - bw) / 2;
            left[0] = left[1] - g - bw;
            left[2] = left[1] + bw + g;
        }
        for (int i = 0; i < 3; ++i) {
            ButtonPlace& button = out.buttons[i];
            button.visible = set->shown[i];
            if (button.visible) {
                button.rect.left = left[i];
                button.caption = QString::fromUtf8(set->captions[i]);
            }
        }
    }
    return out;
}

} // namespace supermsg
