#include "core/database/Diagnostics.h"

#include "core/database/ConnectionString.h"
#include "core/database/ServerProbe.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// FreeTDS tells nothing through ODBC of the encryption it negotiated: while the log is on, the server
// is asked itself, with a pre-login as FreeTDS sent it, beside the login (examineForTheLog()). The line
// takes the answer when it has come; otherwise the answer follows on a line of its own, so that the log
// never keeps the user waiting.
QString encryption(const Connection& connection) {
    const auto& route = connection.route();
    if (!route)
        return {};
    try {
        auto settings = tlsSettings(route->configuration);
        QString pinned;
        if (!route->pinnedCertificate.isEmpty()) {
            // FreeTDS was told to require encryption and to trust the remembered certificate alone.
            settings.encryption = QStringLiteral("require");
            pinned = QStringLiteral(" | certificate: the one remembered for the server, SHA-256 %1, trusted "
                                    "alone with encryption = require")
                         .arg(route->pinnedCertificate);
        }
        const QString where = QStringLiteral("server %1,%2").arg(route->host).arg(route->port);
        const QString head = QStringLiteral(" | %1 | FreeTDS settings: %2 | encryption: ")
                                 .arg(where, freeTdsSettings(route->configuration));
        probe::Examination* examination = connection.examination();
        if (!examination)
            return head + QStringLiteral("(not asked: the log was off when the login connected)") + pinned;
        const auto finding = examination->findingOr([where, settings](const probe::Finding& late) {
            qCInfo(lcDiagnostics).noquote() << "encryption of the login before |" << where
                                            << "| encryption:" << probe::describe(late, settings);
        });
        if (finding)
            return head + probe::describe(*finding, settings) + pinned;
        return head + QStringLiteral("(still being asked; the answer follows on a line of its own)") + pinned;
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

// The file of --diagnostics, open for the whole run.
int logFile = -1;
QtMessageHandler previousHandler = nullptr;
std::mutex logMutex;

const char* typeName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

void writeToLogFile(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool diagnostics = context.category && std::strcmp(context.category, "zttool.diagnostics") == 0;
    const QByteArray line =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + QLatin1String(typeName(type)) +
         u' ' + QLatin1String(context.category ? context.category : "default") + QStringLiteral(": ") + text +
         u'\n')
            .toUtf8();
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        for (qsizetype done = 0; done < line.size();) {
            const ssize_t n = ::write(logFile, line.constData() + done, size_t(line.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // a full disk loses log lines, never the tool
            done += n;
        }
    }
    if (!diagnostics && previousHandler)
        previousHandler(type, context, text);
}

// Makes the folders above path that are missing, for the user alone.
QString makeFolders(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return {};
    if (const QString error = makeFolders(folder); !error.isEmpty())
        return error;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace

QString writeDiagnosticLogTo(const QString& path) {
    if (const QString error = makeFolders(path); !error.isEmpty())
        return error;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (logFile >= 0)
        ::close(logFile);
    logFile = fd;
    QLoggingCategory::setFilterRules(QStringLiteral("zttool.diagnostics=true"));
    const QtMessageHandler previous = qInstallMessageHandler(writeToLogFile);
    if (previous != writeToLogFile)
        previousHandler = previous;
    return {};
}

std::unique_ptr<probe::Examination> examineForTheLog(const Route& route) {
    if (!lcDiagnostics().isInfoEnabled())
        return nullptr;
    try {
        auto settings = tlsSettings(route.configuration);
        // A remembered certificate makes FreeTDS require encryption on this login.
        if (!route.pinnedCertificate.isEmpty())
            settings.encryption = QStringLiteral("require");
        return std::make_unique<probe::Examination>(route.host, route.port, settings);
    } catch (const std::exception&) {
        return nullptr; // no thread to be had: the log line says the server was not asked
    }
}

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
