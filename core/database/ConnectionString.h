#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// A SQL Server login's details as typed and the ODBC connection string that the driver connects with.
namespace database {

// A server name that cannot be read, or a value that the ODBC driver in use cannot carry unchanged.
// Raised before anything is sent to a server.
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
    // False for a password blank after trimming: the login then sends none.
    bool sendsPassword() const;
};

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

// The first character of a server name that no host, IP address or instance name holds and that
// FreeTDS's configuration (";", "#", a line break) or an ODBC string (";", "{", "}", "=") would read as
// syntax: control characters, blanks inside the name, ";", "#", "{", "}", "=". Nothing when there is none.
std::optional<QChar> refusedServerCharacter(const QString& server);
// The message that refuses such a name before connecting, for the window.
std::optional<QString> serverNameProblem(const QString& server);

// The ODBC connection string for a login to "master". Every value reaches the driver exactly as typed
// (the server as DataSource::parse() reads it), or this throws ConnectionStringError saying which value
// the driver cannot carry.
QString connectionString(const LoginDetails& login, const DriverSettings& settings = {});
// The same string with the password's value replaced by a fixed mask, for the diagnostic log.
QString maskedConnectionString(const LoginDetails& login, const DriverSettings& settings = {});

} // namespace odbc

} // namespace database
