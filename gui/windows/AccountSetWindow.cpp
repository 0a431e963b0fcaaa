#include "gui/windows/AccountSetWindow.h"
#include "ui_AccountSetWindow.h"

#include "core/catalogue/CatalogueMove.h"
#include "core/database/ConnectionString.h"
#include "core/database/Diagnostics.h"
#include "core/store/LocalStore.h"
#include "core/text/GbkText.h"
#include "gui/application/Application.h"
#include "gui/application/DialogKeys.h"
#include "gui/application/ToolLabel.h"
#include "gui/grid/AccountGrid.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/windows/ChangePasswordDialog.h"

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

AccountSetWindow::CachedInputs AccountSetWindow::Cached() const {
    return {m_userName, m_server, m_dbPassword, m_softIndex};
}

void AccountSetWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void AccountSetWindow::FormShow() {
    // An unreadable file ends the restoring at that step; the window opens all the same.
    gui::guarded([this] {
        m_dbPassword = m_store.readPassword(store::PasswordFile::Database);
        m_ui->passwordEdit->setText(m_dbPassword);

        const store::LastLogin lastLogin = m_store.loadLastLogin();
        m_userName = lastLogin.userName;
        m_server = lastLogin.serverName;
        m_softIndex = lastLogin.familyIndex;
        m_ui->userNameEdit->setText(m_userName);
        m_ui->serverEdit->setText(m_server);

        if (m_softIndex < -1 || m_softIndex > m_ui->familyComboBox->count() - 1)
            m_softIndex = -1;
        if (m_softIndex == -1) {
            m_ui->noteMarkLabel->hide();
            m_ui->noteLabel->hide();
        }
        m_ui->familyComboBox->setCurrentIndex(m_softIndex);
        m_ui->productNamePages->setCurrentIndex(m_softIndex + 1);
        m_ui->familyComboBox->setFocus();
    });
}

void AccountSetWindow::ComboBox1Change() {
    m_ui->productNamePages->setCurrentIndex(m_ui->familyComboBox->currentIndex() + 1);
}

void AccountSetWindow::ComboBox1Exit() {
    m_softIndex = m_ui->familyComboBox->currentIndex();
}

bool AccountSetWindow::ComboBox1KeyDown(QKeyEvent* Key) {
    if (!gui::isEnterKey(Key))
        return false;
    m_ui->serverEdit->setFocus(Qt::TabFocusReason);
    return true;
}

void AccountSetWindow::UserName_EditEnter(QLineEdit* Sender) {
    QPalette Colours = Sender->palette();
    Colours.setColor(QPalette::Base, clAqua);
    Sender->setPalette(Colours);
}

void AccountSetWindow::UserName_EditExit() {
    m_ui->userNameEdit->setPalette(QPalette());
    m_userName = m_ui->userNameEdit->text();
}

void AccountSetWindow::Edit2Exit() {
    m_ui->serverEdit->setPalette(QPalette());
    m_server = m_ui->serverEdit->text();
}

void AccountSetWindow::Edit1Exit() {
    m_ui->passwordEdit->setPalette(QPalette());
    m_dbPassword = m_ui->passwordEdit->text();
}

bool AccountSetWindow::UserName_EditKeyDown(QKeyEvent* Key) {
    if (!gui::isEnterKey(Key))
        return false;
    focusNextChild();
    return true;
}

bool AccountSetWindow::Edit1KeyDown(QKeyEvent* Key) {
    if (!gui::isEnterKey(Key))
        return false;
    BitBtn1Click();
    return true;
}

void AccountSetWindow::BitBtn1Click() {
    gui::guarded([this] { Login(); });
}

void AccountSetWindow::BitBtn2Click() {
    close();
}

void AccountSetWindow::N2Click() {
    gui::guarded([this] { m_softwarePassword = showChangePasswordDialog(m_store, m_softwarePassword); });
}

void AccountSetWindow::SpeedButton1Click() {
    gui::guarded([this] { MoveCurrentRow(m_ui->currentSetsGrid, u'D'); });
}

void AccountSetWindow::SpeedButton2Click() {
    gui::guarded([this] { MoveCurrentRow(m_ui->hiddenSetsGrid, u'T'); });
}

void AccountSetWindow::SpeedButton3Click() {
    gui::guarded([this] { MoveAllRows(m_ui->currentSetsGrid, u'D'); });
}

void AccountSetWindow::SpeedButton4Click() {
    gui::guarded([this] { MoveAllRows(m_ui->hiddenSetsGrid, u'T'); });
}

void AccountSetWindow::SetConnectedControls() {
    m_ui->familyComboBox->setEnabled(false);
    m_ui->currentSetsGrid->setEnabled(true);
    m_ui->hiddenSetsGrid->setEnabled(true);
    m_ui->hideOneButton->setEnabled(true);
    m_ui->restoreOneButton->setEnabled(true);
    m_ui->hideAllButton->setEnabled(true);
    m_ui->restoreAllButton->setEnabled(true);
    m_ui->userNameEdit->setEnabled(false);
    m_ui->passwordEdit->setEnabled(false);
    m_ui->serverEdit->setEnabled(false);
    m_ui->loginButton->setEnabled(false);
}

void AccountSetWindow::ShowError(const QString& Text) {
    showMessageBox(QStringLiteral("错误"), Text, QStringLiteral("myok"), QString(), QStringLiteral("stop"));
}

void AccountSetWindow::Login() {
    if (m_ui->familyComboBox->currentIndex() < 0) {
        ShowError(QStringLiteral("请先选择软件名称！"));
        m_ui->familyComboBox->setFocus();
        return;
    }
    if (gbk::trimmed(m_ui->serverEdit->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入数据库服务器名！"));
        m_ui->serverEdit->setFocus();
        return;
    }
    if (gbk::trimmed(m_ui->userNameEdit->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入用户名！"));
        m_ui->userNameEdit->setFocus();
        return;
    }
    try {
        gui::setHourglassCursor();
        // The edits as typed: the trimming above only decides whether a field counts as empty.
        ADOConn.setConnectionString(database::oledb::loginConnectionString(
            m_ui->passwordEdit->text(), m_ui->userNameEdit->text(), m_ui->serverEdit->text()));
        ADOConn.open();
        database::logConnected(ADOConn);
        SelectFamilyTables(m_ui->familyComboBox->currentIndex());
        const std::int32_t Tables = CheckTables(m_mainTable, m_backupTable);
        if (Tables == -2) {
            const QString Text = QStringLiteral("软件名称设置不正确！");
            database::logFailure(Text, QStringLiteral("master has no table %1").arg(m_mainTable), ADOConn);
            ShowError(Text);
            ADOConn.close();
            gui::setDefaultCursor();
            m_ui->familyComboBox->setFocus();
            return;
        }
        if (Tables == -1)
            CreateBackupTable(m_backupTable);
        gui::setDefaultCursor();
        // The cached fields, not the edits: what the user last left each field with.
        m_store.saveLastLogin({m_userName, m_server, m_softIndex});
        m_store.writePassword(store::PasswordFile::Database, m_dbPassword);
        EnterConnectedState();
    } catch (...) {
        gui::setDefaultCursor();
        const QString Text = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
        database::logFailure(Text, std::current_exception(), ADOConn);
        ShowError(Text);
        gui::setDefaultCursor();
        m_ui->familyComboBox->setFocus();
    }
}

std::int32_t AccountSetWindow::CheckTables(const QString& MainTable, const QString& BackupTable) {
    // The lists that the connected state shows next come with the answer, in the same request.
    catalogue::FamilyTables Family = Tables();
    Family.mainTable = MainTable;
    Family.backupTable = BackupTable;
    return catalogue::tableState(ADOQuery1, Family);
}

void AccountSetWindow::CreateBackupTable(const QString& BackupTable) {
    catalogue::createBackupTable(ADOQuery1, BackupTable);
}

void AccountSetWindow::EnterConnectedState() {
    try {
        gui::setHourglassCursor();
        SetConnectedControls();
        RefreshGrids();
        gui::setDefaultCursor();
        m_ui->currentSetsGrid->setFocus();
    } catch (...) {
        // The lists cannot be shown: the window, and with it the program, ends, but not without the
        // error's own text, so that the user learns why.
        gui::setDefaultCursor();
        gui::reportException(std::current_exception());
        close();
    }
}

void AccountSetWindow::ShowBusy(std::exception_ptr Error) {
    const QString Text = QStringLiteral("网络繁忙，请稍后再试！");
    database::logFailure(Text, Error, ADOConn);
    // The box waits for the user, not for the server.
    gui::setDefaultCursor();
    ShowError(Text);
}

catalogue::FamilyTables AccountSetWindow::Tables() const {
    return {m_mainTable, m_backupTable, m_nameColumn, m_dbColumn};
}

void AccountSetWindow::SelectFamilyTables(std::int32_t Index) {
    catalogue::FamilyTables Family = Tables();
    catalogue::selectFamilyTables(Index, Family);
    m_mainTable = Family.mainTable;
    m_backupTable = Family.backupTable;
    m_nameColumn = Family.nameColumn;
    m_dbColumn = Family.dbColumn;
}

void AccountSetWindow::RunCatalogStatement(QChar Code, std::int32_t Row) {
    try {
        if (Code == u'C' || Code == u'H') {
            // The request before may have brought the listing already: the login's table check, or
            // the move of a hide or restore.
            catalogue::openListing(ADOQuery1, Tables(),
                                   Code == u'C' ? catalogue::Listed::Current : catalogue::Listed::Hidden);
        } else if (Code == u'D' || Code == u'T') {
            const AccountGrid* Grid = Code == u'D' ? m_ui->currentSetsGrid : m_ui->hiddenSetsGrid;
            MoveAccountSets(Code, {{Grid->cell(1, Row), Grid->cell(2, Row)}},
                            [this](std::size_t, const database::DatabaseError& Error) {
                                ShowBusy(std::make_exception_ptr(Error));
                            });
        }
    } catch (...) {
        ShowBusy(std::current_exception());
    }
}

void AccountSetWindow::MoveAccountSets(QChar Code, const std::vector<catalogue::AccountSet>& Sets,
                                       const catalogue::MoveFailure& Failed) {
    const bool Hide = Code == u'D';
    catalogue::moveAccountSets(ADOConn, ADOQuery1, Tables(), Hide ? m_mainTable : m_backupTable,
                               Hide ? m_backupTable : m_mainTable, Sets, Failed, m_outputClause, true);
}

void AccountSetWindow::FillGrid(AccountGrid* Grid) {
    const catalogue::Listing Listing = catalogue::readListing(ADOQuery1, Tables());
    Grid->setRowCount(catalogue::gridRowCount(Listing.count));
    Grid->clearRows();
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

void AccountSetWindow::RefreshGrids() {
    RunCatalogStatement(u'C', 0);
    FillGrid(m_ui->currentSetsGrid);
    RunCatalogStatement(u'H', 0);
    FillGrid(m_ui->hiddenSetsGrid);
}

void AccountSetWindow::MoveCurrentRow(AccountGrid* Grid, QChar Code) {
    if (const std::vector<int> Chosen = Grid->selectedRows(); Chosen.size() > 1) {
        MoveChosenRows(Grid, Code, Chosen);
        return;
    }
    const int Row = Grid->row();
    if (Grid->cell(0, Row).isEmpty())
        return;
    const gui::BusyCursor Busy;
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    RunCatalogStatement(Code, Row);
    ReloadAfterMove();
}

// A move that lost the connection has shown its message, and nothing waits on the server after it:
// the lists stay as they are until the user's next operation connects anew.
void AccountSetWindow::ReloadAfterMove() {
    if (!ADOConn.isOpen())
        return;
    gui::setHourglassCursor();
    RefreshGrids();
}

void AccountSetWindow::MoveChosenRows(AccountGrid* Grid, QChar Code, const std::vector<int>& Rows) {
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
            ADOConn, ADOQuery1, Tables(), Hide ? m_mainTable : m_backupTable,
            Hide ? m_backupTable : m_mainTable, Sets,
            [&](std::size_t, const database::DatabaseError& Error) {
                database::logFailure(Busy, std::make_exception_ptr(Error), ADOConn);
                Failed = true;
            },
            m_outputClause);
    } catch (...) {
        database::logFailure(Busy, std::current_exception(), ADOConn);
        Failed = true;
    }
    if (Failed)
        ShowError(Busy);
    if (Reconnect())
        RefreshGrids();
}

bool AccountSetWindow::Reconnect(std::exception_ptr* Failure) {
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

void AccountSetWindow::MoveAllRows(AccountGrid* Grid, QChar Code) {
    if (Grid->cell(0, 1).isEmpty())
        return;
    const gui::BusyCursor Busy;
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
    std::optional<database::DatabaseError> First;
    std::size_t Refused = 0;
    std::exception_ptr Failure;
    try {
        MoveAccountSets(Code, Sets, [&](std::size_t, const database::DatabaseError& Error) {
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
                : database::DatabaseError(QStringLiteral("%1 of %2 account sets stayed where they were; "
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
void AccountSetWindow::ActiveControlChanged(QWidget* Now) {
    if (!Now || Now == m_activeControl || !isAncestorOf(Now))
        return;
    QWidget* Previous = m_activeControl;
    m_activeControl = Now;
    if (Previous == m_ui->familyComboBox)
        ComboBox1Exit();
    else if (Previous == m_ui->userNameEdit)
        UserName_EditExit();
    else if (Previous == m_ui->serverEdit)
        Edit2Exit();
    else if (Previous == m_ui->passwordEdit)
        Edit1Exit();
    if (Now == m_ui->serverEdit || Now == m_ui->userNameEdit || Now == m_ui->passwordEdit)
        UserName_EditEnter(static_cast<QLineEdit*>(Now));
}

bool AccountSetWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* Key = static_cast<QKeyEvent*>(event);
        if (watched == m_ui->familyComboBox)
            return ComboBox1KeyDown(Key);
        if (watched == m_ui->serverEdit || watched == m_ui->userNameEdit)
            return UserName_EditKeyDown(Key);
        if (watched == m_ui->passwordEdit)
            return Edit1KeyDown(Key);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
