#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Questions the tool asks a server itself, outside the driver: the SQL Server Browser's port for a named
// instance, and, for the diagnostic log, what encryption the server offers and whether its certificate
// passes the checks that FreeTDS's configuration asks for. FreeTDS tells none of this through ODBC.
namespace database::probe {

// The TCP port of a named instance, as the SQL Server Browser on UDP port 1434 of the host gives it. The
// question is repeated once a second (UDP may lose it) for at most `wait`. Throws DatabaseError (SQLSTATE
// 08001) with what happened in words an administrator can act on: the host unknown; the host refusing
// the question at once (nothing listens on UDP port 1434); no answer in time, which is also the Browser's
// answer for an instance it does not know; an answer without a TCP port (TCP/IP turned off for the
// instance) or with one that is no port.
int instancePort(const QString& host, const QString& instance,
                 std::chrono::milliseconds wait = std::chrono::seconds(3));

// How FreeTDS's configuration asks for encryption and checks the certificate.
struct TlsSettings {
    QString encryption = QStringLiteral("request"); // off, request, require; anything else is not valid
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
    NotValid,  // the configuration's encryption is no value FreeTDS knows: it refuses to connect at all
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

// examine() on a thread of its own, so that it runs while the login waits for the same server and
// costs the user no wait: its finding is there for the log line once the examination has ended, and
// follows on a line of its own when the line is written before.
class Examination {
public:
    Examination(const QString& host, int port, const TlsSettings& settings,
                std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Waits for the thread, which ends within the examination's wait.
    ~Examination();
    Examination(const Examination&) = delete;
    Examination& operator=(const Examination&) = delete;

    // The finding, once the examination has ended. Until then nothing, and `later` is called with the
    // finding on the examining thread as soon as it is known.
    std::optional<Finding> findingOr(std::function<void(const Finding&)> later);
    bool finished() const;

private:
    mutable std::mutex m_mutex;
    std::optional<Finding> m_finding;
    std::vector<std::function<void(const Finding&)>> m_later;
    std::thread m_thread;
};

// Waits until every examination has ended and told what it found, for callers that read the log (tests).
void waitForExaminations();

} // namespace database::probe
