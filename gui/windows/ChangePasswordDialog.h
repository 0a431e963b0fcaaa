#pragma once

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace Ui {
class TPassword;
}

// Opens the software-password change dialog modally and frees it when it closes.
void ShowPasswordDialog();

// The change dialog: the old password once, the new one twice. Stores the new password and makes
// it the one in force; Cancel, Esc and the close box store nothing.
//
// Its controls are in ChangePassword.ui: Edit1 the old password, Edit2 the new one, Edit3 the new
// one again, each with its caption Label1 to Label3; BitBtn1 确认, BitBtn2 取消.
class TPassword : public QDialog {
    Q_OBJECT
public:
    explicit TPassword(QWidget* parent = nullptr);
    ~TPassword() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();
    bool Edit1KeyDown(QKeyEvent* event);

    const std::unique_ptr<Ui::TPassword> FUi;
};
