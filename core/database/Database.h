#pragma once

#include "core/database/ConnectionString.h"
#include "core/database/FreeTdsConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The database connection and the statement slot that the tool's window uses, on the ODBC API through
// the driver manager: this layer opens, owns and closes its connection handle, asks for ODBC 3
// behaviour, and sends nothing but what its callers ask for. Text is read and bound as the server's
// bytes, so that a value of any length up to its column's limit crosses exactly.
// The login's details make the driver's connection string (odbc::connectionString()).
namespace database {

// An error of the driver or the server: its text, native error number (0 when there is none) and the
// ODBC 3 state ("42S02", "08S01", "HYT00" for a timeout; empty when the error is this layer's own).
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const QString& text, int nativeError, const QString& sqlState = {});
    QString text() const { return QString::fromStdString(what()); }
    int nativeError() const { return m_nativeError; }
    QString sqlState() const { return m_sqlState; }
    // The connection to the server is gone (the driver's communication-link errors, class 08) or the
    // server stopped answering within the query timeout (HYT00): the statement's fate on the server is
    // unknown and the connection cannot be trusted with another one.
    bool connectionLost() const {
        return m_sqlState.startsWith(QLatin1String("08")) || m_sqlState == QLatin1String("HYT00") ||
               m_sqlState == QLatin1String("HYT01");
    }

private:
    int m_nativeError;
    QString m_sqlState;
};

class SilenceWatch;
class CertificateTrust;
namespace probe {
class Examination;
}

// Where a FreeTDS login goes and with which of FreeTDS's settings, as open() worked it out before
// connecting: the host and port (a named instance's port as the SQL Server Browser gave it) and the
// administrator's FreeTDS configuration for the server.
struct Route {
    QString host;
    int port = 1433;
    bool portGiven = false; // typed, or the Browser's: it overrides the configuration's port
    freetds::Configuration configuration;
    // The SHA-256 fingerprint of the remembered certificate that FreeTDS was told to trust alone, with
    // encryption required; empty when the login trusted as FreeTDS's configuration says.
    QString pinnedCertificate;
};

struct ConnectionSettings {
    odbc::DriverSettings driver;
    // The provider's own default: a server that does not answer fails after this time. The query
    // timeout is the driver settings' queryTimeoutSeconds, set on every statement.
    int loginTimeoutSeconds = 15;
    // How long a request may find the server silent beyond the query timeout before the connection is
    // cut: time for a live server to answer the driver's cancel, far less than the driver's own wait
    // for that answer, which is the query timeout once more.
    std::chrono::milliseconds cancelGrace{3000};
};

class Connection {
public:
    explicit Connection(ConnectionSettings settings = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Details that would connect differently from the current ones close an open connection, so that
    // the next open() connects with the new values.
    void setLoginDetails(const LoginDetails& login);
    const LoginDetails& loginDetails() const { return m_login; }

    // Connects; does nothing when already open. Throws ConnectionStringError (before anything is sent)
    // or DatabaseError.
    void open();
    void close();
    // False also after a statement lost the connection (DatabaseError::connectionLost()): the next
    // open() then connects anew with the same details.
    bool isOpen() const;

    // Starts a transaction in which every statement tells the rows it affected, also on a server whose
    // logins start with NOCOUNT on.
    void beginTransaction();
    void commit();
    // Ends the open transaction, if any; without one it does nothing.
    void rollback();

    // The driver's connection handle (SQLHDBC) while open, for the statements of this layer. Throws
    // DatabaseError (08003) when the connection is not open.
    void* nativeHandle() const;
    // Runs one request's work; an error that lost the connection marks it closed before it passes on.
    // A server silent for the query timeout and the cancel grace is cut off (SilenceWatch): the work
    // then ends with a lost connection, rather than after the driver has waited as long again for the
    // answer to its cancel.
    template <typename Work> auto guarded(Work&& work) -> decltype(work());

    const ConnectionSettings& settings() const { return m_settings; }
    // Takes effect at the next open().
    void setSettings(const ConnectionSettings& settings) { m_settings = settings; }

    // Remembers each server's certificate and asks about a new one (ServerTrust.h), for every open(),
    // reconnections included. Without one, FreeTDS trusts as its configuration says.
    void setCertificateTrust(std::shared_ptr<CertificateTrust> trust) { m_trust = std::move(trust); }

    // Set by open() for the FreeTDS driver, even when the connection then failed.
    const std::optional<Route>& route() const { return m_route; }
    // The diagnostic log's question to the server of the route, asked while open() connected when the
    // log was on; null otherwise.
    probe::Examination* examination() const { return m_current; }

    // What the server answered the login with: the TDS version in use ("7.4") and the server's product
    // version ("10.50.1600"). Empty when not connected or when the driver does not tell.
    QString tdsVersion() const;
    QString serverVersion() const;

private:
    // Watches the server's silence for as long as it lives.
    class Request {
    public:
        explicit Request(Connection& connection);
        ~Request();
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

    private:
        Connection& m_connection;
    };

    // The error of a request that lost the connection as its caller is to see it: a timeout after which
    // the watch cut the silent server off is a lost link (08S01), so that HYT00 means a server that
    // answered the driver's cancel: alive, but the statement did not end in time.
    DatabaseError lost(const DatabaseError& error) const;

    ConnectionSettings m_settings;
    std::unique_ptr<SilenceWatch> m_watch;
    LoginDetails m_login;
    void* m_environment = nullptr; // SQLHENV, allocated at the first open()
    void* m_handle = nullptr;      // SQLHDBC while connected
    bool m_lost = false;
    std::optional<Route> m_route;
    std::shared_ptr<CertificateTrust> m_trust;
    // Examinations still running are kept until they end, so that no new login waits for an old one.
    std::vector<std::unique_ptr<probe::Examination>> m_examinations;
    probe::Examination* m_current = nullptr;
};

template <typename Work> auto Connection::guarded(Work&& work) -> decltype(work()) {
    try {
        const Request request(*this);
        return work();
    } catch (const DatabaseError& error) {
        if (!error.connectionLost())
            throw;
        m_lost = true;
        throw lost(error);
    }
}

// The one statement slot bound to a connection. Every result is read to its end when the query opens,
// so the server never holds a half-read statement, and the rows stay here until close().
//
// Text values cross exactly, whatever their length up to the column's limit: char and varchar values
// are read as the server's code page 936 bytes and decoded here (bytes that are not valid there as
// gbk::decodeLossless() escapes), nchar and nvarchar values as their UTF-16. A parameter goes to the
// server as the varchar bytes its text was read from, or as nvarchar when code page 936 cannot hold
// it, so a value read can always be written back byte for byte.
class Query {
public:
    explicit Query(Connection& connection);

    void close();
    bool isOpen() const { return m_open; }

    void setSql(const QString& sql);
    QString sql() const { return m_sql; }
    void clearParameters();
    // Binds the next "?" of the statement to a string; an empty string stays an empty string.
    void addParameter(const QString& value);

    // Runs a statement that returns rows and keeps its result, positioned on the first row.
    void open();
    // Runs a statement that returns no rows; the number of rows it affected (-1 when unknown).
    int execSql();

    // Runs the text as one request of several statements and keeps, in order, the results the driver
    // gives for them: rows, a count, or a statement's error. None is open until nextResult() takes
    // it. Throws when the request fails at its first result: the driver manager then withholds the
    // results of the statements after it, whether or not they ran. A lost connection throws wherever
    // it happens. The driver gives no result of its own for a statement without rows inside a
    // procedure call (a batch with parameters) when rows follow it.
    void execBatch();
    // Results of the last execBatch() not yet taken.
    int pendingResults() const { return int(m_pending.size()); }
    // Takes the next result: rows open as after open(), a count leaves nothing open, a statement's
    // error is thrown with nothing open. False when no result is left.
    bool nextResult();
    // The count of the result last taken (-1 when it was rows or gave none).
    int rowsAffected() const { return m_affected; }

    void first();
    void next();
    bool eof() const;
    int recordCount() const;
    // The current row's value of the named column (names compare without regard to case); nothing
    // for NULL. Throws DatabaseError when there is no current row or no such column.
    std::optional<QString> fieldValue(const QString& name) const;

private:
public:
    // A result's values row after row in one vector: one allocation for a listing of any length.
    struct Table {
        std::size_t width = 0;
        std::vector<std::optional<QString>> values;
        std::size_t rowCount() const { return width ? values.size() / width : 0; }
        const std::optional<QString>& at(std::size_t row, std::size_t column) const {
            return values[row * width + column];
        }
    };

private:
    struct Result {
        bool hasRows = false;
        QStringList columns;
        Table rows;
        int affected = -1;
        std::optional<DatabaseError> error;
    };

    void requireOpen() const;
    std::vector<Result> run();
    void take(Result result);

    Connection& m_connection;
    QString m_sql;
    QStringList m_parameters;
    bool m_open = false;
    QStringList m_columns;
    Table m_rows;
    std::size_t m_position = 0;
    int m_affected = -1;
    std::vector<Result> m_pending; // in reverse order: the next one last
};

} // namespace database
