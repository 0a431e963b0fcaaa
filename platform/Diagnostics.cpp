#include "platform/Diagnostics.h"

#include "platform/ConnectionString.h"

#include <stdexcept>

namespace platform {

// Off by default: the messages go out at the info level, below the category's threshold.
Q_LOGGING_CATEGORY(lcDiagnostics, "zttool.diagnostics", QtWarningMsg)

namespace {

QString orNone(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The connection as the driver got it: the server, the user and the pinned settings, with the password
// replaced by a mask; and what the server answered, when it did.
QString describe(const Connection& connection) {
    QString odbc;
    try {
        odbc = odbc::fromOleDbMasked(connection.connectionString(), connection.settings().driver);
    } catch (const ConnectionStringError& e) {
        odbc = QStringLiteral("(not usable: %1)").arg(QString::fromUtf8(e.what()));
    }
    QString answer = QStringLiteral("not connected");
    try {
        if (connection.isOpen())
            answer = QStringLiteral("TDS %1, server version %2")
                         .arg(orNone(connection.tdsVersion()), orNone(connection.serverVersion()));
    } catch (const std::exception& e) {
        // Logging runs inside the callers' error handlers and must not raise an error of its own.
        answer = QStringLiteral("(unknown: %1)").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("connection: %1 | server answered: %2").arg(odbc, answer);
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        return QStringLiteral("error: %1 | native error: %2 | SQLSTATE: %3")
            .arg(e.text())
            .arg(e.nativeError())
            .arg(orNone(e.sqlState()));
    } catch (const std::exception& e) {
        return QStringLiteral("error: %1 | native error: - | SQLSTATE: -").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("error: (unknown) | native error: - | SQLSTATE: -");
    }
}

} // namespace

void logConnected(const Connection& connection) {
    if (lcDiagnostics().isInfoEnabled())
        qCInfo(lcDiagnostics).noquote() << "connected |" << describe(connection);
}

void logFailure(const QString& shown, std::exception_ptr error, const Connection& connection) {
    if (lcDiagnostics().isInfoEnabled())
        qCInfo(lcDiagnostics).noquote()
            << "shown:" << shown << "|" << describe(error) << "|" << describe(connection);
}

void logFailure(const QString& shown, const QString& reason, const Connection& connection) {
    if (lcDiagnostics().isInfoEnabled())
        qCInfo(lcDiagnostics).noquote()
            << "shown:" << shown << "| reason:" << reason << "|" << describe(connection);
}

} // namespace platform
