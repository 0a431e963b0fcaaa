// A leak planted in our own code while Qt's event loop runs, in the harness every widget test runs
// in. Under LeakSanitizer the run must end with a report that names plantLeak: a suppression that
// matches any frame of Qt (and so hides every leak of ours beneath its event loop), a harness that
// leaves without the leak check, or a test environment that turns detection off fails the suite.
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QObject* volatile planted = nullptr;

// A QObject, so that its private part is allocated inside Qt's own constructor as well.
[[gnu::noinline]] void plantLeak() {
    planted = new QObject;
    planted = nullptr;
}

TEST(PlantedLeak, IsMadeUnderTheEventLoop) {
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] {
        plantLeak();
        ran = true;
        QApplication::quit();
    });
    QApplication::exec();
    EXPECT_TRUE(ran);
}

} // namespace
