#pragma once

#include "core/catalogue/CatalogueMove.h"
#include "core/catalogue/CatalogueStatements.h"
#include "core/catalogue/CatalogueTables.h"
#include "core/database/Database.h"
#include "core/store/LocalStore.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <exception>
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
//
// Its controls are in LoginServer.ui. Those whose names say nothing: leftColumnFrame the sunken frame around
// the left column; serverImage the server picture; familyLabel "软件名称：" above familyComboBox, the product
// family; noteMarkLabel "【注】" and noteLabel the note above productNamePages, one page of product names
// (firstFamilyProduct1Label to secondFamilyProduct3Label) per family; loginHeadingLabel the heading of the
// login fields; serverCaptionTopLabel and serverCaptionBottomLabel "数据库" "服务器名", the caption of
// serverEdit, the server name; userNameLabel "用户名" beside userNameEdit; passwordLabel "密码" beside
// passwordEdit, the database password; loginButton 登录, exitButton 退出. On the right accountSetsPanel holds
// currentSetsGroupBox "当前帐套" with currentSetsGrid, the current account sets (the catalogue table), then
// moveButtonsPanel with hideOneButton to restoreAllButton (hide one, restore one, hide all, restore all),
// then hiddenSetsGroupBox "隐藏帐套" with hiddenSetsGrid, the hidden ones (the backup table). mainMenuBar
// holds systemMenu "系统" with setPasswordAction "设置本软件密码" and exitAction "退出".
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
        QString UserName;
        QString Server;
        QString DbPassword;
        std::int32_t SoftIndex;
    };
    CachedInputs Cached() const;
    // The database connection, to be looked at, and the settings it connects with (its timeouts).
    const database::Connection& Connection() const { return ADOConn; }
    void SetConnectionSettings(const database::ConnectionSettings& Settings) {
        ADOConn.setSettings(Settings);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ComboBox1Change();
    void ComboBox1Exit();
    bool ComboBox1KeyDown(QKeyEvent* Key);
    // One handler for serverEdit, userNameEdit and passwordEdit.
    void UserName_EditEnter(QLineEdit* Sender);
    void UserName_EditExit();
    void Edit2Exit();
    void Edit1Exit();
    // One handler for serverEdit and userNameEdit.
    bool UserName_EditKeyDown(QKeyEvent* Key);
    bool Edit1KeyDown(QKeyEvent* Key);
    void BitBtn1Click();
    void BitBtn2Click();
    void N2Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();

    // What the form file cannot hold: the pictures, the grids' columns and the wiring.
    void SetUpLeftColumn();
    void SetUpRightColumn();
    void SetUpMenu();
    // The enabled controls of the connected state; the login runs it once it has connected.
    void SetConnectedControls();
    void ActiveControlChanged(QWidget* Now);

    // Server login.
    void Login();
    // -2: the account-set table is missing; -1: it exists, its backup table does not; 1: both exist.
    std::int32_t CheckTables(const QString& MainTable, const QString& BackupTable);
    void CreateBackupTable(const QString& BackupTable);
    void EnterConnectedState();

    // Account-set catalogue. Codes: 'C' and 'H' list the current and the hidden account sets; 'D' hides
    // and 'T' restores the account set in the given row of currentSetsGrid or hiddenSetsGrid.
    void SelectFamilyTables(std::int32_t Index);
    void RunCatalogStatement(QChar Code, std::int32_t Row);
    void FillGrid(AccountGrid* Grid);
    void RefreshGrids();
    // Hide or restore one: the current row of the grid, or the rows chosen with it. All: every filled
    // row of the grid as shown.
    void MoveCurrentRow(AccountGrid* Grid, QChar Code);
    void MoveAllRows(AccountGrid* Grid, QChar Code);
    // Several chosen rows of the grid: moved together, reloaded once, one message at most. A lone
    // current row takes MoveCurrentRow's own path.
    void MoveChosenRows(AccountGrid* Grid, QChar Code, const std::vector<int>& Rows);
    // After a lost connection, connects anew with the login of the connected state, saving nothing;
    // false when that fails too.
    bool Reconnect(std::exception_ptr* Failure = nullptr);
    // "D" hides, "T" restores the given account sets; `Failed` hears of each that stays where it was.
    // A lost connection ends the moves and passes on.
    void MoveAccountSets(QChar Code, const std::vector<catalogue::AccountSet>& Sets,
                         const catalogue::MoveFailure& Failed);
    // Both lists again after a move, unless the move lost the connection.
    void ReloadAfterMove();
    // Every message of the login and of the catalogue: title "错误", button "myok", icon "stop".
    void ShowError(const QString& Text);
    // The catalogue's one message, with its cause in the diagnostic log.
    void ShowBusy(std::exception_ptr Error);
    catalogue::FamilyTables Tables() const;

    const std::unique_ptr<Ui::AccountSetWindow> m_ui;
    const store::LocalStore m_store;
    QString m_softwarePassword;
    // The one database connection and its one statement slot; the slot needs the connection, so the
    // connection comes first.
    database::Connection ADOConn;
    database::Query ADOQuery1{ADOConn};
    // Whether the server runs DELETE ... OUTPUT ... INTO; learnt at the first refusal.
    bool m_outputClause = true;
    QString m_userName;
    QString m_server;
    QString m_dbPassword;
    QString m_mainTable;
    QString m_backupTable;
    QString m_nameColumn;
    QString m_dbColumn;
    std::int32_t m_softIndex = -1;
    // The control of this window that has, or last had, the focus.
    QWidget* m_activeControl = nullptr;
    QMetaObject::Connection m_focusWatch;
};
