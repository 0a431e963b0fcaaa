#include "core/database/ConnectionString.h"

#include "core/text/GbkText.h"

#include <QStringList>

namespace database {

ConnectionStringError::ConnectionStringError(const QString& reason)
    : std::runtime_error(reason.toStdString()) {}

bool LoginDetails::sendsPassword() const {
    return !gbk::trimmed(password).isEmpty();
}

namespace odbc {
namespace {

// What a value means, for error texts.
struct Named {
    const char* what;
    QString value;
};

void requireNoNul(const Named& v) {
    if (v.value.contains(QChar(0)))
        throw ConnectionStringError(
            QStringLiteral("The %1 holds a NUL character").arg(QLatin1String(v.what)));
}

// Qt's ODBC driver takes a connection string holding ".dsn" anywhere for a file data source name.
void requireNoFileDsnMarker(const Named& v) {
    if (v.value.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        throw ConnectionStringError(
            QStringLiteral("The %1 holds \".dsn\", which the ODBC layer would take for a file data source")
                .arg(QLatin1String(v.what)));
}

// FreeTDS 1.3 reads a braced value up to the first "};" without undoing doubled braces, FreeTDS 1.4 and
// unixODBC undo them. A value goes in braces only when it must (";" inside or "{" in front), and such a
// value must hold no "}" so that every reader sees the same text.
QString freeTdsValue(const Named& v) {
    requireNoNul(v);
    requireNoFileDsnMarker(v);
    if (!v.value.contains(u';') && !v.value.startsWith(u'{'))
        return v.value;
    if (v.value.contains(u'}'))
        throw ConnectionStringError(
            QStringLiteral(
                "The %1 holds \"}\" together with \";\" or a leading \"{\", which the FreeTDS ODBC "
                "driver cannot receive unchanged")
                .arg(QLatin1String(v.what)));
    return u'{' + v.value + u'}';
}

QString standardValue(const Named& v) {
    requireNoNul(v);
    requireNoFileDsnMarker(v);
    static const QString special = QStringLiteral(";{}=");
    bool braces = !v.value.isEmpty() && (v.value.front().isSpace() || v.value.back().isSpace());
    for (QChar c : v.value)
        braces = braces || special.contains(c);
    if (!braces)
        return v.value;
    QString doubled = v.value;
    doubled.replace(u'}', QStringLiteral("}}"));
    return u'{' + doubled + u'}';
}

QString driverName(const QString& driver) {
    if (driver.isEmpty() || driver.contains(u'}') || driver.contains(u'{') || driver.contains(QChar(0)))
        throw ConnectionStringError(QStringLiteral("The ODBC driver name \"%1\" is not usable").arg(driver));
    return u'{' + driver + u'}';
}

} // namespace

QString defaultDriver() {
    return QStringLiteral(ZT_ODBC_DRIVER);
}

Dialect DriverSettings::effectiveDialect() const {
    if (dialect)
        return *dialect;
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ? Dialect::FreeTds
                                                                          : Dialect::Standard;
}

DataSource DataSource::parse(const QString& text) {
    // Host names hold no blanks; the original provider ignored blanks around the name as well.
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        rest = rest.mid(4).trimmed();
    DataSource source;
    // "a,b,1433" could mean host "a,b" or port "b,1433"; whichever is meant, guessing connects
    // somewhere the user did not ask for.
    if (rest.count(u',') > 1)
        throw ConnectionStringError(
            QStringLiteral("The server name \"%1\" has more than one comma").arg(text));
    const qsizetype comma = rest.indexOf(u',');
    if (comma >= 0) {
        const QString portText = rest.mid(comma + 1).trimmed();
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535 || portText.startsWith(u'+'))
            throw ConnectionStringError(QStringLiteral("The server name \"%1\" has no valid port").arg(text));
        source.port = port;
        rest = rest.left(comma).trimmed();
    }
    const qsizetype backslash = rest.indexOf(u'\\');
    if (backslash >= 0) {
        source.instance = rest.mid(backslash + 1).trimmed();
        rest = rest.left(backslash).trimmed();
        if (source.instance.isEmpty())
            throw ConnectionStringError(
                QStringLiteral("The server name \"%1\" has no instance name").arg(text));
    }
    if (rest == QLatin1String(".") || rest.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        rest = QStringLiteral("localhost");
    if (rest.isEmpty())
        throw ConnectionStringError(QStringLiteral("The server name \"%1\" has no host").arg(text));
    source.host = rest;
    return source;
}

namespace {

constexpr auto kMaskedPassword = "******";

// FreeTDS reads a section named by SERVERNAME= from its configuration, [global] included, and takes the
// server's address from it; the name is the tool's own, never user input.
QString freeTdsSectionAttribute(const QString& section) {
    if (section.isEmpty() || section.contains(u';') || section.contains(u'{') || section.contains(u'}'))
        throw ConnectionStringError(
            QStringLiteral("The FreeTDS section name \"%1\" is not usable").arg(section));
    return QStringLiteral("SERVERNAME=") + section;
}

QString translate(const LoginDetails& login, const DriverSettings& settings, bool maskPassword) {
    if (login.server.trimmed().isEmpty())
        throw ConnectionStringError(QStringLiteral("Connection string: no server name"));

    const DataSource source = DataSource::parse(login.server);
    const bool freeTds = settings.effectiveDialect() == Dialect::FreeTds;
    const auto value = [&](const char* what, const QString& v) {
        return freeTds ? freeTdsValue({what, v}) : standardValue({what, v});
    };

    QStringList parts;
    parts << QStringLiteral("DRIVER=") + driverName(settings.driver);
    if (freeTds && !settings.freeTdsSection.isEmpty()) {
        parts << freeTdsSectionAttribute(settings.freeTdsSection);
    } else if (freeTds) {
        // FreeTDS finds an instance's port itself through the SQL Server Browser.
        if (source.port) {
            parts << QStringLiteral("SERVER=") + value("server name", source.host);
            parts << QStringLiteral("PORT=%1").arg(*source.port);
        } else if (!source.instance.isEmpty()) {
            parts << QStringLiteral("SERVER=") + value("server name", source.host + u'\\' + source.instance);
        } else {
            parts << QStringLiteral("SERVER=") + value("server name", source.host);
        }
    } else {
        QString sqlServerForm = source.host;
        if (!source.instance.isEmpty())
            sqlServerForm += u'\\' + source.instance;
        if (source.port)
            sqlServerForm += QStringLiteral(",%1").arg(*source.port);
        parts << QStringLiteral("SERVER=") + value("server name", sqlServerForm);
    }
    parts << QStringLiteral("UID=") + value("user name", login.user);
    // The mask has the same length whatever the password, so that it tells nothing of it either.
    if (login.sendsPassword())
        parts << QStringLiteral("PWD=") +
                     (maskPassword ? QLatin1String(kMaskedPassword) : value("password", login.password));
    parts << QStringLiteral("DATABASE=") + value("database name", QStringLiteral("master"));
    if (freeTds) {
        // Pinned rather than negotiated, and UTF-8 on the client side whatever the process locale says.
        parts << QStringLiteral("TDS_Version=") + settings.tdsVersion;
        parts << QStringLiteral("ClientCharset=UTF-8");
        parts << QStringLiteral("Timeout=%1").arg(settings.queryTimeoutSeconds);
    }
    return parts.join(u';') + u';';
}

} // namespace

QString connectionString(const LoginDetails& login, const DriverSettings& settings) {
    return translate(login, settings, false);
}

QString maskedConnectionString(const LoginDetails& login, const DriverSettings& settings) {
    return translate(login, settings, true);
}

} // namespace odbc

} // namespace database
