#include "gui/messagebox/MessageBoxLayout.h"

#include "core/text/GbkText.h"

#include <algorithm>
#include <cmath>

namespace messagebox {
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

namespace {

// The marks in a text that choose its picture, and where its first three carriage returns are.
struct Marks {
    bool question = false;
    bool exclamation = false;
    std::array<qsizetype, 3> returns = {};
    int returnCount = 0;
};

Marks marksOf(const QString& text) {
    // The marks and carriage returns are single bytes below 0x40, which never occur inside a
    // double-byte character of code page 936, so looking at the characters is looking at the bytes.
    Marks marks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (marks.returnCount < 3)
                marks.returns[marks.returnCount] = i;
            ++marks.returnCount;
        } else if (c == QLatin1Char('?')) {
            marks.question = true;
        } else if (c == QLatin1Char('!')) {
            marks.exclamation = true;
        }
    }
    return marks;
}

// An icon keyword chooses the picture; without one the marks in the text do.
Picture pictureFor(const Marks& marks, const QString& iconKey) {
    if (auto chosen = pictureOfIconKey(iconKey))
        return *chosen;
    if (marks.question && marks.exclamation)
        return Picture::Stop;
    if (marks.question)
        return Picture::Question;
    if (marks.exclamation)
        return Picture::Exclamation;
    return Picture::Information;
}

// Up to four lines, each ending after its carriage return; the last one takes the rest of the text.
void splitLines(const QString& text, const Marks& marks, Layout& out) {
    const int lines = std::min(marks.returnCount, 3) + 1;
    qsizetype start = 0;
    for (int i = 0; i < lines; ++i) {
        const qsizetype end = i < lines - 1 ? marks.returns[i] + 1 : text.size();
        out.labels[i].line = text.mid(start, end - start);
        out.labels[i].enabled = true;
        start = end;
    }
    for (const LabelPlace& label : out.labels)
        out.longestLine = std::max(out.longestLine, byteLength(label.line));
}

// The width the buttons need with the gap between them, and the box's height for that many buttons
// and lines; the share of that height above the button row.
struct Height {
    int box = 0;
    double buttonRowShare = 0;
};

Height heightFor(int buttonCount, int returnCount, Layout& out) {
    Height h;
    if (buttonCount == 1) {
        out.buttonsWidth = kButtonWidth + 60;
        h.box = roundEven(kButtonHeight * 4.2811);
    } else if (buttonCount == 2) {
        out.buttonGap = 12;
        out.buttonsWidth = 2 * kButtonWidth + 12 + 60;
        h.box = roundEven(kButtonHeight * 4.4811);
    } else {
        out.buttonGap = 14;
        out.buttonsWidth = 3 * kButtonWidth + 2 * 14 + 60;
        h.box = roundEven(kButtonHeight * 4.4811);
    }
    switch (std::min(returnCount, 3)) {
    case 0:
        h.buttonRowShare = buttonCount == 1 ? 0.442 : 0.452;
        break;
    case 1:
        h.buttonRowShare = 0.452;
        break;
    case 2:
        h.buttonRowShare = 0.532;
        h.box = roundEven(kButtonHeight * 5.3811);
        break;
    default:
        h.buttonRowShare = 0.582;
        h.box = roundEven(kButtonHeight * 5.7811);
        break;
    }
    return h;
}

// The labels one under the other from a top that depends on whether the text has several lines.
void placeLabels(Layout& out, TextMetrics metrics, bool centred, int boxHeight) {
    // The designed label height, or the font's own where it is taller, so that no glyph is cut.
    const int labelHeight = std::max(kLabelHeight, metrics.height);
    int top = out.carriageReturns == 0 ? roundEven(boxHeight * 0.19) : roundEven(boxHeight * 0.1);
    for (LabelPlace& label : out.labels) {
        label.centred = centred;
        label.rect = {out.textLeft, 100, out.textWidth, labelHeight};
        if (label.enabled) {
            label.rect.top = top;
            top += metrics.height + 5;
        }
    }
}

// The visible buttons centred as a row in a box `width` wide, with their captions.
void placeButtons(Layout& out, const ButtonSet& set, int width) {
    const int gap = out.buttonGap;
    std::array<int, 3> left = {};
    if (set.count == 1) {
        left.fill((width - kButtonWidth) / 2);
    } else if (set.count == 2) {
        const int first = set.shown[0] ? 0 : 1;
        const int second = set.shown[2] ? 2 : 1;
        left[first] = width / 2 - gap - kButtonWidth;
        left[second] = width / 2 + gap;
    } else {
        left[1] = (width - kButtonWidth) / 2;
        left[0] = left[1] - gap - kButtonWidth;
        left[2] = left[1] + kButtonWidth + gap;
    }
    for (int i = 0; i < 3; ++i) {
        ButtonPlace& button = out.buttons[i];
        button.visible = set.shown[i];
        if (button.visible) {
            button.rect.left = left[i];
            button.caption = QString::fromUtf8(set.captions[i]);
        }
    }
}

} // namespace

Layout layOut(const QString& text, const QString& buttonSet, const QString& optionKeys,
              const QString& iconKey, TextMetrics metrics, ScreenSize screen) {
    Layout out;
    out.initialButton = initialButtonOf(optionKeys);
    const Marks marks = marksOf(text);
    out.carriageReturns = marks.returnCount;
    out.picture = pictureFor(marks, iconKey);
    splitLines(text, marks, out);
    out.textWidth = out.longestLine * metrics.maxCharWidth / 2;

    const std::optional<ButtonSet> set = findButtonSet(buttonSet);
    out.knownButtonSet = set.has_value();
    out.buttonCount = set ? set->count : 3;
    const Height height = heightFor(out.buttonCount, marks.returnCount, out);
    const int buttonTop = roundEven(height.box * height.buttonRowShare);

    out.labelWidth = out.textWidth;
    out.neededWidth = out.textWidth + 85;
    const int width = std::max(out.neededWidth, out.buttonsWidth);
    out.textLeft = (width - out.labelWidth) / 2 + 14;
    out.box = {(screen.width - width) / 2, (screen.height - height.box) / 2, width, height.box};
    placeLabels(out, metrics, centredBy(optionKeys), height.box);

    // With the designed 12-pixel font the last line ends at least kLineClearance above the button
    // row. A taller substitute font spreads the lines further; the button row and the bottom of the
    // box then move down by what it takes to keep that clearance, so no line hides under a button.
    const LabelPlace& last = out.labels[std::min(marks.returnCount, 3)];
    out.buttonRowDrop = std::max(0, last.rect.top + last.rect.height + kLineClearance - buttonTop);
    out.box.height += out.buttonRowDrop;
    out.box.top = (screen.height - out.box.height) / 2;
    for (ButtonPlace& button : out.buttons)
        button.rect = {0, buttonTop + out.buttonRowDrop, kButtonWidth, kButtonHeight};
    if (set)
        placeButtons(out, *set, width);
    return out;
}

} // namespace messagebox
