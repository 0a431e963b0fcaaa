#pragma once

#include "catalogue/CatalogueMove.h"
#include "catalogue/CatalogueStatements.h"
#include "catalogue/CatalogueTables.h"
#include "platform/Database.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;
class TSupGrids;

namespace Ui {
class TLoginServerFm;
}

// The account-set tool window: family, server and database login on the left, the current and the
// hidden account sets on the right. Not connected when it opens; the login switches it to connected.
//
// Its controls are in LoginServer.ui. Those whose names say nothing: Bevel1 the sunken frame around
// the left column; Image1 the server picture; Label4 "软件名称：" above ComboBox1, the product family;
// Label5 "【注】" and Label6 the note above Notebook1, one page of product names (Label7 to Label12)
// per family; Label3 the heading of the login fields; Label13 and Label14 "数据库" "服务器名", the
// caption of Edit2, the server name; Label1 "用户名" beside UserName_Edit; Label2 "密码" beside Edit1,
// the database password; BitBtn1 登录, BitBtn2 退出. On the right Panel2 holds GroupBox2 "当前帐套"
// with SupGrids1, the current account sets (the catalogue table), then Panel3 with SpeedButton1 to
// SpeedButton4 (hide one, restore one, hide all, restore all), then GroupBox1 "隐藏帐套" with
// SupGrids2, the hidden ones (the backup table). MainMenu1 holds N1 "系统" with N2 "设置本软件密码"
// and N3 "退出".
class TLoginServerFm : public QMainWindow {
    Q_OBJECT
public:
    explicit TLoginServerFm(QWidget* parent = nullptr);
    ~TLoginServerFm() override;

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
    const platform::Connection& Connection() const { return ADOConn; }
    void SetConnectionSettings(const platform::ConnectionSettings& Settings) {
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
    // One handler for Edit2, UserName_Edit and Edit1.
    void UserName_EditEnter(QLineEdit* Sender);
    void UserName_EditExit();
    void Edit2Exit();
    void Edit1Exit();
    // One handler for Edit2 and UserName_Edit.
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
    // and 'T' restores the account set in the given row of SupGrids1 or SupGrids2.
    void SelectFamilyTables(std::int32_t Index);
    void RunCatalogStatement(QChar Code, std::int32_t Row);
    void FillGrid(TSupGrids* Grid);
    void RefreshGrids();
    // Hide or restore one: the current row of the grid, or the rows chosen with it. All: every filled
    // row of the grid as shown.
    void MoveCurrentRow(TSupGrids* Grid, QChar Code);
    void MoveAllRows(TSupGrids* Grid, QChar Code);
    // Several chosen rows of the grid: moved together, reloaded once, one message at most. A lone
    // current row takes MoveCurrentRow's own path.
    void MoveChosenRows(TSupGrids* Grid, QChar Code, const std::vector<int>& Rows);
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

    const std::unique_ptr<Ui::TLoginServerFm> FUi;
    // The one database connection and its one statement slot; the slot needs the connection, so the
    // connection comes first.
    platform::Connection ADOConn;
    platform::Query ADOQuery1{ADOConn};
    // Whether the server runs DELETE ... OUTPUT ... INTO; learnt at the first refusal.
    bool FOutputClause = true;
    QString FUserName;
    QString FServer;
    QString FDbPassword;
    QString FMainTable;
    QString FBackupTable;
    QString FNameColumn;
    QString FDbColumn;
    std::int32_t FSoftIndex = -1;
    // The control of this window that has, or last had, the focus.
    QWidget* FActiveControl = nullptr;
    QMetaObject::Connection FFocusWatch;
};
