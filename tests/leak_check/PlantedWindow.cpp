// A window that our own code creates and never deletes. It stays on the application's list of
// windows, so LeakSanitizer cannot see it; the widget tests' harness must name it at the end.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

[[gnu::noinline]] void plantWindow() {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("planted"));
    window->show();
}

TEST(PlantedWindow, IsMadeUnderTheEventLoop) {
    QTimer::singleShot(0, qApp, [] {
        plantWindow();
        QApplication::quit();
    });
    QApplication::exec();
}

} // namespace
