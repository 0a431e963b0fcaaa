#include "core/database/ConnectionString.h"

#include "core/text/GbkText.h"

#include <QRegularExpression>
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

// FreeTDS 1.3 (Debian 12's) reads a braced value as is up to the first "}" that ";" or the string's end
// follows, and undoubles nothing. A value goes in braces only when it must (";" inside or "{" in front),
// and only "};" inside it cannot be carried at all.
QString freeTdsValue(const Named& v) {
    requireNoNul(v);
    if (!v.value.contains(u';') && !v.value.startsWith(u'{'))
        return v.value;
    if (v.value.contains(QLatin1String("};")))
        throw ConnectionStringError(
            QStringLiteral("The %1 holds \"};\", which the FreeTDS ODBC driver cannot receive unchanged")
                .arg(QLatin1String(v.what)));
    return u'{' + v.value + u'}';
}

QString standardValue(const Named& v) {
    requireNoNul(v);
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

std::optional<QChar> refusedServerCharacter(const QString& server) {
    // Blanks around the name, its comma, backslash and "tcp:" are SQL Server's form, not the name's.
    static const QRegularExpression separators(QStringLiteral("\\s*([,\\\\]|^tcp:)\\s*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString name = server.trimmed();
    name.replace(separators, QStringLiteral("\\1"));
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace() || c == u';' || c == u'#' || c == u'{' ||
            c == u'}' || c == u'=')
            return c;
    }
    return std::nullopt;
}

std::optional<QString> serverNameProblem(const QString& server) {
    const auto c = refusedServerCharacter(server);
    if (!c)
        return std::nullopt;
    if (c->isSpace() || c->unicode() < 0x20 || c->unicode() == 0x7F)
        return QStringLiteral("数据库服务器名中不能有空格或控制字符！");
    return QStringLiteral("数据库服务器名中不能有“%1”！").arg(*c);
}

DataSource DataSource::parse(const QString& text) {
    // FreeTDS's configuration would read the rest of the name after "#" or ";" as a comment, and an ODBC
    // string "{", "}", "=" and ";" as its own syntax: the server used would not be the one typed.
    if (const auto c = refusedServerCharacter(text))
        throw ConnectionStringError(
            QStringLiteral("The server name \"%1\" holds the character U+%2, which no host or instance name "
                           "holds and which FreeTDS's configuration or the ODBC string would read as syntax")
                .arg(text)
                .arg(c->unicode(), 4, 16, QChar(u'0')));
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
