#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// Opens the software-password change dialog modally and frees it when it closes.
void ShowPasswordDialog();

// The change dialog: the old password once, the new one twice. Stores the new password and makes
// it the one in force; Cancel, Esc and the close box store nothing.
class TPassword : public QDialog {
    Q_OBJECT
public:
    explicit TPassword(QWidget* parent = nullptr);

    QLabel* Label1;       // "原软件密码"
    QLabel* Label2;       // "新软件密码"
    QLabel* Label3;       // "确认新密码"
    QLineEdit* Edit1;     // the old password
    QLineEdit* Edit2;     // the new password
    QLineEdit* Edit3;     // the new password again
    QPushButton* BitBtn1; // 确认
    QPushButton* BitBtn2; // 取消

    void BitBtn1Click();
    void BitBtn2Click();
    bool Edit1KeyDown(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
