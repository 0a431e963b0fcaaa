#include "core/database/Diagnostics.h"

#include "core/database/ConnectionString.h"
#include "core/database/ServerProbe.h"

#include <stdexcept>

namespace database {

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
        odbc = odbc::maskedConnectionString(connection.loginDetails(), connection.settings().driver);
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

probe::TlsSettings tlsSettings(const freetds::Configuration& configuration) {
    probe::TlsSettings settings;
    settings.encryption = configuration.encryption();
    if (const auto ca = configuration.value(QStringLiteral("ca file")))
        settings.caFile = ca->value;
    if (const auto check = configuration.value(QStringLiteral("check certificate hostname"))) {
        const QString v = check->value.toLower();
        settings.checkHostname =
            !(v == QLatin1String("no") || v == QLatin1String("off") || v == QLatin1String("false"));
    }
    return settings;
}

// Where FreeTDS's settings came from: the encryption setting with its file and section, the CA file
// and the host-name check when set.
QString freeTdsSettings(const freetds::Configuration& configuration) {
    QStringList parts;
    for (const char* key : {"encryption", "ca file", "check certificate hostname", "enable tls v1"}) {
        if (const auto s = configuration.value(QLatin1String(key)))
            parts << QStringLiteral("%1 = %2 (%3)").arg(s->key, s->value, s->origin);
    }
    if (!configuration.value(QStringLiteral("encryption")))
        parts.prepend(QStringLiteral("encryption = request (FreeTDS's default)"));
    return parts.join(QStringLiteral(", "));
}

// FreeTDS tells nothing through ODBC of the encryption it negotiated: the server is asked again, with a
// pre-login as FreeTDS sent it, only while the log is on.
QString encryption(const Connection& connection) {
    const auto& route = connection.route();
    if (!route)
        return {};
    try {
        const auto settings = tlsSettings(route->configuration);
        const auto finding = probe::examine(route->host, route->port, settings);
        return QStringLiteral(" | server %1,%2 | FreeTDS settings: %3 | encryption: %4")
            .arg(route->host)
            .arg(route->port)
            .arg(freeTdsSettings(route->configuration), probe::describe(finding, settings));
    } catch (const std::exception& e) {
        return QStringLiteral(" | encryption: (unknown: %1)").arg(QString::fromUtf8(e.what()));
    }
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
        qCInfo(lcDiagnostics).noquote() << "connected |" << describe(connection) + encryption(connection);
}

void logFailure(const QString& shown, std::exception_ptr error, const Connection& connection) {
    if (lcDiagnostics().isInfoEnabled())
        qCInfo(lcDiagnostics).noquote()
            << "shown:" << shown << "|" << describe(error) << "|"
            << describe(connection) + (connection.isOpen() ? QString() : encryption(connection));
}

void logFailure(const QString& shown, const QString& reason, const Connection& connection) {
    if (lcDiagnostics().isInfoEnabled())
        qCInfo(lcDiagnostics).noquote()
            << "shown:" << shown << "| reason:" << reason << "|" << describe(connection);
}

} // namespace database
