#include "core/catalogue/Session.h"

#include "core/database/ConnectionString.h"
#include "core/database/Diagnostics.h"
#include "core/database/ServerTrust.h"

namespace catalogue {

namespace {

const QString kBusy = QStringLiteral("网络繁忙，请稍后再试！");
// Another client (the accounting product, a report) holds the catalogue's tables.
const QString kInUse = QStringLiteral("帐套列表正被其他程序使用，请稍后再试！");
const QString kNotShown = QStringLiteral("(nothing; the lists stay as they were)");

// A login stopped for the server's certificate has a message of its own: the user has to act on it.
std::optional<QString> trustMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const database::TrustError& e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

Session::Session(database::ConnectionSettings settings) : m_connection(std::move(settings)) {}

LoginResult Session::login(const database::LoginDetails& login, int family) {
    m_connection.setLoginDetails(login);
    m_connection.open();
    database::logConnected(m_connection);
    selectFamilyTables(family, m_tables);
    switch (tableState(m_query, m_tables)) {
    case TableState::CatalogueMissing: {
        const QString text = QStringLiteral("软件名称设置不正确！");
        database::logFailure(text, QStringLiteral("master has no table %1").arg(m_tables.mainTable),
                             m_connection);
        m_connection.close();
        return {LoginStatus::WrongFamily, text};
    }
    case TableState::BackupMissing:
        createBackupTable(m_query, m_tables.backupTable);
        break;
    case TableState::BothExist:
        break;
    }
    return {LoginStatus::LoggedIn, {}};
}

QString Session::loginFailure(std::exception_ptr error) const {
    const QString text =
        trustMessage(error).value_or(QStringLiteral("登录失败，请确认输入正确的服务器设置！"));
    database::logFailure(text, error, m_connection);
    return text;
}

QString Session::busy(std::exception_ptr error) const {
    const QString text = trustMessage(error).value_or(kBusy);
    database::logFailure(text, error, m_connection);
    return text;
}

QString Session::inUse(std::exception_ptr error) const {
    database::logFailure(kInUse, error, m_connection);
    return kInUse;
}

std::optional<QString> Session::openListing(Listed which, bool quiet) {
    try {
        // The request before may have brought the listing already: the login's table check, or the
        // move.
        catalogue::openListing(m_query, m_tables, which);
        return std::nullopt;
    } catch (...) {
        if (quiet) {
            database::logFailure(kNotShown, std::current_exception(), m_connection);
            return kNotShown;
        }
        return busy(std::current_exception());
    }
}

bool Session::openListingsWithoutWaiting() {
    try {
        m_connection.open();
        // Its own statement slot: the listings' results wait in the session's slot meanwhile.
        database::Query lockTimeout(m_connection);
        setStatement(lockTimeout, QStringLiteral("SET LOCK_TIMEOUT 0"));
        lockTimeout.execSql();
        std::exception_ptr error;
        try {
            setStatement(m_query, listingsStatement(m_tables));
            m_query.execBatch();
        } catch (...) {
            error = std::current_exception();
        }
        // Back to the server's default, waiting for locks until the query timeout.
        setStatement(lockTimeout, QStringLiteral("SET LOCK_TIMEOUT -1"));
        lockTimeout.execSql();
        if (error)
            std::rethrow_exception(error);
        return true;
    } catch (...) {
        database::logFailure(kNotShown, std::current_exception(), m_connection);
        return false;
    }
}

Listing Session::readListing() {
    return catalogue::readListing(m_query, m_tables);
}

MoveResult Session::move(Move move, const std::vector<AccountSet>& sets, bool listWithTheMove) {
    if (!m_connection.isOpen()) {
        try {
            m_connection.open();
        } catch (...) {
            return {busy(std::current_exception()), false};
        }
    }
    // The log has a line for each set that stayed where it was; the user gets one message for them
    // all, and the reloaded lists show which sets stayed.
    bool failed = false;
    std::size_t moved = 0;
    try {
        const bool hide = move == Move::Hide;
        moveAccountSets(
            m_connection, m_query, m_tables, hide ? m_tables.mainTable : m_tables.backupTable,
            hide ? m_tables.backupTable : m_tables.mainTable, sets,
            [&](std::size_t, const database::DatabaseError& error) {
                busy(std::make_exception_ptr(error));
                failed = true;
            },
            m_outputClause, listWithTheMove, &moved);
    } catch (const database::DatabaseError& error) {
        if (blockedByAnotherClient(error)) {
            // Another client holds the tables: the press ends at its first refusal, since every
            // further statement would wait as long to be refused as well. The lists shown stay true
            // unless sets moved before; those are listed only if that costs no wait.
            MoveResult result;
            result.message = inUse(std::current_exception());
            result.reloadWithoutWaiting = moved > 0;
            return result;
        }
        busy(std::current_exception());
        failed = true;
    } catch (...) {
        // A lost connection ends the moves; the sets not yet attempted stay.
        busy(std::current_exception());
        failed = true;
    }
    MoveResult result;
    if (failed)
        result.message = kBusy;
    result.reload = m_connection.isOpen();
    return result;
}

} // namespace catalogue
