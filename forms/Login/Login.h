#pragma once

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The password gate: asks for the software password before any other window. Accepted only when
// the typed text equals the stored password; a third wrong entry, Exit, Esc or the close box end
// the program (platform::terminate()) and the dialog ends rejected.
class TLoginFm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginFm(QWidget* parent = nullptr);

    QFrame* Panel1;       // the client area
    QLabel* Label1;       // "输入密码"
    QLineEdit* Password;  // the software password
    QPushButton* BitBtn1; // 确认
    QPushButton* BitBtn2; // 退出
    QLabel* Image1;       // the key picture

    void BitBtn1Click();
    void BitBtn2Click();
    bool PasswordKeyDown(QKeyEvent* event);
    void FormCreate();

    // Esc and the close box end here, as the Exit button does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FTries = 0;
};
