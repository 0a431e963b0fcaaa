#include "gui/windows/AccountSetWindow.h"
#include "ui_AccountSetWindow.h"

#include "core/database/ConnectionString.h"
#include "core/store/LocalStore.h"
#include "core/store/StoreError.h"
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

#include <functional>

namespace {

const QColor aqua(0, 255, 255);

} // namespace

AccountSetWindow::CachedInputs AccountSetWindow::cachedInputs() const {
    return {m_userName, m_server, m_dbPassword, m_softIndex};
}

void AccountSetWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        restoreInputs();
}

void AccountSetWindow::restoreInputs() {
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

void AccountSetWindow::onFamilyChanged() {
    m_ui->productNamePages->setCurrentIndex(m_ui->familyComboBox->currentIndex() + 1);
}

void AccountSetWindow::onFamilyLeft() {
    m_softIndex = m_ui->familyComboBox->currentIndex();
}

bool AccountSetWindow::onFamilyKeyPress(QKeyEvent* key) {
    if (!gui::isEnterKey(key))
        return false;
    m_ui->serverEdit->setFocus(Qt::TabFocusReason);
    return true;
}

void AccountSetWindow::onFieldEntered(QLineEdit* field) {
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, aqua);
    field->setPalette(colours);
}

void AccountSetWindow::onUserNameLeft() {
    m_ui->userNameEdit->setPalette(QPalette());
    m_userName = m_ui->userNameEdit->text();
}

void AccountSetWindow::onServerLeft() {
    m_ui->serverEdit->setPalette(QPalette());
    m_server = m_ui->serverEdit->text();
}

void AccountSetWindow::onPasswordLeft() {
    m_ui->passwordEdit->setPalette(QPalette());
    m_dbPassword = m_ui->passwordEdit->text();
}

bool AccountSetWindow::onFieldKeyPress(QKeyEvent* key) {
    if (!gui::isEnterKey(key))
        return false;
    focusNextChild();
    return true;
}

bool AccountSetWindow::onPasswordKeyPress(QKeyEvent* key) {
    if (!gui::isEnterKey(key))
        return false;
    onLoginClicked();
    return true;
}

void AccountSetWindow::onLoginClicked() {
    gui::guarded([this] { logIn(); });
}

void AccountSetWindow::onExitClicked() {
    close();
}

void AccountSetWindow::onSetPasswordTriggered() {
    gui::guarded([this] { m_softwarePassword = showChangePasswordDialog(m_store, m_softwarePassword); });
}

void AccountSetWindow::onHideOneClicked() {
    gui::guarded([this] { moveCurrentRow(m_ui->currentSetsGrid, catalogue::Move::Hide); });
}

void AccountSetWindow::onRestoreOneClicked() {
    gui::guarded([this] { moveCurrentRow(m_ui->hiddenSetsGrid, catalogue::Move::Restore); });
}

void AccountSetWindow::onHideAllClicked() {
    gui::guarded([this] { moveAllRows(m_ui->currentSetsGrid, catalogue::Move::Hide); });
}

void AccountSetWindow::onRestoreAllClicked() {
    gui::guarded([this] { moveAllRows(m_ui->hiddenSetsGrid, catalogue::Move::Restore); });
}

void AccountSetWindow::enableConnectedControls() {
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

void AccountSetWindow::showError(const QString& text) {
    showMessageBox(QStringLiteral("错误"), text, QStringLiteral("myok"), QString(), QStringLiteral("stop"));
}

void AccountSetWindow::showBusy(const QString& text) {
    gui::setDefaultCursor();
    showError(text);
}

void AccountSetWindow::logIn() {
    if (m_ui->familyComboBox->currentIndex() < 0) {
        showError(QStringLiteral("请先选择软件名称！"));
        m_ui->familyComboBox->setFocus();
        return;
    }
    if (gbk::trimmed(m_ui->serverEdit->text()).isEmpty()) {
        showError(QStringLiteral("请先输入数据库服务器名！"));
        m_ui->serverEdit->setFocus();
        return;
    }
    if (gbk::trimmed(m_ui->userNameEdit->text()).isEmpty()) {
        showError(QStringLiteral("请先输入用户名！"));
        m_ui->userNameEdit->setFocus();
        return;
    }
    // A character that would change the server used is refused before anything connects.
    if (const auto problem = database::odbc::serverNameProblem(m_ui->serverEdit->text())) {
        showError(*problem);
        m_ui->serverEdit->setFocus();
        return;
    }
    try {
        gui::setHourglassCursor();
        // The edits as typed: the trimming above only decides whether a field counts as empty.
        const catalogue::LoginResult result = m_session.login(
            {m_ui->serverEdit->text(), m_ui->userNameEdit->text(), m_ui->passwordEdit->text()},
            m_ui->familyComboBox->currentIndex());
        if (result.status == catalogue::LoginStatus::WrongFamily) {
            showError(result.message);
            gui::setDefaultCursor();
            m_ui->familyComboBox->setFocus();
            return;
        }
        gui::setDefaultCursor();
        const QString notRemembered = rememberLogin();
        enterConnectedState();
        if (!notRemembered.isEmpty() && isVisible())
            showMessageBox(QStringLiteral("提示"),
                           QStringLiteral("已登录，但本次的登录设置未能保存，下次启动时需要重新输入：\n%1")
                               .arg(notRemembered),
                           QStringLiteral("myok"), QString(), QStringLiteral("j"));
    } catch (...) {
        gui::setDefaultCursor();
        showError(m_session.loginFailure(std::current_exception()));
        gui::setDefaultCursor();
        m_ui->familyComboBox->setFocus();
    }
}

QString AccountSetWindow::rememberLogin() {
    // A folder or file this user may not write (a read-only share, an administrator's file) costs the
    // login nothing: what could not be saved is said once the lists are shown.
    QStringList failures;
    const auto attempt = [&failures](const std::function<void()>& save) {
        try {
            save();
        } catch (const store::StoreError& error) {
            failures << QString::fromStdString(error.what());
        }
    };
    // The cached fields, not the edits: what the user last left each field with.
    attempt([this] { m_store.saveLastLogin({m_userName, m_server, m_softIndex}); });
    attempt([this] { m_store.writePassword(store::PasswordFile::Database, m_dbPassword); });
    return failures.join(QLatin1Char('\n'));
}

void AccountSetWindow::enterConnectedState() {
    try {
        gui::setHourglassCursor();
        enableConnectedControls();
        if (!reloadLists()) {
            // The lists cannot be shown, and the user has been told: the window ends.
            gui::setDefaultCursor();
            close();
            return;
        }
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

bool AccountSetWindow::fillGrid(AccountGrid* grid, catalogue::Listed which, bool quiet) {
    if (const std::optional<QString> message = m_session.openListing(which, quiet)) {
        if (!quiet)
            showBusy(*message);
        return false;
    }
    const catalogue::Listing listing = m_session.readListing();
    grid->setRowCount(catalogue::gridRowCount(listing.count));
    grid->clearRows();
    // The rows before a NULL stay filled; the current row and the cursor are left as they were.
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const int r = int(i) + 1;
        grid->setCell(0, r, QString::number(r));
        grid->setCell(1, r, listing.rows[i].name);
        grid->setCell(2, r, listing.rows[i].database);
    }
    if (listing.null)
        throw *listing.null;
    // The cursor stays as the caller set it: the hourglass while more database work follows.
    grid->setRow(1);
    grid->viewport()->update();
    return true;
}

bool AccountSetWindow::reloadLists(bool quiet) {
    return fillGrid(m_ui->currentSetsGrid, catalogue::Listed::Current, quiet) &&
           fillGrid(m_ui->hiddenSetsGrid, catalogue::Listed::Hidden, quiet);
}

void AccountSetWindow::moveCurrentRow(AccountGrid* grid, catalogue::Move move) {
    // Only rows in sight are moved: a current row the scroll bar took out of view is brought back
    // first, and the next press moves it.
    if (!grid->rowInSight(grid->row())) {
        grid->showRow(grid->row());
        return;
    }
    if (const std::vector<int> chosen = grid->selectedRows(); chosen.size() > 1) {
        std::vector<catalogue::AccountSet> sets;
        for (int row : chosen)
            if (!grid->cell(0, row).isEmpty())
                sets.push_back({grid->cell(1, row), grid->cell(2, row)});
        // Several chosen rows go to the server together and are reloaded once, after the move.
        if (!sets.empty())
            moveSets(move, sets, false);
        return;
    }
    const int row = grid->row();
    if (!grid->cell(0, row).isEmpty())
        moveSets(move, {{grid->cell(1, row), grid->cell(2, row)}}, true);
}

void AccountSetWindow::moveAllRows(AccountGrid* grid, catalogue::Move move) {
    // The rows moved are those shown when the button was pressed.
    std::vector<catalogue::AccountSet> sets;
    for (int row = 1; row <= grid->rowCount() - 1 && !grid->cell(0, row).isEmpty(); ++row)
        sets.push_back({grid->cell(1, row), grid->cell(2, row)});
    if (!sets.empty())
        moveSets(move, sets, true);
}

void AccountSetWindow::moveSets(catalogue::Move move, const std::vector<catalogue::AccountSet>& sets,
                                bool listWithTheMove) {
    const gui::BusyCursor busy;
    const catalogue::MoveResult result = m_session.move(move, sets, listWithTheMove);
    if (result.message)
        showBusy(*result.message);
    if (result.reload) {
        gui::setHourglassCursor();
        reloadLists();
    } else if (result.reloadWithoutWaiting) {
        gui::setHourglassCursor();
        if (m_session.openListingsWithoutWaiting())
            reloadLists(true);
    }
}

// A field is left when another control of this window takes the focus, whatever moved it there and
// whenever it happens: not when a message box or a drop-down list takes the focus for a while, and
// also when the focus is set while the window is not yet active again after a message box.
void AccountSetWindow::onFocusChanged(QWidget* now) {
    if (!now || now == m_activeControl || !isAncestorOf(now))
        return;
    QWidget* previous = m_activeControl;
    m_activeControl = now;
    if (previous == m_ui->familyComboBox)
        onFamilyLeft();
    else if (previous == m_ui->userNameEdit)
        onUserNameLeft();
    else if (previous == m_ui->serverEdit)
        onServerLeft();
    else if (previous == m_ui->passwordEdit)
        onPasswordLeft();
    if (now == m_ui->serverEdit || now == m_ui->userNameEdit || now == m_ui->passwordEdit)
        onFieldEntered(static_cast<QLineEdit*>(now));
}

bool AccountSetWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_ui->familyComboBox)
            return onFamilyKeyPress(key);
        if (watched == m_ui->serverEdit || watched == m_ui->userNameEdit)
            return onFieldKeyPress(key);
        if (watched == m_ui->passwordEdit)
            return onPasswordKeyPress(key);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
