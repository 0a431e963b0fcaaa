#include "app/CommandLine.h"
#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/windows/AccountSetWindow.h"
#include "gui/windows/PasswordGate.h"

#include <QIcon>

#include <cstdio>
#include <memory>

namespace {

// Prints what the command line asked for; true when the tool is to start.
bool answer(const app::CommandLineAnswer& answer) {
    std::fputs(answer.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(answer.standardError.toLocal8Bit().constData(), stderr);
    return answer.run;
}

} // namespace

int main(int argc, char** argv) {
    // Help, version and a wrong option are answered before the application object, which needs a display.
    if (const auto line = app::readCommandLine(app::argumentList(argc, argv)); !answer(line))
        return line.exitCode;
    gui::Application app(argc, argv);
    if (const auto rest = app::readRemainingArguments(QCoreApplication::arguments()); !answer(rest))
        return rest.exitCode;
    // The taskbar shows the icon and ties the windows to the menu entry of the desktop file.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/zttool.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZT_APP_ID));
    installMessageBoxErrorReport();
    setStoreMessageBox(showMessageBox);

    bool accepted = false;
    {
        // Its creation sets AppDir; it is freed as soon as its modal showing ends.
        auto loginFm = std::make_unique<PasswordGate>();
        accepted = loginFm->exec() == QDialog::Accepted;
    }
    if (!accepted || gui::terminated())
        return 0;

    gui::setTitle(QStringLiteral("帐套工具"));
    auto mainForm = std::make_unique<AccountSetWindow>();
    mainForm->show();
    return app.exec();
}
