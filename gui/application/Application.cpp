#include "gui/application/Application.h"

#include "gui/application/ToolStyle.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QToolTip>
#include <QWidget>

#include <stdexcept>

namespace gui {
namespace {

bool terminateRequested = false;
ErrorReport errorReport;
QString applicationTitle;

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

// Kept apart from Qt's display name, which X11 would append to every window caption.
void setTitle(const QString& text) {
    applicationTitle = text;
    QCoreApplication::setApplicationName(text);
}

QString title() {
    return applicationTitle;
}

void terminate() {
    terminateRequested = true;
    QCoreApplication::quit();
}

bool terminated() {
    return terminateRequested;
}

void resetTerminated() {
    terminateRequested = false;
}

void setHourglassCursor() {
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void setDefaultCursor() {
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

bool isHourglassCursor() {
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

QFont toolFont() {
    return toolFont(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QFont toolFont(qreal devicePixelRatio) {
    // At a ratio of 1 the designed Song face as a 12-pixel bitmap, as the tool was laid out with. A
    // bitmap cannot grow with the screen: at any other ratio Qt would draw its 12-pixel glyphs spread
    // over the scaled spacing, so there an outline face is drawn at the scaled size instead.
    static const QStringList bitmapFirst = {QStringLiteral("宋体"),
                                            QStringLiteral("SimSun"),
                                            QStringLiteral("NSimSun"),
                                            QStringLiteral("WenQuanYi Bitmap Song"),
                                            QStringLiteral("WenQuanYi Zen Hei Sharp"),
                                            QStringLiteral("WenQuanYi Zen Hei")};
    static const QStringList outlineFirst = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("宋体"),
                                             QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
    const QStringList& candidates = qFuzzyCompare(devicePixelRatio, 1.0) ? bitmapFirst : outlineFirst;
    QFont font;
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& name : candidates)
        if (installed.contains(name, Qt::CaseInsensitive))
            families << name;
    families << candidates; // keeps the designed name first in line wherever it appears later
    font.setFamilies(families);
    font.setPixelSize(12);
    font.setBold(false);
    font.setStyleHint(QFont::Serif);
    return font;
}

void useToolFont(QWidget* window) {
    useToolStyle();
    const QFont font = toolFont();
    window->setFont(font);
    QToolTip::setFont(font);
}

void applicationMessageBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void setErrorReport(ErrorReport report) {
    errorReport = std::move(report);
}

void reportError(const QString& text) {
    if (errorReport)
        errorReport(text);
    else
        QMessageBox::critical(nullptr, title(), text);
}

void reportException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("未知错误"));
    }
}

} // namespace gui
