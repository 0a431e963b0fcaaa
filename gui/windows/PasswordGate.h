#pragma once

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace Ui {
class TLoginFm;
}

// The password gate: asks for the software password before any other window. Accepted only when
// the typed text equals the stored password; a third wrong entry, Exit, Esc or the close box end
// the program (platform::terminate()) and the dialog ends rejected.
//
// Its controls are in Login.ui: Panel1 the client area, Label1 "输入密码", Password the software
// password, BitBtn1 确认, BitBtn2 退出, Image1 the key picture.
class TLoginFm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginFm(QWidget* parent = nullptr);
    ~TLoginFm() override;

    // Esc and the close box end here, as the Exit button does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();
    bool PasswordKeyDown(QKeyEvent* event);
    void FormCreate();

    const std::unique_ptr<Ui::TLoginFm> FUi;
    int FTries = 0;
};
