#pragma once

#include <QString>

#include <array>
#include <optional>

// The arithmetic of the message box: keywords, picture, lines, sizes and positions. Plain Qt Core,
// so every rule can be checked without a window; MessageBox only applies the result.
namespace messagebox {

// Designed size of the three buttons.
inline constexpr int kButtonWidth = 80;
inline constexpr int kButtonHeight = 25;
// Designed height of the four line labels.
inline constexpr int kLabelHeight = 12;

// The four pictures, in the order in which the box holds them.
enum class Picture { Information, Stop, Question, Exclamation };

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Designed place of a picture in the client area; pictures are never moved or resized.
Rect pictureRect(Picture picture);

// Lower-cases the ASCII letters only, as every keyword comparison of the box does.
QString asciiLower(const QString& text);

// One of the twelve button sets: which of the ok, cancel and ignore buttons it shows and their captions.
struct ButtonSet {
    const char* keyword;
    int count;
    std::array<bool, 3> shown;
    std::array<const char*, 3> captions; // UTF-8; nullptr for a hidden button
};

// The set named by `keyword` (ASCII case ignored, compared whole), or nothing.
std::optional<ButtonSet> findButtonSet(const QString& keyword);

// Result key of the ok, cancel and ignore buttons (index 0 to 2).
QString resultKeyOf(int button);

// The button `optionKeys` asks to start with: 0 none, 1 to 3 for the ok, cancel and ignore buttons; of
// several focus keywords the one tested last (initiatignore) wins.
int initialButtonOf(const QString& optionKeys);
bool centredBy(const QString& optionKeys);
// The picture an icon keyword asks for, or nothing when it is none of the four.
std::optional<Picture> pictureOfIconKey(const QString& iconKey);

// Index (0 to 2) of the button that gets the focus when the box is shown.
int focusButton(int initialButton, const std::array<bool, 3>& visible);
// Index of the button that Esc presses, or nothing when neither cancel button is visible.
std::optional<int> escapeButton(const std::array<bool, 3>& visible);

// Byte length of `text` in code page 936. A character that has no place there counts two bytes,
// as wide as a full-width character, which is how such characters are drawn.
int byteLength(const QString& text);

// What a label shows of its line: the carriage return at its end and the line feed at its start are
// line breaks, not characters; any break left inside (only after a fourth line) shows as one space.
QString shownText(const QString& line);

// The platform's text metrics of the message font that the layout reads.
struct TextMetrics {
    int maxCharWidth = 0;
    int height = 0;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct LabelPlace {
    QString line; // the raw line, carriage return and line feed included
    bool enabled = false;
    bool centred = false; // false: the label sizes itself to its text and aligns it left
    Rect rect;            // client coordinates; width is textWidth
};

struct ButtonPlace {
    bool visible = false;
    QString caption;
    Rect rect; // client coordinates
};

struct Layout {
    // The widths the layout works out on its way, and the button that starts with the focus (as
    // initialButtonOf).
    int buttonsWidth = 0;
    int textWidth = 0;
    int textLeft = 0;
    int buttonGap = 0;
    int labelWidth = 0;
    int neededWidth = 0;
    int initialButton = 0;

    bool knownButtonSet = false; // false: nothing is shown and the key stays empty
    int buttonCount = 3;
    int carriageReturns = 0;
    int longestLine = 0; // in bytes
    // How far a font taller than the designed one pushed the button row and the box's bottom down;
    // 0 with the designed font.
    int buttonRowDrop = 0;

    // The box, outer size (frame and caption included) and position on the screen.
    Rect box;
    Picture picture = Picture::Information;
    std::array<LabelPlace, 4> labels;
    std::array<ButtonPlace, 3> buttons;
};

// Lays the box out for one message. A text with more than three carriage returns keeps everything
// after the third on the fourth line and is laid out like one with exactly three. A message font taller than
// the designed 12 pixels moves the button row down as far as its lines need (buttonRowDrop).
Layout layOut(const QString& text, const QString& buttonSet, const QString& optionKeys,
              const QString& iconKey, TextMetrics metrics, ScreenSize screen);

} // namespace messagebox
