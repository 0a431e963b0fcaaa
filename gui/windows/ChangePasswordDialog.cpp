/*
 * Lets the user replace the software password. showChangePasswordDialog builds the dialog, runs it
 * modally and reads back its password in force, which onOkClicked changes only after writing the
 * new password to the store. The old entry must pass samePasswordText against the password in
 * force, and the two new entries must match exactly. Enter in any field moves to the next control
 * instead of closing the dialog.
 */
#include "gui/windows/ChangePasswordDialog.h"
#include "ui_ChangePasswordDialog.h"

#include "gui/application/Application.h"
#include "gui/application/DialogKeys.h"
#include "gui/application/WindowPlacement.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/widgets/Glyphs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

// The dialog has no parent and is freed when the unique_ptr leaves scope, after the password has
// been read. A cancelled or closed dialog returns the given password, because m_passwordInForce is
// left untouched.
QString showChangePasswordDialog(const store::LocalStore& store, const QString& passwordInForce) {
    auto dialog = std::make_unique<ChangePasswordDialog>(store, passwordInForce);
    dialog->exec();
    return dialog->passwordInForce();
}

ChangePasswordDialog::ChangePasswordDialog(store::LocalStore store, QString passwordInForce, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::ChangePasswordDialog>()), m_store(std::move(store)),
      m_passwordInForce(std::move(passwordInForce)) {
    gui::useToolFont(this);
    gui::centreOnScreen(this);
    // Outer 306 x 202 with a sizeable frame of 4 pixels and a 19-pixel title bar: the form's client
    // area is 298 x 175.
    m_ui->setupUi(this);

    for (QLineEdit* edit : {m_ui->oldPasswordEdit, m_ui->newPasswordEdit, m_ui->repeatPasswordEdit}) {
        glyphs::useStarEcho(edit);
        edit->installEventFilter(this);
    }
    m_ui->okButton->setIcon(glyphs::checkMark());
    connect(m_ui->okButton, &QPushButton::clicked, this, &ChangePasswordDialog::onOkClicked);
    m_ui->cancelButton->setIcon(glyphs::cancel());
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &ChangePasswordDialog::reject);
    m_ui->oldPasswordEdit->setFocus();
}

ChangePasswordDialog::~ChangePasswordDialog() = default;

void ChangePasswordDialog::onOkClicked() {
    gui::guarded([this] {
        // The old entry is checked against the copy in force, not reread from the store, so it
        // must match what the caller passed in.
        if (!store::samePasswordText(m_ui->oldPasswordEdit->text(), m_passwordInForce)) {
            showMessageBox(QStringLiteral("错误"), QStringLiteral("原软件密码输入错误！"),
                           QStringLiteral("myok"), QString(), QStringLiteral("stop"));
            m_ui->oldPasswordEdit->setFocus();
            return;
        }
        // This is a plain string comparison, so the two new entries must be identical. Two empty
        // fields also pass, so an empty new password gets written.
        if (m_ui->repeatPasswordEdit->text() != m_ui->newPasswordEdit->text()) {
            showMessageBox(QStringLiteral("错误"), QStringLiteral("密码先后输入不一致！"),
                           QStringLiteral("myok"), QString(), QStringLiteral("stop"));
            m_ui->newPasswordEdit->setFocus();
            return;
        }
        // The copy in force changes only after the write call has returned; accept() then ends the
        // modal loop of exec().
        m_store.writePassword(store::PasswordFile::Software, m_ui->newPasswordEdit->text());
        m_passwordInForce = m_ui->newPasswordEdit->text();
        accept();
    });
}

bool ChangePasswordDialog::onEditKeyPressed(QKeyEvent* event) {
    // Enter is consumed here and moves the focus on. Any other key returns false and reaches the
    // field.
    if (!gui::isEnterKey(event))
        return false;
    focusNextChild();
    return true;
}

bool ChangePasswordDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the three password fields are taken; every other event goes on to
    // QDialog.
    if ((watched == m_ui->oldPasswordEdit || watched == m_ui->newPasswordEdit ||
         watched == m_ui->repeatPasswordEdit) &&
        event->type() == QEvent::KeyPress)
        return onEditKeyPressed(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
