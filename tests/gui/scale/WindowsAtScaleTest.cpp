// The windows as a user sees them on a screen of the device pixel ratio the run was started with
// (QT_SCALE_FACTOR): measured on what the windows paint, in device pixels.
#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/grid/AccountGrid.h"
#include "gui/windows/AccountSetWindow.h"
#include "gui/windows/ChangePasswordDialog.h"
#include "gui/windows/PasswordGate.h"
#include "tests/support/QStringPrinting.h"
#include "tests/support/TempAppDir.h"

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

qreal Ratio() {
    return qApp->devicePixelRatio();
}

// The window's pixels as painted, in device pixels.
QImage Painted(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A widget's place in its window's image.
QRect DeviceRect(const QWidget* widget) {
    const qreal ratio = widget->window()->devicePixelRatio();
    const QRectF logical(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
}

// What differs from the background colour within an area: the text's ink.
struct Ink {
    QRect bounds;
    double meanRun = 0; // the mean length of horizontal runs of ink: the width of upright strokes
};

Ink Measure(const QImage& image, const QRect& area, int threshold = 96) {
    const QRect inside = area.intersected(image.rect());
    const QColor background = image.pixelColor(inside.topLeft());
    const auto inked = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) >
               threshold;
    };
    Ink ink;
    int runs = 0, run = 0, total = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (inked(x, y)) {
                ink.bounds |= QRect(x, y, 1, 1);
                ++run;
            } else if (run) {
                ++runs;
                total += run;
                run = 0;
            }
        }
        if (run) {
            ++runs;
            total += run;
            run = 0;
        }
    }
    ink.meanRun = runs ? double(total) / runs : 0;
    return ink;
}

// How dark the ink within an area is, summed: the same text drawn whole gives the same sum wherever
// its edges fall between device pixels.
double Coverage(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    const int background = qGray(image.pixel(inside.topLeft()));
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            sum += std::max(0, background - qGray(image.pixel(x, y)));
    return sum;
}

class WindowsAtScale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        AppDir = Dir.path();
    }
    template <typename Window> std::unique_ptr<Window> Open() {
        auto W = std::make_unique<Window>();
        W->show();
        W->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(W.get()));
        return W;
    }
    TempAppDir Dir;
};

TEST_F(WindowsAtScale, BitmapSongAtRatioOneAndAnOutlineFaceAtAnyOther) {
    const QFontInfo Used(gui::toolFont());
    if (qFuzzyCompare(Ratio(), 1.0))
        EXPECT_EQ(Used.family(), "WenQuanYi Bitmap Song");
    else
        EXPECT_EQ(Used.family(), "WenQuanYi Zen Hei");
    EXPECT_EQ(Used.pixelSize(), 12) << "before scaling";
    EXPECT_FALSE(QFontInfo(gui::toolFont(1.0)).family().contains("Zen Hei"));
    EXPECT_EQ(QFontInfo(gui::toolFont(2.0)).family(), "WenQuanYi Zen Hei");
    auto Fm = Open<AccountSetWindow>();
    EXPECT_EQ(QFontInfo(Fm->findChild<QLabel*>("loginHeadingLabel")->font()).family(), Used.family());
}

// The height of the text's ink against the height of its control, in device pixels, is what it is at
// ratio 1: the text grows with its controls.
TEST_F(WindowsAtScale, TextFillsItsControlsAsAtRatioOne) {
    auto Gate = Open<PasswordGate>();
    AppDir = Dir.path(); // the gate set it to the test's own folder
    auto Change = Open<ChangePasswordDialog>();
    auto Fm = Open<AccountSetWindow>();
    struct Control {
        QWidget* Window;
        const char* Name;
        bool Button;
        int InkAtOne; // device pixels of ink and of the control's height at ratio 1
        int HeightAtOne;
    };
    const Control Controls[] = {
        {Gate.get(), "promptLabel", false, 11, 12},
        {Gate.get(), "okButton", true, 11, 25},
        {Gate.get(), "exitButton", true, 11, 25},
        {Change.get(), "oldPasswordLabel", false, 11, 12},
        {Change.get(), "repeatPasswordLabel", false, 11, 12},
        {Change.get(), "okButton", true, 11, 25},
        {Fm.get(), "userNameLabel", false, 11, 15},
        {Fm.get(), "passwordLabel", false, 11, 15},
        {Fm.get(), "loginHeadingLabel", false, 11, 15},
        {Fm.get(), "serverCaptionTopLabel", false, 11, 15},
        {Fm.get(), "serverCaptionBottomLabel", false, 11, 15},
        {Fm.get(), "loginButton", true, 11, 25},
        {Fm.get(), "exitButton", true, 11, 25},
    };
    for (const Control& C : Controls) {
        const std::string What = C.Window->objectName().toStdString() + " " + C.Name;
        auto* W = C.Window->findChild<QWidget*>(C.Name);
        ASSERT_NE(W, nullptr) << What;
        QRect Area = DeviceRect(W);
        if (C.Button) // the caption, right of the glyph, within the button's frame
            Area.adjust(Area.width() / 2 - int(6 * Ratio()), int(4 * Ratio()), -int(4 * Ratio()),
                        -int(4 * Ratio()));
        const Ink Text = Measure(Painted(C.Window), Area);
        const double Filled = double(Text.bounds.height()) / DeviceRect(W).height();
        EXPECT_NEAR(Filled, double(C.InkAtOne) / C.HeightAtOne, 0.09) << What << ": " << Text.bounds.height();
    }
    // The longest label is as wide as at ratio 1, in its own pixels: its text still fills it.
    auto* Label3 = Fm->findChild<QLabel*>("loginHeadingLabel");
    const Ink Line = Measure(Painted(Fm.get()), DeviceRect(Label3));
    EXPECT_GE(Line.bounds.width(), 0.9 * DeviceRect(Label3).width());
    EXPECT_LE(Line.bounds.width(), DeviceRect(Label3).width());
}

// A bold label's strokes are wider than the same text's in the regular face, and grow with the screen:
// not the regular strokes drawn twice side by side.
TEST_F(WindowsAtScale, BoldLabelsHaveWiderStrokes) {
    auto Fm = Open<AccountSetWindow>();
    auto* Bold = Fm->findChild<QLabel*>("familyLabel");
    ASSERT_TRUE(Bold->font().bold());
    QLabel Regular(Bold->text(), Bold->parentWidget());
    Regular.setFont(gui::toolFont());
    Regular.move(Bold->x(), Bold->y() + 100); // a clear part of the left column
    Regular.adjustSize();
    Regular.show();
    const QImage Image = Painted(Fm.get());
    const Ink Heavy = Measure(Image, DeviceRect(Bold));
    const Ink Plain = Measure(Image, DeviceRect(&Regular));
    EXPECT_GE(Plain.meanRun, 1.5 * Ratio()) << "the regular strokes grow with the screen";
    EXPECT_GE(Heavy.meanRun, Plain.meanRun + 0.5) << "bold strokes are wider";
    EXPECT_LE(Heavy.meanRun, Plain.meanRun + 2.5 * Ratio()) << "but not doubled";
    EXPECT_GE(Heavy.bounds.height(), Plain.bounds.height());
}

// The titles of the group boxes begin at the boxes' left edges, which at ratio 1.5 fall between device
// pixels; the title painted in place holds as much ink as the box painted on its own.
TEST_F(WindowsAtScale, GroupBoxTitlesLoseNoColumn) {
    auto Fm = Open<AccountSetWindow>();
    const QImage Image = Painted(Fm.get());
    for (const char* Name : {"hiddenSetsGroupBox", "currentSetsGroupBox"}) {
        auto* Box = Fm->findChild<QGroupBox*>(Name);
        const int Title = Box->fontMetrics().height();
        const QRect InPlace = DeviceRect(Box);
        const double Placed = Coverage(
            Image, QRect(InPlace.left() - 1, InPlace.top(), InPlace.width() / 2, int(Title * Ratio())));
        const QImage Alone = Box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double Own = Coverage(Alone, QRect(0, 0, InPlace.width() / 2, int(Title * Ratio())));
        ASSERT_GT(Own, 0) << Name;
        EXPECT_NEAR(Placed / Own, 1.0, 0.04) << Name;
    }
}

// Pixels of a control that change when it takes the focus.
int FocusPixels(QWidget* Control, QWidget* Elsewhere, const std::function<void()>& Focus) {
    Elsewhere->setFocus();
    const QRect Area = DeviceRect(Control);
    const QImage Before = Painted(Control->window()).copy(Area);
    Focus();
    const QImage After = Painted(Control->window()).copy(Area);
    int Changed = 0;
    for (int y = 0; y < Before.height(); ++y)
        for (int x = 0; x < Before.width(); ++x)
            Changed += Before.pixel(x, y) != After.pixel(x, y);
    return Changed;
}

// The focus shows as a dotted frame, every other pixel of it, however it came to the control.
TEST_F(WindowsAtScale, TheFocusIsInSight) {
    auto Gate = Open<PasswordGate>();
    AppDir = Dir.path();
    auto Change = Open<ChangePasswordDialog>();
    auto Fm = Open<AccountSetWindow>();
    const auto Set = [](QWidget* W) { return [W] { W->setFocus(); }; };
    const auto Child = [](QWidget* Window, const char* Name) { return Window->findChild<QWidget*>(Name); };
    const int Frame = int(20 * Ratio()); // far fewer than any of the frames' dots

    QWidget* Confirm = Child(Gate.get(), "okButton");
    Gate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Gate.get()));
    EXPECT_GE(FocusPixels(Confirm, Child(Gate.get(), "passwordEdit"), Set(Confirm)), Frame)
        << "确认 of the gate";

    Confirm = Child(Change.get(), "okButton");
    Change->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Change.get()));
    EXPECT_GE(FocusPixels(Confirm, Child(Change.get(), "oldPasswordEdit"), Set(Confirm)), Frame)
        << "确认 of the change dialog";

    Fm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
    QWidget* Family = Child(Fm.get(), "familyComboBox");
    EXPECT_GE(FocusPixels(Family, Child(Fm.get(), "serverEdit"), Set(Family)), Frame) << "the family list";

    auto* Grid = Fm->findChild<AccountGrid*>("currentSetsGrid");
    Grid->setEnabled(true);
    EXPECT_GE(FocusPixels(Grid, Child(Fm.get(), "serverEdit"), Set(Grid)), Frame) << "a list";

    auto* Menu = Fm->findChild<QMenuBar*>("mainMenuBar");
    EXPECT_GE(FocusPixels(Menu, Family,
                          [&] {
                              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Alt);
                              EXPECT_TRUE(Menu->hasFocus());
                              EXPECT_EQ(Menu->activeAction(), Menu->actions().value(0));
                          }),
              Frame / 2)
        << "the menu after Alt";
    QTest::keyClick(Menu, Qt::Key_Escape);
}

} // namespace
