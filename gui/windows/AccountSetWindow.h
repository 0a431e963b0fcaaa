#pragma once

#include "core/catalogue/Session.h"
#include "core/database/Database.h"
#include "core/store/LocalStore.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;
class AccountGrid;

namespace Ui {
class AccountSetWindow;
}

// The account-set tool window: family, server and database login on the left, the current and the
// hidden account sets on the right. Not connected when it opens; the login switches it to connected.
// The work with the server is the session's; the window asks it and shows its answers.
class AccountSetWindow : public QMainWindow {
    Q_OBJECT
public:
    // The store keeps the last login and the database password; the software password in force is
    // what the password change dialog checks its old password against.
    AccountSetWindow(store::LocalStore store, QString softwarePassword, QWidget* parent = nullptr);
    ~AccountSetWindow() override;

    // What the window keeps of its inputs: each field's text as it was when last left, and the family
    // as it was when the list was last left. A successful login saves these, not the edits.
    struct CachedInputs {
        QString userName;
        QString server;
        QString dbPassword;
        std::int32_t familyIndex;
    };
    CachedInputs cachedInputs() const;
    // The database connection, to be looked at, and the settings it connects with (its timeouts).
    const database::Connection& connection() const { return m_session.connection(); }
    void setConnectionSettings(const database::ConnectionSettings& settings) {
        m_session.setConnectionSettings(settings);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restoreInputs();
    void onFamilyChanged();
    void onFamilyLeft();
    bool onFamilyKeyPress(QKeyEvent* key);
    // One handler for serverEdit, userNameEdit and passwordEdit.
    void onFieldEntered(QLineEdit* field);
    void onUserNameLeft();
    void onServerLeft();
    void onPasswordLeft();
    // One handler for serverEdit and userNameEdit.
    bool onFieldKeyPress(QKeyEvent* key);
    bool onPasswordKeyPress(QKeyEvent* key);
    void onLoginClicked();
    void onExitClicked();
    void onSetPasswordTriggered();
    void onHideOneClicked();
    void onRestoreOneClicked();
    void onHideAllClicked();
    void onRestoreAllClicked();
    void onFocusChanged(QWidget* now);

    // What the form file cannot hold: the pictures, the grids' columns and the wiring.
    void setUpLeftColumn();
    void setUpRightColumn();
    void setUpMenu();
    // The enabled controls of the connected state; the login runs it once it has connected.
    void enableConnectedControls();

    void logIn();
    // Saves the last login and the database password; what could not be saved, and why, one line each.
    QString rememberLogin();
    void enterConnectedState();

    // False when the listing failed: the grid keeps what it holds, the user has been told once (not at
    // all when `quiet`) and nothing more is asked of the server.
    bool fillGrid(AccountGrid* grid, catalogue::Listed which, bool quiet = false);
    bool reloadLists(bool quiet = false);
    // Hide or restore one: the current row of the grid, or the rows chosen with it. All: every filled
    // row of the grid as shown.
    void moveCurrentRow(AccountGrid* grid, catalogue::Move move);
    void moveAllRows(AccountGrid* grid, catalogue::Move move);
    void moveSets(catalogue::Move move, const std::vector<catalogue::AccountSet>& sets, bool listWithTheMove);
    // Every message of the login and of the catalogue: title "错误", button "myok", icon "stop".
    void showError(const QString& text);
    // A message of the catalogue: the box waits for the user, not for the server.
    void showBusy(const QString& text);

    const std::unique_ptr<Ui::AccountSetWindow> m_ui;
    const store::LocalStore m_store;
    QString m_softwarePassword;
    catalogue::Session m_session;
    QString m_userName;
    QString m_server;
    QString m_dbPassword;
    std::int32_t m_softIndex = -1;
    // The control of this window that has, or last had, the focus.
    QWidget* m_activeControl = nullptr;
    QMetaObject::Connection m_focusWatch;
};
