#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A window nobody deleted stays reachable through the application's list of windows, so LeakSanitizer
// never sees it: the harness looks for one itself once every test has run.
int reportWindowsLeftOpen() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidgetList left = QApplication::topLevelWidgets();
    for (const QWidget* window : left)
        std::fprintf(stderr, "window left undeleted after the tests: %s \"%s\"\n",
                     window->metaObject()->className(), qPrintable(window->objectName()));
    return left.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Widget tests never need a display, also when CTest lists them before running.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return result != 0 ? result : reportWindowsLeftOpen();
}
