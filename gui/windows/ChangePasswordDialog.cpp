#include "forms/ChangePassword/ChangePassword.h"
#include "ui_ChangePassword.h"

#include "common/t_comm.h"
#include "controls/Glyphs.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/DialogKeys.h"
#include "platform/WindowPlacement.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

void ShowPasswordDialog() {
    auto dialog = std::make_unique<TPassword>();
    dialog->exec();
}

TPassword::TPassword(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TPassword>()) {
    platform::useToolFont(this);
    platform::centreOnScreen(this);
    // Outer 306 x 202 with a sizeable frame of 4 pixels and a 19-pixel title bar: the form's client
    // area is 298 x 175.
    FUi->setupUi(this);

    for (QLineEdit* edit : {FUi->Edit1, FUi->Edit2, FUi->Edit3}) {
        glyphs::useStarEcho(edit);
        edit->installEventFilter(this);
    }
    FUi->BitBtn1->setIcon(glyphs::checkMark());
    connect(FUi->BitBtn1, &QPushButton::clicked, this, &TPassword::BitBtn1Click);
    FUi->BitBtn2->setIcon(glyphs::cancel());
    connect(FUi->BitBtn2, &QPushButton::clicked, this, &TPassword::BitBtn2Click);
    FUi->Edit1->setFocus();
}

TPassword::~TPassword() = default;

void TPassword::BitBtn1Click() {
    platform::guarded([this] {
        QString key;
        if (!samePasswordText(FUi->Edit1->text(), SoftPassword)) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("原软件密码输入错误！"),
                         QStringLiteral("myok"), QString(), QStringLiteral("stop"), key);
            FUi->Edit1->setFocus();
            return;
        }
        if (FUi->Edit3->text() != FUi->Edit2->text()) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("密码先后输入不一致！"),
                         QStringLiteral("myok"), QString(), QStringLiteral("stop"), key);
            FUi->Edit2->setFocus();
            return;
        }
        WritePassword(QStringLiteral("user"), FUi->Edit2->text());
        SoftPassword = FUi->Edit2->text();
        accept();
    });
}

void TPassword::BitBtn2Click() {
    reject();
}

bool TPassword::Edit1KeyDown(QKeyEvent* event) {
    if (!platform::isEnterKey(event))
        return false;
    focusNextChild();
    return true;
}

bool TPassword::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == FUi->Edit1 || watched == FUi->Edit2 || watched == FUi->Edit3) &&
        event->type() == QEvent::KeyPress)
        return Edit1KeyDown(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
