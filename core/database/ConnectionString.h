#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <stdexcept>

// The connection string in the form the login builds it (OLE DB style, "Provider=SQLOLEDB.1;...") and
// its translation to the ODBC connection string of the driver that actually connects.
namespace database {

// A connection string that cannot be read, or a value that the ODBC driver in use cannot carry
// unchanged. Raised before anything is sent to a server.
class ConnectionStringError : public std::runtime_error {
public:
    explicit ConnectionStringError(const QString& reason);
};

// A SQL Server login as the user typed it, untrimmed. The server is SQL Server's data source form:
// "host", "host,port" or "host\instance". A password blank after trimming is left out.
struct LoginDetails {
    QString server;
    QString user;
    QString password;
};

namespace oledb {

// One value as an OLE DB connection string holds it: as typed when that is unambiguous, otherwise
// in double quotes (embedded double quotes doubled), or in single quotes when the value has double
// quotes but no single quotes. A typed value can therefore never end its attribute early.
QString quoteValue(const QString& value);

// The login's connection string to "master" from the three values as typed (not trimmed). The
// password entry is left out when the password is blank after trimming.
QString loginConnectionString(const QString& password, const QString& user, const QString& server);

// Key/value pairs of an OLE DB style connection string, quotes removed. Keys compare without regard
// to case; when a key appears twice, the last one counts.
class Attributes {
public:
    static Attributes parse(const QString& connectionString); // throws ConnectionStringError
    std::optional<QString> value(const QString& key) const;
    const QList<QPair<QString, QString>>& pairs() const { return m_pairs; }

private:
    QList<QPair<QString, QString>> m_pairs;
};

} // namespace oledb

namespace odbc {

// How the driver reads a value in braces. FreeTDS before 1.4 takes everything up to the first "};"
// as is, later FreeTDS, unixODBC and Windows' drivers follow the ODBC rule of doubling "}".
enum class Dialect { FreeTds, Standard };

// The ODBC driver of this build (CMake setting ZT_ODBC_DRIVER, "FreeTDS" unless set otherwise).
QString defaultDriver();

// The driver that connects. The name is the one registered with the driver manager.
struct DriverSettings {
    QString driver = defaultDriver();
    std::optional<Dialect> dialect; // unset: FreeTds when the driver name says so, else Standard
    QString tdsVersion = QStringLiteral("7.4");
    int queryTimeoutSeconds = 30;
    // FreeTDS only: the section of FreeTDS's configuration that names the server (SERVERNAME=), in place
    // of SERVER= and PORT=, so that FreeTDS applies the section's settings. Empty: SERVER= and PORT=.
    QString freeTdsSection;
    Dialect effectiveDialect() const;
};

// A SQL Server data source as SQL Server writes it: "host", "host,port" or "host\instance".
struct DataSource {
    QString host;
    std::optional<int> port;
    QString instance;
    static DataSource parse(const QString& text); // throws ConnectionStringError
};

// The ODBC connection string for the login's OLE DB style string. Every value reaches the driver
// exactly as it stands in the OLE DB string, or the translation throws ConnectionStringError saying
// which value the driver cannot carry.
QString fromOleDb(const QString& oleDbConnectionString, const DriverSettings& settings = {});
// The same string with the password's value replaced by a fixed mask, for the diagnostic log.
QString fromOleDbMasked(const QString& oleDbConnectionString, const DriverSettings& settings = {});

} // namespace odbc

} // namespace database
