/*
 * Shows the start-up password gate and ends the program after three wrong entries or on exit. The
 * constructor lays out the fixed-size window and ends with FormCreate(), which resets the try
 * counter. Confirm is reached by the button or by Enter in the password edit through eventFilter.
 * It reads the stored password afresh each time and compares it with the typed text.
 */
#include "forms/Login/Login.h"

#include "common/t_comm.h"
#include "controls/ByteLimit.h"
#include "controls/Glyphs.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/GbkText.h"
#include "platform/WindowPlacement.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

TLoginFm::TLoginFm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("LoginFm"));
    setWindowTitle(QStringLiteral("用户验证"));
    platform::useToolFont(this);
    platform::centreOnScreen(this);
    setFixedSize(347, 83);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setContentsMargins(4, 4, 4, 4);
    Panel1->setGeometry(0, 0, 347, 83);

    Label1 = new QLabel(QStringLiteral("输入密码"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(68, 34, 48, 12);

    Password = new QLineEdit(Panel1);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setGeometry(126, 28, 115, 20);
    Password->setMaxLength(10);
    Password->setValidator(new ByteLimit(10, Password));
    glyphs::useStarEcho(Password);
    Password->installEventFilter(this);

    BitBtn1 = glyphs::button(Panel1, QStringLiteral("BitBtn1"), glyphs::checkMark(), QStringLiteral("确认"),
                             {267, 12, 75, 25});
    connect(BitBtn1, &QPushButton::clicked, this, &TLoginFm::BitBtn1Click);

    BitBtn2 = glyphs::button(Panel1, QStringLiteral("BitBtn2"), glyphs::cancel(), QStringLiteral("退出"),
                             {267, 46, 75, 25});
    connect(BitBtn2, &QPushButton::clicked, this, &TLoginFm::BitBtn2Click);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(15, 23, 34, 34);
    // The 32-pixel key picture is scaled to fill the 34 x 34 label.
    Image1->setPixmap(glyphs::key());
    Image1->setScaledContents(true);

    setTabOrder(Password, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    Password->setFocus();

    FormCreate();
}

void TLoginFm::FormCreate() {
    FTries = 0;
    GetAppDir(AppDir);
}

void TLoginFm::BitBtn1Click() {
    platform::guarded([this] {
        const QString typed = Password->text();
        // Read on every attempt, so SoftPassword is replaced by what is stored before the
        // comparison.
        ReadPassword(QStringLiteral("user"), SoftPassword);
        if (SamePasswordText(typed, SoftPassword)) {
            accept();
            return;
        }
        // Counts wrong entries only. The first and second wrong entries clear the edit and ask
        // again. The third (FTries == 3) shows the exit message and rejects, which ends the
        // program.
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
        Password->clear();
        Password->setFocus();
    });
}

void TLoginFm::BitBtn2Click() {
    reject();
}

// The program is told to end before the dialog closes as rejected, so every way of rejecting ends
// it.
void TLoginFm::reject() {
    platform::terminate();
    QDialog::reject();
}

bool TLoginFm::PasswordKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter confirms directly, and returning true keeps the key from reaching the edit.
    BitBtn1Click();
    return true;
}

bool TLoginFm::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses of the password edit are handled here; everything else takes the base path.
    if (watched == Password && event->type() == QEvent::KeyPress)
        return PasswordKeyDown(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
