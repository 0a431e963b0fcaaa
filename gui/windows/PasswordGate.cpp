/*
 * Guards the program with the software password. Each OK press, or Enter in the field, rereads the
 * stored password and compares the typed text with samePasswordText. A match keeps the stored text
 * as acceptedPassword and accepts. A miss counts a try, clears the field and asks again, and the
 * third miss goes through the overridden reject, which terminates the program before rejecting.
 */
#include "gui/windows/PasswordGate.h"
#include "ui_PasswordGate.h"

#include "core/text/GbkText.h"
#include "gui/application/Application.h"
#include "gui/application/DialogKeys.h"
#include "gui/application/WindowPlacement.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/widgets/ByteLimit.h"
#include "gui/widgets/Glyphs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

PasswordGate::PasswordGate(store::LocalStore store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::PasswordGate>()), m_store(std::move(store)) {
    gui::useToolFont(this);
    gui::centreOnScreen(this);
    m_ui->setupUi(this);
    // The panel's border width, which a form file cannot set.
    m_ui->clientPanel->setContentsMargins(4, 4, 4, 4);

    m_ui->passwordEdit->setValidator(new ByteLimit(10, m_ui->passwordEdit));
    glyphs::useStarEcho(m_ui->passwordEdit);
    m_ui->passwordEdit->installEventFilter(this);

    m_ui->okButton->setIcon(glyphs::checkMark());
    connect(m_ui->okButton, &QPushButton::clicked, this, &PasswordGate::onOkClicked);
    m_ui->exitButton->setIcon(glyphs::cancel());
    connect(m_ui->exitButton, &QPushButton::clicked, this, &PasswordGate::reject);
    m_ui->keyImage->setPixmap(glyphs::key());
    m_ui->passwordEdit->setFocus();
}

PasswordGate::~PasswordGate() = default;

void PasswordGate::onOkClicked() {
    gui::guarded([this] {
        const QString typed = m_ui->passwordEdit->text();
        // Read at every press: the password may have been set from another copy meanwhile.
        const QString stored = m_store.readPassword(store::PasswordFile::Software);
        if (store::samePasswordText(typed, stored)) {
            // The stored text is kept, not the typed one; the two only need to pass
            // samePasswordText.
            m_acceptedPassword = stored;
            accept();
            return;
        }
        // Only misses are counted. Misses 1 and 2 show the hint and clear the field, and miss 3
        // shows the final message and quits.
        ++m_tries;
        if (m_tries == 3) {
            showMessageBox(QStringLiteral("错误"), QStringLiteral("密码已输入错误三次，系统将退出!"),
                           QStringLiteral("myok"), QString(), QString());
            // This is the overridden reject, so the program ends by the same path as Exit, Esc and
            // the close box.
            reject();
            return;
        }
        showMessageBox(QStringLiteral("提示"), QStringLiteral("密码错误,请重新输入!"), QStringLiteral("myok"),
                       QString(), QString());
        m_ui->passwordEdit->clear();
        m_ui->passwordEdit->setFocus();
    });
}

void PasswordGate::reject() {
    // gui::terminate() runs before the base reject, so every way of rejecting ends the program and
    // not just the dialog.
    gui::terminate();
    QDialog::reject();
}

bool PasswordGate::onPasswordKeyPressed(QKeyEvent* event) {
    if (!gui::isEnterKey(event))
        return false;
    // Enter runs the same check as OK and is consumed, so the field never sees it.
    onOkClicked();
    return true;
}

bool PasswordGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->passwordEdit && event->type() == QEvent::KeyPress)
        return onPasswordKeyPressed(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}
