#pragma once

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace Ui {
class ChangePasswordDialog;
}

// Opens the software-password change dialog modally and frees it when it closes.
void showChangePasswordDialog();

// The change dialog: the old password once, the new one twice. Stores the new password and makes
// it the one in force; Cancel, Esc and the close box store nothing.
//
// Its controls are in ChangePassword.ui: oldPasswordEdit the old password, newPasswordEdit the new one,
// repeatPasswordEdit the new one again, each with its caption oldPasswordLabel to repeatPasswordLabel;
// okButton 确认, cancelButton 取消.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);
    ~ChangePasswordDialog() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();
    bool Edit1KeyDown(QKeyEvent* event);

    const std::unique_ptr<Ui::ChangePasswordDialog> m_ui;
};
