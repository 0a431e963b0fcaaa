#include "forms/Login/Login.h"
#include "ui_Login.h"

#include "common/t_comm.h"
#include "controls/ByteLimit.h"
#include "controls/Glyphs.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/DialogKeys.h"
#include "platform/GbkText.h"
#include "platform/WindowPlacement.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

TLoginFm::TLoginFm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TLoginFm>()) {
    platform::useToolFont(this);
    platform::centreOnScreen(this);
    FUi->setupUi(this);
    // The panel's border width, which a form file cannot set.
    FUi->Panel1->setContentsMargins(4, 4, 4, 4);

    FUi->Password->setValidator(new ByteLimit(10, FUi->Password));
    glyphs::useStarEcho(FUi->Password);
    FUi->Password->installEventFilter(this);

    FUi->BitBtn1->setIcon(glyphs::checkMark());
    connect(FUi->BitBtn1, &QPushButton::clicked, this, &TLoginFm::BitBtn1Click);
    FUi->BitBtn2->setIcon(glyphs::cancel());
    connect(FUi->BitBtn2, &QPushButton::clicked, this, &TLoginFm::BitBtn2Click);
    FUi->Image1->setPixmap(glyphs::key());
    FUi->Password->setFocus();

    FormCreate();
}

TLoginFm::~TLoginFm() = default;

void TLoginFm::FormCreate() {
    FTries = 0;
    GetAppDir(AppDir);
}

void TLoginFm::BitBtn1Click() {
    platform::guarded([this] {
        const QString typed = FUi->Password->text();
        ReadPassword(QStringLiteral("user"), SoftPassword);
        if (samePasswordText(typed, SoftPassword)) {
            accept();
            return;
        }
        ++FTries;
        QString key;
        if (FTries == 3) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("密码已输入错误三次，系统将退出!"),
                         QStringLiteral("myok"), QString(), QString(), key);
            reject();
            return;
        }
        ShowSuperMsg(QStringLiteral("提示"), QStringLiteral("密码错误,请重新输入!"), QStringLiteral("myok"),
                     QString(), QString(), key);
        FUi->Password->clear();
        FUi->Password->setFocus();
    });
}

void TLoginFm::BitBtn2Click() {
    reject();
}

void TLoginFm::reject() {
    platform::terminate();
    QDialog::reject();
}

bool TLoginFm::PasswordKeyDown(QKeyEvent* event) {
    if (!platform::isEnterKey(event))
        return false;
    BitBtn1Click();
    return true;
}

bool TLoginFm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FUi->Password && event->type() == QEvent::KeyPress)
        return PasswordKeyDown(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
