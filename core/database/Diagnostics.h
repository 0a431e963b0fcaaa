#pragma once

#include "core/database/Database.h"
#include "core/database/ServerProbe.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <memory>

// The diagnostic log: off unless turned on, with --diagnostics [FILE] (written to that file), or with
// Qt's logging rules, "zttool.diagnostics=true" in QT_LOGGING_RULES or Qt's logging configuration
// file (written to standard error). Behind each fixed message that the user sees it tells an administrator
// why: the error's own text, the server's error number and ODBC state, the connection string as the driver
// got it and the TDS version the server answered; for FreeTDS, its settings that matter and how the session
// is encrypted, or which TLS check or Browser question failed. It never holds a password or a value of a
// row; the screen shows the same whether it is on or off.
namespace database {

Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)

// While the log is on, starts asking the server of the route what encryption it offers and whether its
// certificate passes FreeTDS's checks, on a thread of its own, for the log lines of this login; null
// while the log is off. open() starts it beside the login, so that it adds nothing to the wait.
std::unique_ptr<probe::Examination> examineForTheLog(const Route& route);

// The login connected.
void logConnected(const Connection& connection);
// The user was shown the fixed message "shown" because of the error.
void logFailure(const QString& shown, std::exception_ptr error, const Connection& connection);
// The same for a reason that is no error of the driver or the server.
void logFailure(const QString& shown, const QString& reason, const Connection& connection);

// Turns the log on and appends it, and every other message of Qt's log, to the file at path, one line
// each with its time (UTC); those other messages also go where they went before. A new file is made
// readable and writable by the user alone (0600), missing folders above it for the user alone
// (0700). Call before the application object. Returns why the file cannot be written, or nothing.
QString writeDiagnosticLogTo(const QString& path);

} // namespace database
