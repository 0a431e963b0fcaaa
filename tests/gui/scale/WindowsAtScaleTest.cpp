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

qreal ratio() {
    return qApp->devicePixelRatio();
}

// The window's pixels as painted, in device pixels.
QImage painted(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A widget's place in its window's image.
QRect deviceRect(const QWidget* widget) {
    const qreal ratio = widget->window()->devicePixelRatio();
    const QRectF logical(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
}

// what differs from the background colour within an area: the text's ink.
struct Ink {
    QRect bounds;
    double meanRun = 0; // the mean length of horizontal runs of ink: the width of upright strokes
};

Ink measure(const QImage& image, const QRect& area, int threshold = 96) {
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
double coverage(const QImage& image, const QRect& area) {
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
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Each window with what it needs: the store of the test's own folder, and for the change dialog
    // and the account-set window the empty software password in force.
    template <typename Window, typename... Arguments>
    std::unique_ptr<Window> openWindow(Arguments... arguments) {
        auto w = std::make_unique<Window>(store::LocalStore(m_dir.path()), arguments...);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    TempAppDir m_dir;
};

TEST_F(WindowsAtScale, BitmapSongAtRatioOneAndAnOutlineFaceAtAnyOther) {
    const QFontInfo used(gui::toolFont());
    if (qFuzzyCompare(ratio(), 1.0))
        EXPECT_EQ(used.family(), "WenQuanYi Bitmap Song");
    else
        EXPECT_EQ(used.family(), "WenQuanYi Zen Hei");
    EXPECT_EQ(used.pixelSize(), 12) << "before scaling";
    EXPECT_FALSE(QFontInfo(gui::toolFont(1.0)).family().contains("Zen Hei"));
    EXPECT_EQ(QFontInfo(gui::toolFont(2.0)).family(), "WenQuanYi Zen Hei");
    auto accountSetWindow = openWindow<AccountSetWindow>(QString());
    EXPECT_EQ(QFontInfo(accountSetWindow->findChild<QLabel*>("loginHeadingLabel")->font()).family(),
              used.family());
}

// The height of the text's ink against the height of its control, in device pixels, is what it is at
// ratio 1: the text grows with its controls.
TEST_F(WindowsAtScale, TextFillsItsControlsAsAtRatioOne) {
    auto gate = openWindow<PasswordGate>();
    auto change = openWindow<ChangePasswordDialog>(QString());
    auto accountSetWindow = openWindow<AccountSetWindow>(QString());
    struct Control {
        QWidget* window;
        const char* name;
        bool button;
        int inkAtOne; // device pixels of ink and of the control's height at ratio 1
        int heightAtOne;
    };
    const Control controls[] = {
        {gate.get(), "promptLabel", false, 11, 12},
        {gate.get(), "okButton", true, 11, 25},
        {gate.get(), "exitButton", true, 11, 25},
        {change.get(), "oldPasswordLabel", false, 11, 12},
        {change.get(), "repeatPasswordLabel", false, 11, 12},
        {change.get(), "okButton", true, 11, 25},
        {accountSetWindow.get(), "userNameLabel", false, 11, 15},
        {accountSetWindow.get(), "passwordLabel", false, 11, 15},
        {accountSetWindow.get(), "loginHeadingLabel", false, 11, 15},
        {accountSetWindow.get(), "serverCaptionTopLabel", false, 11, 15},
        {accountSetWindow.get(), "serverCaptionBottomLabel", false, 11, 15},
        {accountSetWindow.get(), "loginButton", true, 11, 25},
        {accountSetWindow.get(), "exitButton", true, 11, 25},
    };
    for (const Control& c : controls) {
        const std::string what = c.window->objectName().toStdString() + " " + c.name;
        auto* w = c.window->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << what;
        QRect area = deviceRect(w);
        if (c.button) // the caption, right of the glyph, within the button's frame
            area.adjust(area.width() / 2 - int(6 * ratio()), int(4 * ratio()), -int(4 * ratio()),
                        -int(4 * ratio()));
        const Ink text = measure(painted(c.window), area);
        const double filled = double(text.bounds.height()) / deviceRect(w).height();
        EXPECT_NEAR(filled, double(c.inkAtOne) / c.heightAtOne, 0.09) << what << ": " << text.bounds.height();
    }
    // The longest label is as wide as at ratio 1, in its own pixels: its text still fills it.
    auto* headingLabel = accountSetWindow->findChild<QLabel*>("loginHeadingLabel");
    const Ink line = measure(painted(accountSetWindow.get()), deviceRect(headingLabel));
    EXPECT_GE(line.bounds.width(), 0.9 * deviceRect(headingLabel).width());
    EXPECT_LE(line.bounds.width(), deviceRect(headingLabel).width());
}

// A bold label's strokes are wider than the same text's in the regular face, and grow with the screen:
// not the regular strokes drawn twice side by side.
TEST_F(WindowsAtScale, BoldLabelsHaveWiderStrokes) {
    auto accountSetWindow = openWindow<AccountSetWindow>(QString());
    auto* bold = accountSetWindow->findChild<QLabel*>("familyLabel");
    ASSERT_TRUE(bold->font().bold());
    QLabel regular(bold->text(), bold->parentWidget());
    regular.setFont(gui::toolFont());
    regular.move(bold->x(), bold->y() + 100); // a clear part of the left column
    regular.adjustSize();
    regular.show();
    const QImage image = painted(accountSetWindow.get());
    const Ink heavy = measure(image, deviceRect(bold));
    const Ink plain = measure(image, deviceRect(&regular));
    EXPECT_GE(plain.meanRun, 1.5 * ratio()) << "the regular strokes grow with the screen";
    EXPECT_GE(heavy.meanRun, plain.meanRun + 0.5) << "bold strokes are wider";
    EXPECT_LE(heavy.meanRun, plain.meanRun + 2.5 * ratio()) << "but not doubled";
    EXPECT_GE(heavy.bounds.height(), plain.bounds.height());
}

// The titles of the group boxes begin at the boxes' left edges, which at ratio 1.5 fall between device
// pixels; the title painted in place holds as much ink as the box painted on its own.
TEST_F(WindowsAtScale, GroupBoxTitlesLoseNoColumn) {
    auto accountSetWindow = openWindow<AccountSetWindow>(QString());
    const QImage image = painted(accountSetWindow.get());
    for (const char* name : {"hiddenSetsGroupBox", "currentSetsGroupBox"}) {
        auto* box = accountSetWindow->findChild<QGroupBox*>(name);
        const int titleHeight = box->fontMetrics().height();
        const QRect inPlace = deviceRect(box);
        const double placed = coverage(
            image, QRect(inPlace.left() - 1, inPlace.top(), inPlace.width() / 2, int(titleHeight * ratio())));
        const QImage alone = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double own = coverage(alone, QRect(0, 0, inPlace.width() / 2, int(titleHeight * ratio())));
        ASSERT_GT(own, 0) << name;
        EXPECT_NEAR(placed / own, 1.0, 0.04) << name;
    }
}

// Pixels of a control that change when it takes the focus.
int focusPixels(QWidget* control, QWidget* elsewhere, const std::function<void()>& focus) {
    elsewhere->setFocus();
    const QRect area = deviceRect(control);
    const QImage before = painted(control->window()).copy(area);
    focus();
    const QImage after = painted(control->window()).copy(area);
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    return changed;
}

// The focus shows as a dotted frame, every other pixel of it, however it came to the control.
TEST_F(WindowsAtScale, TheFocusIsInSight) {
    auto gate = openWindow<PasswordGate>();
    auto change = openWindow<ChangePasswordDialog>(QString());
    auto accountSetWindow = openWindow<AccountSetWindow>(QString());
    const auto focusOn = [](QWidget* w) { return [w] { w->setFocus(); }; };
    const auto child = [](QWidget* window, const char* name) { return window->findChild<QWidget*>(name); };
    const int frameDots = int(20 * ratio()); // far fewer than any of the frames' dots

    QWidget* okButton = child(gate.get(), "okButton");
    gate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate.get()));
    EXPECT_GE(focusPixels(okButton, child(gate.get(), "passwordEdit"), focusOn(okButton)), frameDots)
        << "确认 of the gate";

    okButton = child(change.get(), "okButton");
    change->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(change.get()));
    EXPECT_GE(focusPixels(okButton, child(change.get(), "oldPasswordEdit"), focusOn(okButton)), frameDots)
        << "确认 of the change dialog";

    accountSetWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(accountSetWindow.get()));
    QWidget* familyList = child(accountSetWindow.get(), "familyComboBox");
    EXPECT_GE(focusPixels(familyList, child(accountSetWindow.get(), "serverEdit"), focusOn(familyList)),
              frameDots)
        << "the family list";

    auto* grid = accountSetWindow->findChild<AccountGrid*>("currentSetsGrid");
    grid->setEnabled(true);
    EXPECT_GE(focusPixels(grid, child(accountSetWindow.get(), "serverEdit"), focusOn(grid)), frameDots)
        << "a list";

    auto* menuBar = accountSetWindow->findChild<QMenuBar*>("mainMenuBar");
    EXPECT_GE(focusPixels(menuBar, familyList,
                          [&] {
                              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Alt);
                              EXPECT_TRUE(menuBar->hasFocus());
                              EXPECT_EQ(menuBar->activeAction(), menuBar->actions().value(0));
                          }),
              frameDots / 2)
        << "the menu after Alt";
    QTest::keyClick(menuBar, Qt::Key_Escape);
}

} // namespace
