#pragma once

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace Ui {
class PasswordGate;
}

// The password gate: asks for the software password before any other window. Accepted only when
// the typed text equals the stored password; a third wrong entry, Exit, Esc or the close box end
// the program (gui::terminate()) and the dialog ends rejected.
//
// Its controls are in Login.ui: clientPanel the client area, promptLabel "输入密码", Password the software
// password, okButton 确认, exitButton 退出, keyImage the key picture.
class PasswordGate : public QDialog {
    Q_OBJECT
public:
    explicit PasswordGate(QWidget* parent = nullptr);
    ~PasswordGate() override;

    // Esc and the close box end here, as the Exit button does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();
    bool PasswordKeyDown(QKeyEvent* event);
    void FormCreate();

    const std::unique_ptr<Ui::PasswordGate> m_ui;
    int m_tries = 0;
};
