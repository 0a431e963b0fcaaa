#pragma once

#include "core/catalogue/CatalogueMove.h"
#include "core/catalogue/CatalogueStatements.h"
#include "core/catalogue/CatalogueTables.h"
#include "core/database/Database.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace catalogue {

enum class Move { Hide, Restore };

enum class LoginStatus {
    LoggedIn,
    // The family's account-set table is not on the server: the family chosen is not the server's.
    WrongFamily,
};

struct LoginResult {
    LoginStatus status;
    // What to tell the user when not logged in.
    QString message;
};

struct MoveResult {
    // The one message of the move, if any: however many sets stayed where they were, and whether the
    // connection was lost or could not be made again, the user is told once.
    std::optional<QString> message;
    // Whether the lists are worth reloading: not after a lost connection, since nothing waits on the
    // server after the message; the next operation connects anew.
    bool reload = false;
    // Another client held the tables and stopped the move after some sets had moved: the lists are
    // worth reloading only where that costs no wait (openListingsWithoutWaiting()).
    bool reloadWithoutWaiting = false;
};

// One user's work with the catalogue of one server: the connection and its one statement slot, the
// login with its table checks, the listings, and the moves between the family's two tables with their
// messages. Messages come back as text for the caller to show; their causes go to the diagnostic log.
// Holds no widgets.
class Session {
public:
    explicit Session(database::ConnectionSettings settings = {});

    const database::Connection& connection() const { return m_connection; }
    // Takes effect at the next connection.
    void setConnectionSettings(const database::ConnectionSettings& settings) {
        m_connection.setSettings(settings);
    }
    // How every connection of the session trusts the server's certificate, reconnections included.
    void setCertificateTrust(std::shared_ptr<database::CertificateTrust> trust) {
        m_connection.setCertificateTrust(std::move(trust));
    }

    // Connects as `login` says, picks the family's tables and checks them: the backup table is created
    // when missing, and both listings come with the answer, for openListing(). A missing account-set
    // table closes the connection again. Throws when the server cannot be reached or refuses a step.
    LoginResult login(const database::LoginDetails& login, int family);
    // Logs why a login failed; the message to show.
    QString loginFailure(std::exception_ptr error) const;

    // Opens the listing of one of the two tables for readListing(); a failure is logged and its
    // message returned, with nothing open. `quiet`: the caller shows no message, and the log says so.
    std::optional<QString> openListing(Listed which, bool quiet = false);
    // Lists both tables for openListing() without waiting for another client's locks, connecting anew
    // when the connection was lost; false, logged, when they cannot be listed at once.
    bool openListingsWithoutWaiting();
    // The rows of the listing last opened; throws when none is open.
    Listing readListing();

    // Hides or restores the account sets: connects anew first when the connection was lost, moves them
    // together and says what to show and whether to reload. With `listWithTheMove`, the last request of
    // the move also brings both listings, so that the reload costs no request of its own.
    MoveResult move(Move move, const std::vector<AccountSet>& sets, bool listWithTheMove = true);

private:
    // Logs the catalogue's one message with its cause; the message.
    QString busy(std::exception_ptr error) const;
    QString inUse(std::exception_ptr error) const;

    // The one connection and its one statement slot; the slot needs the connection, so it comes first.
    database::Connection m_connection;
    database::Query m_query{m_connection};
    FamilyTables m_tables;
    // Whether the server runs DELETE ... OUTPUT ... INTO; learnt at the first refusal.
    bool m_outputClause = true;
};

} // namespace catalogue
