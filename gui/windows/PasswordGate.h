#pragma once

#include "core/store/LocalStore.h"

#include <QDialog>
#include <QString>

#include <memory>

class QKeyEvent;

namespace Ui {
class PasswordGate;
}

// The password gate: asks for the software password before any other window. Accepted only when
// the typed text equals the stored password; a third wrong entry, Exit, Esc or the close box end
// the program (gui::terminate()) and the dialog ends rejected.
class PasswordGate : public QDialog {
    Q_OBJECT
public:
    explicit PasswordGate(store::LocalStore store, QWidget* parent = nullptr);
    ~PasswordGate() override;

    // Esc and the close box end here, as the Exit button does.
    void reject() override;

    // The stored software password that the accepted entry matched: the one in force for the run.
    const QString& acceptedPassword() const { return m_acceptedPassword; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onOkClicked();
    // Enter in the password field presses OK.
    bool onPasswordKeyPressed(QKeyEvent* event);

    const std::unique_ptr<Ui::PasswordGate> m_ui;
    const store::LocalStore m_store;
    QString m_acceptedPassword;
    int m_tries = 0;
};
