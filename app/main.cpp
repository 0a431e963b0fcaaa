#include "common/t_comm.h"
#include "forms/Login/Login.h"
#include "forms/LoginServer/LoginServer.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"

#include <memory>

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    InstallSuperMsgErrorReport();
    SetStoreMessageBox(ShowSuperMsg);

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
