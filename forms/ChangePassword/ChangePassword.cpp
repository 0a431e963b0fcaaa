/*
 * Shows the modal dialog that changes the software password. The constructor lays out three
 * star-echoed edits and two buttons, and sends the edits' key presses through eventFilter so that
 * Enter moves to the next control. Confirm checks the old password against SoftPassword, then
 * checks that both new entries match. Only then does it write the new password under "user",
 * update SoftPassword and close the dialog as accepted.
 */
#include "forms/ChangePassword/ChangePassword.h"

#include "common/t_comm.h"
#include "controls/Glyphs.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/WindowPlacement.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

void ShowPasswordDialog() {
    // Owned here, so the dialog is deleted when exec() returns, however it was closed.
    auto dialog = std::make_unique<TPassword>();
    dialog->exec();
}

namespace {

QLabel* label(const QString& text, int left, int top, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(left, top, 60, 12);
    return l;
}

} // namespace

TPassword::TPassword(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(QStringLiteral("软件密码设置"));
    platform::useToolFont(this);
    platform::centreOnScreen(this);
    // Outer 306 x 202 with a sizeable frame of 4 pixels and a 19-pixel title bar.
    resize(298, 175);

    Label1 = label(QStringLiteral("原软件密码"), 32, 29, this, "Label1");
    Label2 = label(QStringLiteral("新软件密码"), 32, 61, this, "Label2");
    Label3 = label(QStringLiteral("确认新密码"), 32, 93, this, "Label3");

    int top[] = {24, 56, 87};
    QLineEdit** edits[] = {&Edit1, &Edit2, &Edit3};
    for (int i = 0; i < 3; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setGeometry(120, top[i], 137, 20);
        glyphs::useStarEcho(edit);
        edit->installEventFilter(this);
        *edits[i] = edit;
    }

    BitBtn1 = glyphs::button(this, QStringLiteral("BitBtn1"), glyphs::checkMark(), QStringLiteral("确认"),
                             {112, 136, 75, 25});
    connect(BitBtn1, &QPushButton::clicked, this, &TPassword::BitBtn1Click);

    BitBtn2 = glyphs::button(this, QStringLiteral("BitBtn2"), glyphs::cancel(), QStringLiteral("取消"),
                             {208, 136, 75, 25});
    connect(BitBtn2, &QPushButton::clicked, this, &TPassword::BitBtn2Click);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    Edit1->setFocus();
}

void TPassword::BitBtn1Click() {
    platform::guarded([this] {
        QString key;
        // The typed text is compared by SamePasswordText with SoftPassword as held in memory. On a
        // mismatch nothing is stored and the focus goes back to the old-password field.
        if (!SamePasswordText(Edit1->text(), SoftPassword)) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("原软件密码输入错误！"),
                         QStringLiteral("myok"), QString(), QStringLiteral("stop"), key);
            Edit1->setFocus();
            return;
        }
        // This is an exact comparison of the two new entries. Two empty entries pass it, and an
        // empty new password is then stored.
        if (Edit3->text() != Edit2->text()) {
            ShowSuperMsg(QStringLiteral("错误"), QStringLiteral("密码先后输入不一致！"),
                         QStringLiteral("myok"), QString(), QStringLiteral("stop"), key);
            Edit2->setFocus();
            return;
        }
        // Written first, so that if WritePassword throws, the lines after it do not run and
        // SoftPassword and the dialog stay as they were.
        WritePassword(QStringLiteral("user"), Edit2->text());
        SoftPassword = Edit2->text();
        accept();
    });
}

void TPassword::BitBtn2Click() {
    reject();
}

bool TPassword::Edit1KeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter in any of the three edits walks the tab order (Edit1, Edit2, Edit3, then the confirm
    // button). It never confirms by itself.
    focusNextChild();
    return true;
}

bool TPassword::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Edit1 || watched == Edit2 || watched == Edit3) && event->type() == QEvent::KeyPress)
        return Edit1KeyDown(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
