/*
 * A test main window whose one System menu item opens the password change dialog.
 */
#include "PlaceholderMainWindow.h"

#include "Application.h"
#include "ChangePassword.h"

#include <QMenuBar>

PlaceholderMainWindow::PlaceholderMainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("帐套工具"));
    setFont(platform::toolFont());
    resize(520, 360);
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统"));
    // Run through platform::guarded, as the tool window's own menu item is.
    system->addAction(QStringLiteral("设置本软件密码"), this, [] { platform::guarded(ShowPasswordDialog); });
}
