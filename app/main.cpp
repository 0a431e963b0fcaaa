#include "app/CommandLine.h"
#include "core/database/Diagnostics.h"
#include "core/database/FreeTdsConfig.h"
#include "core/store/LocalStore.h"
#include "core/store/RememberedCertificates.h"
#include "core/store/StoreError.h"
#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/windows/AccountSetWindow.h"
#include "gui/windows/PasswordGate.h"

#include <QCoreApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

// Prints what the command line asked for; true when the tool is to start.
bool answer(const app::CommandLineAnswer& answer) {
    std::fputs(answer.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(answer.standardError.toLocal8Bit().constData(), stderr);
    return answer.run;
}

QtMessageHandler previousMessageHandler = nullptr;
QByteArray unreachableDisplayLine;

// While the application object opens the display: a display that cannot be opened ends the tool with
// one line and status 1 rather than Qt's abort.
void endWhenNoPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        // Qt's own lines before the fatal one say what failed in its words; the diagnostic log keeps them.
        if (previousMessageHandler)
            previousMessageHandler(type, context, message);
        return;
    }
    std::fputs(unreachableDisplayLine.constData(), stderr);
    std::_Exit(1);
}

// --forget-certificate: needs the tool's folder, which the application object knows, but no display.
int forgetCertificate(int argc, char** argv, const QString& server) {
    const QCoreApplication app(argc, argv);
    try {
        const store::RememberedCertificates certificates(store::LocalStore::forThisCopy());
        if (!certificates.forget(server)) {
            std::fprintf(stderr, "zttool: no certificate is remembered for the server \"%s\" (%s)\n",
                         server.toLocal8Bit().constData(), certificates.path().toLocal8Bit().constData());
            return 1;
        }
        std::printf("zttool: forgot the certificate of the server \"%s\"; the next login to it asks again\n",
                    server.toLocal8Bit().constData());
        return 0;
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "zttool: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Help, version and a wrong option are answered before the application object, which needs a display.
    const QStringList arguments = app::argumentList(argc, argv);
    const auto line = app::readCommandLine(arguments);
    if (!answer(line))
        return line.exitCode;
    if (!line.forgetCertificateOf.isEmpty())
        return forgetCertificate(argc, argv, line.forgetCertificateOf);
    if (!line.diagnosticsFile.isEmpty()) {
        if (const QString error = database::writeDiagnosticLogTo(line.diagnosticsFile); !error.isEmpty()) {
            std::fprintf(stderr, "zttool: cannot write the diagnostic log: %s\n",
                         error.toLocal8Bit().constData());
            return 1;
        }
        qCInfo(database::lcDiagnostics).noquote()
            << "started:" << app::commandLineVersion().trimmed() << "| process" << ::getpid();
    }
    // Without a display Qt would abort, telling the user to reinstall: one line says what is missing.
    const app::DisplaySettings display = app::displaySettings(arguments);
    if (const QString missing = app::missingDisplay(display); !missing.isEmpty()) {
        std::fputs(missing.toLocal8Bit().constData(), stderr);
        return 1;
    }
    previousMessageHandler = qInstallMessageHandler(endWhenNoPlatform);
    unreachableDisplayLine = app::unreachableDisplay(display).toLocal8Bit();
    gui::Application app(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    if (const auto rest = app::readRemainingArguments(QCoreApplication::arguments()); !answer(rest))
        return rest.exitCode;
    // The taskbar shows the icon and ties the windows to the menu entry of the desktop file.
    QIcon windowIcon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        windowIcon.addFile(QStringLiteral(":/icons/%1x%1/zttool.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(windowIcon);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZT_APP_ID));
    installMessageBoxErrorReport();
    store::setStoreMessageBox(showMessageBox);

    const store::LocalStore store = store::LocalStore::forThisCopy();
    // What runs killed while FreeTDS connected left in the temporary folder.
    database::freetds::removeLeftOverConfigurations();
    QString softwarePassword;
    {
        // Freed as soon as its modal showing ends.
        auto gate = std::make_unique<PasswordGate>(store);
        if (gate->exec() != QDialog::Accepted || gui::terminated())
            return 0;
        softwarePassword = gate->acceptedPassword();
    }

    gui::setTitle(QStringLiteral("帐套工具"));
    auto window = std::make_unique<AccountSetWindow>(store, softwarePassword);
    window->show();
    return app.exec();
}
