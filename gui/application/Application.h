#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

// The application object as the windows of the tool use it: title, termination, the mouse cursor,
// the message font and the general error report for errors that no handler catches.
namespace gui {

// QApplication that never lets an exception from an event handler escape into Qt's event loop:
// such an error goes to the general error report and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

void setTitle(const QString& title);
QString title();

// Asks the application to end: the current modal loop and the message loop stop.
void terminate();
bool terminated();
// For tests that run several start-ups in one process.
void resetTerminated();

// The mouse cursor of the whole application: one setting, as a screen-wide cursor is.
void setHourglassCursor();
void setDefaultCursor();
bool isHourglassCursor();

// The hourglass for the work of one handler, the default cursor again when it ends, however it ends.
class BusyCursor {
public:
    BusyCursor() { setHourglassCursor(); }
    ~BusyCursor() { setDefaultCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The font of every window: "宋体" at 12 pixels in the GB2312 character set, or the closest
// installed Song-style Chinese font where it is missing, on a screen of device pixel ratio 1. On any
// other screen an outline Chinese face, 12 pixels before scaling, that has a bold form Qt can draw.
QFont toolFont();
QFont toolFont(qreal devicePixelRatio);
// Gives a window the tool's font, and the application the tool's style (ToolStyle). Hints are shown in
// windows of their own, which take no font from the window they describe, so they are given the tool's
// font as well.
void useToolFont(QWidget* window);

// The platform's standard application message box: the caption, the text and one OK button, modal
// over the active window.
void applicationMessageBox(const QString& caption, const QString& text);

// The general error report. By default it is the toolkit's standard message box; the program
// installs its own message box through setErrorReport().
using ErrorReport = std::function<void(const QString& text)>;
void setErrorReport(ErrorReport report);
void reportError(const QString& text);
void reportException(std::exception_ptr error);

// Runs one event handler; an error that escapes it goes to the general error report.
template <typename Handler> void guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        reportException(std::current_exception());
    }
}

} // namespace gui
