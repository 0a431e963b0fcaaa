// Where the tool's windows open: centred on the screen, never with the title bar or the left edge
// off the available area, whole on it where they fit.
#include "gui/application/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, CentredAndKeptOnTheAvailableArea) {
    struct Case {
        const char* what;
        QRect screen, available;
        QSize outer;
        QPoint expected;
    };
    const QRect screen(0, 0, 1024, 768);
    // Each window is centred on the whole screen, then moved onto the available area. For 558 by
    // 400 that is (1024 − 558) / 2 = 233 and (768 − 400) / 2 = 184. Under a top panel, 184 rises
    // to 300, and 300 + 400 still ends within 768. A window larger than the area in one direction
    // takes the area's left or top edge there. So 1000 pixels in the 960 right of the dock start
    // at 64, while the height is still centred to 234.
    const Case cases[] = {
        {"fits: centred on the whole screen", screen, screen, {558, 400}, {233, 184}},
        {"fits, with a panel at the top that the centred place would overlap",
         screen,
         {0, 300, 1024, 468},
         {558, 400},
         {233, 300}},
        {"fits, with a panel at the bottom", screen, {0, 0, 1024, 700}, {558, 400}, {233, 184}},
        {"fits exactly", screen, screen, {1024, 768}, {0, 0}},
        {"wider than the screen (scale 2 on 1024 by 768)", screen, {0, 0, 1024, 740}, {1116, 752}, {0, 0}},
        {"taller than the area under a top panel", screen, {0, 28, 1024, 740}, {800, 900}, {112, 28}},
        {"wider than the area right of a dock", screen, {64, 0, 960, 768}, {1000, 300}, {64, 234}},
        {"a second screen to the right", {1024, 0, 800, 600}, {1024, 0, 800, 600}, {558, 400}, {1145, 100}},
        {"a second screen to the left, window too big",
         {-800, 0, 800, 600},
         {-800, 0, 800, 600},
         {1116, 752},
         {-800, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::centredPlacement(c.screen, c.available, c.outer), c.expected) << c.what;
}

TEST(WindowPlacement, AWindowLargerThanTheScreenOpensAtItsTopLeftEveryTime) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Three fresh windows in turn, each 300 by 200 pixels larger than the available area, must all
    // land at its top-left, not only the first.
    for (int start = 0; start < 3; ++start) {
        QWidget window;
        window.setFixedSize(available.width() + 300, available.height() + 200);
        // Placement is set before show, and events are processed before frameGeometry is read.
        // That way the shown frame, title bar included, is what must lie on the available area.
        gui::centreOnScreen(&window);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.frameGeometry().topLeft(), available.topLeft()) << "start " << start;
    }
    QWidget small;
    small.setFixedSize(200, 100);
    gui::centreOnScreen(&small);
    small.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(small.frameGeometry())) << "a window that fits is whole on screen";
}

} // namespace
