#include "Application.h"
#include "SuperMsg.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    InstallSuperMsgErrorReport();
    QString key;
    ShowSuperMsg(QStringLiteral("提示"), QStringLiteral("帐套工具"), QStringLiteral("myok"), QString(), QString(), key);
    return 0;
}
