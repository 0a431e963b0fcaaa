#include "common/t_comm.h"
#include "forms/Login/Login.h"
#include "forms/LoginServer/LoginServer.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "platform/Diagnostics.h"

#include <QIcon>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Prints what the command line asked for; true when the tool is to start.
bool answer(const platform::CommandLineAnswer& answer) {
    std::fputs(answer.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(answer.standardError.toLocal8Bit().constData(), stderr);
    return answer.run;
}

} // namespace

int main(int argc, char** argv) {
    // Help, version and a wrong option are answered before the application object, which needs a display.
    const auto line = platform::readCommandLine(platform::argumentList(argc, argv));
    if (!answer(line))
        return line.exitCode;
    if (!line.diagnosticsFile.isEmpty()) {
        if (const QString error = platform::writeDiagnosticLogTo(line.diagnosticsFile); !error.isEmpty()) {
            std::fprintf(stderr, "zttool: cannot write the diagnostic log: %s\n",
                         error.toLocal8Bit().constData());
            return 1;
        }
        qCInfo(platform::lcDiagnostics).noquote()
            << "started:" << platform::commandLineVersion().trimmed() << "| process" << ::getpid();
    }
    platform::Application app(argc, argv);
    if (const auto rest = platform::readRemainingArguments(QCoreApplication::arguments()); !answer(rest))
        return rest.exitCode;
    // The taskbar shows the icon and ties the windows to the menu entry of the desktop file.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/zttool.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZT_APP_ID));
    installSuperMsgErrorReport();
    setStoreMessageBox(ShowSuperMsg);

    bool accepted = false;
    {
        // Its creation sets AppDir; it is freed as soon as its modal showing ends.
        auto loginFm = std::make_unique<TLoginFm>();
        accepted = loginFm->exec() == QDialog::Accepted;
    }
    if (!accepted || platform::terminated())
        return 0;

    platform::setTitle(QStringLiteral("帐套工具"));
    auto mainForm = std::make_unique<TLoginServerFm>();
    mainForm->show();
    return app.exec();
}
