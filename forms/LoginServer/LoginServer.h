#pragma once

#include "catalogue/CatalogueMove.h"
#include "catalogue/CatalogueStatements.h"
#include "catalogue/CatalogueTables.h"
#include "platform/Database.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <exception>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TSupGrids;

// The account-set tool window: family, server and database login on the left, the current and the
// hidden account sets on the right. Not connected when it opens; the login switches it to connected.
class TLoginServerFm : public QMainWindow {
    Q_OBJECT
public:
    explicit TLoginServerFm(QWidget* parent = nullptr);
    ~TLoginServerFm() override;

    QFrame* Bevel1;            // the sunken frame around the left column
    QPushButton* BitBtn1;      // 登录: the login
    QPushButton* BitBtn2;      // 退出: closes the window
    QLabel* Image1;            // the server picture
    QFrame* Panel2;            // the right column: both lists and the speed buttons
    QFrame* Panel3;            // holds the four speed buttons between the lists
    QLabel* Label4;            // "软件名称："
    QComboBox* ComboBox1;      // the product family
    QGroupBox* GroupBox1;      // "隐藏帐套": holds the hidden list SupGrids2
    TSupGrids* SupGrids2;      // the hidden account sets (the backup table)
    QGroupBox* GroupBox2;      // "当前帐套": holds the current list SupGrids1
    TSupGrids* SupGrids1;      // the current account sets (the catalogue table)
    QLabel* Label5;            // "【注】"
    QLabel* Label6;            // "本设置将对下列软件有效"
    QStackedWidget* Notebook1; // one page of product names per family
    QLabel* Label7;            // Label7 to Label12: the product names on the pages
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label12;
    QToolButton* SpeedButton1; // hide one
    QToolButton* SpeedButton2; // restore one
    QToolButton* SpeedButton3; // hide all
    QToolButton* SpeedButton4; // restore all
    QLabel* Label1;            // "用户名"
    QLineEdit* UserName_Edit;
    QLabel* Label2;   // "密码"
    QLineEdit* Edit1; // the database password
    QLabel* Label3;   // "以下是设置数据库的用户名和密码"
    QMenuBar* MainMenu1;
    QMenu* N1;       // "系统"
    QAction* N2;     // "设置本软件密码": the change dialog
    QAction* N3;     // "退出"
    QLabel* Label13; // "数据库" above "服务器名" (Label14)
    QLabel* Label14;
    QLineEdit* Edit2; // the database server name
    // The one database connection and its one statement slot; the slot needs the connection, so the
    // connection comes first.
    platform::Connection ADOConn;
    platform::Query ADOQuery1{ADOConn};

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct LoginServerFmAccess; // tests read the private state through it

    void CreateLeftColumn(QWidget* Client);
    void CreateRightColumn(QWidget* Client);
    void CreateMenu();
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
