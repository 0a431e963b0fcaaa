#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// Questions the tool asks a server itself, outside the driver: the SQL Server Browser's port for a named
// instance, and, for the diagnostic log, what encryption the server offers and whether its certificate
// passes the checks that FreeTDS's configuration asks for. FreeTDS tells none of this through ODBC.
namespace database::probe {

// The TCP port of a named instance, as the SQL Server Browser on UDP port 1434 of the host gives it. The
// question is repeated once a second (UDP may lose it) for at most `wait`. Throws DatabaseError (SQLSTATE
// 08001) with the cause in words an administrator can act on: the host unknown, or no answer in time,
// which is also the Browser's answer for an instance it does not know.
int instancePort(const QString& host, const QString& instance,
                 std::chrono::milliseconds wait = std::chrono::seconds(3));

// How FreeTDS's configuration asks for encryption and checks the certificate.
struct TlsSettings {
    QString encryption = QStringLiteral("request"); // off, request, require
    QString caFile;                                 // empty: no check; "system": the system's CAs
    bool checkHostname = true;
};

// What the server's pre-login answered a client that asks as `settings` say, and so how the session goes.
enum class Encryption {
    Unknown,   // the server could not be asked
    None,      // the server offers no encryption, or the client turned it off
    LoginOnly, // the login packet in TLS, the rest of the session in the clear
    Session,   // the whole session in TLS
    Refused,   // the server forces encryption and FreeTDS's configuration turns it off
    Missing,   // FreeTDS's configuration requires encryption and the server offers none
};

struct Finding {
    Encryption encryption = Encryption::Unknown;
    QString tlsProblem;     // empty when the handshake and the configured certificate checks passed
    QString detail;         // why the server could not be asked
    QByteArray certificate; // the server's certificate (DER) once the TLS handshake went through
};

// Asks the server at host:port with a pre-login, as FreeTDS would with `settings`, and, when the two
// would encrypt, runs the TLS handshake and the certificate checks that FreeTDS makes with them. Never
// throws; waits at most `wait` in all.
Finding examine(const QString& host, int port, const TlsSettings& settings,
                std::chrono::milliseconds wait = std::chrono::seconds(3));

// The finding in words for the diagnostic log.
QString describe(const Finding& finding, const TlsSettings& settings);

} // namespace database::probe
