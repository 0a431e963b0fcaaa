#pragma once

#include "core/store/LocalStore.h"

#include <QDialog>
#include <QString>

#include <memory>

class QKeyEvent;

namespace Ui {
class ChangePasswordDialog;
}

// Opens the software-password change dialog modally and frees it when it closes; returns the
// password in force afterwards: the new one when it was stored, else the one given.
QString showChangePasswordDialog(const store::LocalStore& store, const QString& passwordInForce);

// The change dialog: the old password once, the new one twice. Stores the new password and makes
// it the one in force; Cancel, Esc and the close box store nothing.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(store::LocalStore store, QString passwordInForce, QWidget* parent = nullptr);
    ~ChangePasswordDialog() override;

    const QString& passwordInForce() const { return m_passwordInForce; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onOkClicked();
    // Enter in any of the three fields moves on to the next control.
    bool onEditKeyPressed(QKeyEvent* event);

    const std::unique_ptr<Ui::ChangePasswordDialog> m_ui;
    const store::LocalStore m_store;
    QString m_passwordInForce;
};
