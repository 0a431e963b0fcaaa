#include "forms/LoginServer/LoginServer.h"
#include "ui_LoginServer.h"

#include "catalogue/CatalogueMove.h"
#include "common/t_comm.h"
#include "controls/New_grid.h"
#include "forms/ChangePassword/ChangePassword.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/ConnectionString.h"
#include "platform/Diagnostics.h"
#include "platform/DialogKeys.h"
#include "platform/GbkText.h"
#include "platform/Label.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <optional>

namespace {

const QColor clAqua(0, 255, 255);

} // namespace

TLoginServerFm::CachedInputs TLoginServerFm::Cached() const {
    return {FUserName, FServer, FDbPassword, FSoftIndex};
}

void TLoginServerFm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TLoginServerFm::FormShow() {
    // An unreadable file ends the restoring at that step; the window opens all the same.
    platform::guarded([this] {
        QString Password;
        ReadPassword(QStringLiteral("sa"), Password);
        FDbPassword = Password;
        FUi->Edit1->setText(FDbPassword);

        QString UserName, Server;
        std::int32_t SoftIndex = -1;
        LoadServerSettings(UserName, Server, SoftIndex);
        FUserName = UserName;
        FServer = Server;
        FSoftIndex = SoftIndex;
        FUi->UserName_Edit->setText(FUserName);
        FUi->Edit2->setText(FServer);

        if (FSoftIndex < -1 || FSoftIndex > FUi->ComboBox1->count() - 1)
            FSoftIndex = -1;
        if (FSoftIndex == -1) {
            FUi->Label5->hide();
            FUi->Label6->hide();
        }
        FUi->ComboBox1->setCurrentIndex(FSoftIndex);
        FUi->Notebook1->setCurrentIndex(FSoftIndex + 1);
        FUi->ComboBox1->setFocus();
    });
}

void TLoginServerFm::ComboBox1Change() {
    FUi->Notebook1->setCurrentIndex(FUi->ComboBox1->currentIndex() + 1);
}

void TLoginServerFm::ComboBox1Exit() {
    FSoftIndex = FUi->ComboBox1->currentIndex();
}

bool TLoginServerFm::ComboBox1KeyDown(QKeyEvent* Key) {
    if (!platform::isEnterKey(Key))
        return false;
    FUi->Edit2->setFocus(Qt::TabFocusReason);
    return true;
}

void TLoginServerFm::UserName_EditEnter(QLineEdit* Sender) {
    QPalette Colours = Sender->palette();
    Colours.setColor(QPalette::Base, clAqua);
    Sender->setPalette(Colours);
}

void TLoginServerFm::UserName_EditExit() {
    FUi->UserName_Edit->setPalette(QPalette());
    FUserName = FUi->UserName_Edit->text();
}

void TLoginServerFm::Edit2Exit() {
    FUi->Edit2->setPalette(QPalette());
    FServer = FUi->Edit2->text();
}

void TLoginServerFm::Edit1Exit() {
    FUi->Edit1->setPalette(QPalette());
    FDbPassword = FUi->Edit1->text();
}

bool TLoginServerFm::UserName_EditKeyDown(QKeyEvent* Key) {
    if (!platform::isEnterKey(Key))
        return false;
    focusNextChild();
    return true;
}

bool TLoginServerFm::Edit1KeyDown(QKeyEvent* Key) {
    if (!platform::isEnterKey(Key))
        return false;
    BitBtn1Click();
    return true;
}

void TLoginServerFm::BitBtn1Click() {
    platform::guarded([this] { Login(); });
}

void TLoginServerFm::BitBtn2Click() {
    close();
}

void TLoginServerFm::N2Click() {
    platform::guarded([] { ShowPasswordDialog(); });
}

void TLoginServerFm::SpeedButton1Click() {
    platform::guarded([this] { MoveCurrentRow(FUi->SupGrids1, u'D'); });
}

void TLoginServerFm::SpeedButton2Click() {
    platform::guarded([this] { MoveCurrentRow(FUi->SupGrids2, u'T'); });
}

void TLoginServerFm::SpeedButton3Click() {
    platform::guarded([this] { MoveAllRows(FUi->SupGrids1, u'D'); });
}

void TLoginServerFm::SpeedButton4Click() {
    platform::guarded([this] { MoveAllRows(FUi->SupGrids2, u'T'); });
}

void TLoginServerFm::SetConnectedControls() {
    FUi->ComboBox1->setEnabled(false);
    FUi->SupGrids1->setEnabled(true);
    FUi->SupGrids2->setEnabled(true);
    FUi->SpeedButton1->setEnabled(true);
    FUi->SpeedButton2->setEnabled(true);
    FUi->SpeedButton3->setEnabled(true);
    FUi->SpeedButton4->setEnabled(true);
    FUi->UserName_Edit->setEnabled(false);
    FUi->Edit1->setEnabled(false);
    FUi->Edit2->setEnabled(false);
    FUi->BitBtn1->setEnabled(false);
}

void TLoginServerFm::ShowError(const QString& Text) {
    QString Result;
    ShowSuperMsg(QStringLiteral("错误"), Text, QStringLiteral("myok"), QString(), QStringLiteral("stop"),
                 Result);
}

void TLoginServerFm::Login() {
    if (FUi->ComboBox1->currentIndex() < 0) {
        ShowError(QStringLiteral("请先选择软件名称！"));
        FUi->ComboBox1->setFocus();
        return;
    }
    if (gbk::trimmed(FUi->Edit2->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入数据库服务器名！"));
        FUi->Edit2->setFocus();
        return;
    }
    if (gbk::trimmed(FUi->UserName_Edit->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入用户名！"));
        FUi->UserName_Edit->setFocus();
        return;
    }
    try {
        platform::setHourglassCursor();
        // The edits as typed: the trimming above only decides whether a field counts as empty.
        ADOConn.setConnectionString(platform::oledb::loginConnectionString(
            FUi->Edit1->text(), FUi->UserName_Edit->text(), FUi->Edit2->text()));
        ADOConn.open();
        platform::logConnected(ADOConn);
        SelectFamilyTables(FUi->ComboBox1->currentIndex());
        const std::int32_t Tables = CheckTables(FMainTable, FBackupTable);
        if (Tables == -2) {
            const QString Text = QStringLiteral("软件名称设置不正确！");
            platform::logFailure(Text, QStringLiteral("master has no table %1").arg(FMainTable), ADOConn);
            ShowError(Text);
            ADOConn.close();
            platform::setDefaultCursor();
            FUi->ComboBox1->setFocus();
            return;
        }
        if (Tables == -1)
            CreateBackupTable(FBackupTable);
        platform::setDefaultCursor();
        // The cached fields, not the edits: what the user last left each field with.
        SaveServerSettings(FUserName, FServer, FSoftIndex);
        WritePassword(QStringLiteral("sa"), FDbPassword);
        EnterConnectedState();
    } catch (...) {
        platform::setDefaultCursor();
        const QString Text = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
        platform::logFailure(Text, std::current_exception(), ADOConn);
        ShowError(Text);
        platform::setDefaultCursor();
        FUi->ComboBox1->setFocus();
    }
}

std::int32_t TLoginServerFm::CheckTables(const QString& MainTable, const QString& BackupTable) {
    // The lists that the connected state shows next come with the answer, in the same request.
    catalogue::FamilyTables Family = Tables();
    Family.mainTable = MainTable;
    Family.backupTable = BackupTable;
    return catalogue::tableState(ADOQuery1, Family);
}

void TLoginServerFm::CreateBackupTable(const QString& BackupTable) {
    catalogue::createBackupTable(ADOQuery1, BackupTable);
}

void TLoginServerFm::EnterConnectedState() {
    try {
        platform::setHourglassCursor();
        SetConnectedControls();
        RefreshGrids();
        platform::setDefaultCursor();
        FUi->SupGrids1->setFocus();
    } catch (...) {
        // The lists cannot be shown: the window, and with it the program, ends, but not without the
        // error's own text, so that the user learns why.
        platform::setDefaultCursor();
        platform::reportException(std::current_exception());
        close();
    }
}

void TLoginServerFm::ShowBusy(std::exception_ptr Error) {
    const QString Text = QStringLiteral("网络繁忙，请稍后再试！");
    platform::logFailure(Text, Error, ADOConn);
    // The box waits for the user, not for the server.
    platform::setDefaultCursor();
    ShowError(Text);
}

catalogue::FamilyTables TLoginServerFm::Tables() const {
    return {FMainTable, FBackupTable, FNameColumn, FDbColumn};
}

void TLoginServerFm::SelectFamilyTables(std::int32_t Index) {
    catalogue::FamilyTables Family = Tables();
    catalogue::selectFamilyTables(Index, Family);
    FMainTable = Family.mainTable;
    FBackupTable = Family.backupTable;
    FNameColumn = Family.nameColumn;
    FDbColumn = Family.dbColumn;
}

void TLoginServerFm::RunCatalogStatement(QChar Code, std::int32_t Row) {
    try {
        if (Code == u'C' || Code == u'H') {
            // The request before may have brought the listing already: the login's table check, or
            // the move of a hide or restore.
            catalogue::openListing(ADOQuery1, Tables(),
                                   Code == u'C' ? catalogue::Listed::Current : catalogue::Listed::Hidden);
        } else if (Code == u'D' || Code == u'T') {
            const TSupGrids* Grid = Code == u'D' ? FUi->SupGrids1 : FUi->SupGrids2;
            MoveAccountSets(Code, {{Grid->cell(1, Row), Grid->cell(2, Row)}},
                            [this](std::size_t, const platform::DatabaseError& Error) {
                                ShowBusy(std::make_exception_ptr(Error));
                            });
        }
    } catch (...) {
        ShowBusy(std::current_exception());
    }
}

void TLoginServerFm::MoveAccountSets(QChar Code, const std::vector<catalogue::AccountSet>& Sets,
                                     const catalogue::MoveFailure& Failed) {
    const bool Hide = Code == u'D';
    catalogue::moveAccountSets(ADOConn, ADOQuery1, Tables(), Hide ? FMainTable : FBackupTable,
                               Hide ? FBackupTable : FMainTable, Sets, Failed, FOutputClause, true);
}

void TLoginServerFm::FillGrid(TSupGrids* Grid) {
    const catalogue::Listing Listing = catalogue::readListing(ADOQuery1, Tables());
    Grid->setRowCount(catalogue::gridRowCount(Listing.count));
    Grid->ClearRows();
    // The rows before a NULL stay filled; the current row and the cursor are left as they were.
    for (std::size_t i = 0; i < Listing.rows.size(); ++i) {
        const int r = int(i) + 1;
        Grid->setCell(0, r, QString::number(r));
        Grid->setCell(1, r, Listing.rows[i].name);
        Grid->setCell(2, r, Listing.rows[i].database);
    }
    if (Listing.null)
        throw *Listing.null;
    // The cursor stays as the caller set it: the hourglass while more database work follows.
    Grid->setRow(1);
    Grid->viewport()->update();
}

void TLoginServerFm::RefreshGrids() {
    RunCatalogStatement(u'C', 0);
    FillGrid(FUi->SupGrids1);
    RunCatalogStatement(u'H', 0);
    FillGrid(FUi->SupGrids2);
}

void TLoginServerFm::MoveCurrentRow(TSupGrids* Grid, QChar Code) {
    if (const std::vector<int> Chosen = Grid->selectedRows(); Chosen.size() > 1) {
        MoveChosenRows(Grid, Code, Chosen);
        return;
    }
    const int Row = Grid->row();
    if (Grid->cell(0, Row).isEmpty())
        return;
    const platform::BusyCursor Busy;
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    RunCatalogStatement(Code, Row);
    ReloadAfterMove();
}

// A move that lost the connection has shown its message, and nothing waits on the server after it:
// the lists stay as they are until the user's next operation connects anew.
void TLoginServerFm::ReloadAfterMove() {
    if (!ADOConn.isOpen())
        return;
    platform::setHourglassCursor();
    RefreshGrids();
}

void TLoginServerFm::MoveChosenRows(TSupGrids* Grid, QChar Code, const std::vector<int>& Rows) {
    std::vector<catalogue::AccountSet> Sets;
    for (int Row : Rows)
        if (!Grid->cell(0, Row).isEmpty())
            Sets.push_back({Grid->cell(1, Row), Grid->cell(2, Row)});
    if (Sets.empty())
        return;
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    // The chosen rows go to the server together, as "hide all" sends its rows, and cost the user one
    // message however many of them stay where they were; the log has a line for each.
    const bool Hide = Code == u'D';
    const QString Busy = QStringLiteral("网络繁忙，请稍后再试！");
    bool Failed = false;
    try {
        catalogue::moveAccountSets(
            ADOConn, ADOQuery1, Tables(), Hide ? FMainTable : FBackupTable, Hide ? FBackupTable : FMainTable,
            Sets,
            [&](std::size_t, const platform::DatabaseError& Error) {
                platform::logFailure(Busy, std::make_exception_ptr(Error), ADOConn);
                Failed = true;
            },
            FOutputClause);
    } catch (...) {
        platform::logFailure(Busy, std::current_exception(), ADOConn);
        Failed = true;
    }
    if (Failed)
        ShowError(Busy);
    if (Reconnect())
        RefreshGrids();
}

bool TLoginServerFm::Reconnect(std::exception_ptr* Failure) {
    if (ADOConn.isOpen())
        return true;
    try {
        ADOConn.open();
        return true;
    } catch (...) {
        if (Failure)
            *Failure = std::current_exception();
        return false;
    }
}

void TLoginServerFm::MoveAllRows(TSupGrids* Grid, QChar Code) {
    if (Grid->cell(0, 1).isEmpty())
        return;
    const platform::BusyCursor Busy;
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    // The rows moved are those shown when the button was pressed; they go to the server together, in
    // as few requests as it allows, and the grids are reloaded once.
    std::vector<catalogue::AccountSet> Sets;
    for (int Row = 1; Row <= Grid->rowCount() - 1 && !Grid->cell(0, Row).isEmpty(); ++Row)
        Sets.push_back({Grid->cell(1, Row), Grid->cell(2, Row)});
    // One message for the press, however many sets stay where they were: a refusal that repeats has
    // one cause (another client's lock, most often), and the reloaded lists show which sets stayed.
    std::optional<platform::DatabaseError> First;
    std::size_t Refused = 0;
    std::exception_ptr Failure;
    try {
        MoveAccountSets(Code, Sets, [&](std::size_t, const platform::DatabaseError& Error) {
            if (Refused++ == 0)
                First = Error;
        });
    } catch (...) {
        // A lost connection ends the moves; the rows not yet attempted stay.
        Failure = std::current_exception();
    }
    if (!Failure && First)
        Failure = std::make_exception_ptr(
            Refused == 1
                ? *First
                : platform::DatabaseError(QStringLiteral("%1 of %2 account sets stayed where they were; "
                                                         "the first because: %3")
                                              .arg(Refused)
                                              .arg(Sets.size())
                                              .arg(First->text()),
                                          First->nativeError(), First->sqlState()));
    if (Failure)
        ShowBusy(Failure);
    ReloadAfterMove();
}

// A field is left when another control of this window takes the focus, whatever moved it there and
// whenever it happens: not when a message box or a drop-down list takes the focus for a while, and
// also when the focus is set while the window is not yet active again after a message box.
void TLoginServerFm::ActiveControlChanged(QWidget* Now) {
    if (!Now || Now == FActiveControl || !isAncestorOf(Now))
        return;
    QWidget* Previous = FActiveControl;
    FActiveControl = Now;
    if (Previous == FUi->ComboBox1)
        ComboBox1Exit();
    else if (Previous == FUi->UserName_Edit)
        UserName_EditExit();
    else if (Previous == FUi->Edit2)
        Edit2Exit();
    else if (Previous == FUi->Edit1)
        Edit1Exit();
    if (Now == FUi->Edit2 || Now == FUi->UserName_Edit || Now == FUi->Edit1)
        UserName_EditEnter(static_cast<QLineEdit*>(Now));
}

bool TLoginServerFm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* Key = static_cast<QKeyEvent*>(event);
        if (watched == FUi->ComboBox1)
            return ComboBox1KeyDown(Key);
        if (watched == FUi->Edit2 || watched == FUi->UserName_Edit)
            return UserName_EditKeyDown(Key);
        if (watched == FUi->Edit1)
            return Edit1KeyDown(Key);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
