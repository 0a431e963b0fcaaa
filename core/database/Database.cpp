#include "core/database/Database.h"

#include "core/database/Diagnostics.h"
#include "core/database/ServerProbe.h"
#include "core/database/ServerTrust.h"
#include "core/database/SilenceWatch.h"
#include "core/text/GbkText.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters must be UTF-16");

namespace database {
namespace {

const SQLWCHAR* wide(const QString& text) {
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

bool isWarning(const QString& state) {
    return state.startsWith(QLatin1String("01"));
}

// The diagnostics of a failed call: every record's text; the native error and state of the first
// record that is more than a warning (FreeTDS puts "Unexpected EOF from the server", 01000, before the
// communication-link failure itself).
DatabaseError diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback) {
    QStringList texts;
    QString state;
    int nativeError = 0;
    bool found = false;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR sqlState[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, sqlState, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const qsizetype shown = std::min<qsizetype>(length, qsizetype(std::size(message)) - 1);
        texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(message), shown).trimmed();
        const QString recordState = QString::fromUtf16(reinterpret_cast<const char16_t*>(sqlState), 5);
        if (record == 1 || (!found && !isWarning(recordState))) {
            state = recordState;
            nativeError = native;
            found = !isWarning(recordState);
        }
    }
    texts.removeAll(QString());
    return DatabaseError(texts.isEmpty() ? fallback : texts.join(u' '), nativeError, state);
}

// One ODBC statement, freed with whatever result it still holds.
class Statement {
public:
    explicit Statement(const Connection& connection) : m_dbc(connection.nativeHandle()) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_handle)))
            throw diagnostics(SQL_HANDLE_DBC, m_dbc, QStringLiteral("无法分配语句句柄"));
        // A server that stops answering fails the statement after this time (HYT00), rather than
        // holding the window for as long as the network keeps the connection.
        const auto seconds = SQLULEN(std::max(0, connection.settings().driver.queryTimeoutSeconds));
        SQLSetStmtAttr(m_handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    }
    ~Statement() {
        SQLFreeStmt(m_handle, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_handle; }
    DatabaseError error(const QString& fallback) const {
        DatabaseError error = diagnostics(SQL_HANDLE_STMT, m_handle, fallback);
        // The driver may tell only of an unexpected end of the server's answer; whether the connection
        // is gone, it knows for certain.
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (!error.connectionLost() &&
            SQL_SUCCEEDED(SQLGetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
            dead == SQL_CD_TRUE)
            return DatabaseError(error.text(), error.nativeError(), QStringLiteral("08S01"));
        return error;
    }

private:
    SQLHDBC m_dbc;
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// A parameter's bytes as the server is to receive them.
struct BoundValue {
    QByteArray bytes;
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLLEN length;
};

BoundValue bindable(const QString& value) {
    // The varchar bytes the text was read from; the server compares and stores them in the column's
    // own collation, exactly as a value of that column.
    // Longer values than a varchar(8000) or nvarchar(4000) parameter holds go as the MAX types.
    if (auto bytes = gbk::encodeLossless(value)) {
        const auto n = bytes->size();
        return {*bytes, n > 8000 ? SQLSMALLINT(SQL_LONGVARCHAR) : SQLSMALLINT(SQL_VARCHAR),
                SQLULEN(std::max<qsizetype>(n, 1)), SQLLEN(n)};
    }
    // Text that code page 936 cannot hold came from an nvarchar column: its UTF-16, little-endian as the
    // wire carries it.
    QByteArray utf16(value.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value.at(i).unicode();
        utf16[2 * i] = char(unit & 0xFF);
        utf16[2 * i + 1] = char(unit >> 8);
    }
    return {utf16, value.size() > 4000 ? SQLSMALLINT(SQL_WLONGVARCHAR) : SQLSMALLINT(SQL_WVARCHAR),
            SQLULEN(std::max<qsizetype>(value.size(), 1)), SQLLEN(utf16.size())};
}

bool isCodePageText(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
}
bool isNationalText(SQLSMALLINT type) {
    return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// Runs a statement with its parameters; the statement then stands on its first result. SQL_NO_DATA:
// the first result is a count of no rows.
SQLRETURN execute(const Statement& statement, const QString& sql, const QStringList& parameters) {
    std::vector<BoundValue> values;
    values.reserve(static_cast<std::size_t>(parameters.size()));
    for (const QString& p : parameters)
        values.push_back(bindable(p));
    static char empty = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        BoundValue& v = values[i];
        // Binary data into a character parameter: the driver sends the bytes as they are, unconverted.
        const SQLRETURN rc = SQLBindParameter(
            statement.handle(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_BINARY, v.sqlType, v.columnSize,
            0, v.bytes.isEmpty() ? &empty : v.bytes.data(), SQLLEN(v.bytes.size()), &v.length);
        if (!SQL_SUCCEEDED(rc))
            throw statement.error(QStringLiteral("无法绑定语句参数"));
    }
    const SQLRETURN rc = SQLExecDirectW(statement.handle(), const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw statement.error(QStringLiteral("语句执行失败"));
    return rc;
}

SQLSMALLINT resultColumns(const Statement& statement) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement.handle(), &count)))
        throw statement.error(QStringLiteral("读取查询结果失败"));
    return count;
}

struct ColumnDescription {
    QString name;
    SQLSMALLINT type = 0;
};

ColumnDescription describeColumn(const Statement& statement, SQLUSMALLINT column) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(statement.handle(), column, name, SQLSMALLINT(std::size(name)),
                                       &nameLength, &type, &size, &digits, &nullable)))
        throw statement.error(QStringLiteral("读取查询结果失败"));
    const qsizetype shown = std::min<qsizetype>(nameLength, qsizetype(std::size(name)) - 1);
    return {QString::fromUtf16(reinterpret_cast<const char16_t*>(name), shown), type};
}

// A value as the driver hands it out in `cType`, in as many pieces as it takes, into `value` (whose
// storage is reused from value to value); false for NULL. A full piece of text ends in the driver's
// terminator of `terminator` bytes, which is no part of the value.
bool readValue(const Statement& statement, SQLUSMALLINT column, SQLSMALLINT cType, qsizetype terminator,
               QByteArray& buffer, QByteArray& value) {
    value.resize(0);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement.handle(), column, cType, buffer.data(), SQLLEN(buffer.size()), &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            throw statement.error(QStringLiteral("读取查询结果失败"));
        if (indicator == SQL_NULL_DATA)
            return false;
        if (rc == SQL_SUCCESS) {
            value.append(buffer.constData(), std::min<qsizetype>(indicator, buffer.size() - terminator));
            return true;
        }
        // 01004: the buffer is full and more follows; a known total lets the rest come in one piece.
        value.append(buffer.constData(), buffer.size() - terminator);
        if (indicator != SQL_NO_TOTAL && indicator > buffer.size())
            buffer.resize(qsizetype(indicator) - buffer.size() + 2 * terminator);
    }
}

QString fromUtf16Le(const QByteArray& bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return text;
}

// The FreeTDS settings in force for the server and the port to connect to. The section named after the
// server as typed applies, else the one named after its host, as FreeTDS's own tools look them up. A
// named instance's port comes from the SQL Server Browser, asked here so that a Browser that does not
// answer fails the login in seconds and says so (FreeTDS itself asks sixteen times, a second each).
Route routeFor(const LoginDetails& login) {
    const QString server = login.server.trimmed();
    const odbc::DataSource source = odbc::DataSource::parse(server);
    QStringList sections{server};
    if (source.host.compare(server, Qt::CaseInsensitive) != 0)
        sections << source.host;
    Route route;
    route.configuration = freetds::read(sections);
    route.host = source.host;
    if (const auto alias = route.configuration.value(QStringLiteral("host")))
        route.host = alias->value;
    route.portGiven = source.port || !source.instance.isEmpty();
    if (source.port)
        route.port = *source.port;
    else if (!source.instance.isEmpty())
        route.port = probe::instancePort(route.host, source.instance);
    else if (const auto configured = route.configuration.value(QStringLiteral("port")))
        route.port = configured->value.toInt() > 0 ? configured->value.toInt() : 1433;
    return route;
}

// One result of a request as the driver hands it out: its rows, with every value read as the
// server's bytes, or its count.
struct ReadResult {
    bool hasRows = false;
    QStringList columns;
    Query::Table rows;
    int affected = -1;
    // An error that ended the rows. FreeTDS reports the error of the next statement of a batch here
    // when this result has no rows; an error of this statement after some rows comes the same way.
    std::optional<DatabaseError> after;
};

ReadResult readResult(const Statement& statement) {
    ReadResult result;
    const SQLSMALLINT columnCount = resultColumns(statement);
    if (columnCount == 0) {
        SQLLEN affected = -1;
        if (SQL_SUCCEEDED(SQLRowCount(statement.handle(), &affected)))
            result.affected = int(affected);
        return result;
    }
    result.hasRows = true;
    std::vector<ColumnDescription> descriptions;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
        descriptions.push_back(describeColumn(statement, c));
        result.columns << descriptions.back().name;
    }
    result.rows.width = descriptions.size();
    // One buffer for every value: a column of up to 8,000 bytes comes in one piece.
    QByteArray buffer(8192, Qt::Uninitialized);
    QByteArray bytes;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement.handle());
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            DatabaseError error = statement.error(QStringLiteral("读取查询结果失败"));
            if (error.connectionLost())
                throw error;
            result.after = std::move(error);
            break;
        }
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
            const SQLSMALLINT type = descriptions[c - 1].type;
            // Text as the bytes the server sent; anything else (numbers, dates) as the driver writes
            // it as text, in UTF-16 of this machine's byte order.
            const bool codePage = isCodePageText(type);
            const bool binary = codePage || isNationalText(type);
            auto& values = result.rows.values;
            if (!readValue(statement, c, binary ? SQL_C_BINARY : SQL_C_WCHAR,
                           binary ? 0 : qsizetype(sizeof(SQLWCHAR)), buffer, bytes))
                values.emplace_back(std::nullopt);
            else if (codePage)
                values.emplace_back(gbk::decodeLossless(bytes));
            else if (binary)
                values.emplace_back(fromUtf16Le(bytes));
            else
                values.emplace_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                       bytes.size() / 2));
        }
    }
    return result;
}

// A statement of the request that failed fails the whole, with the first error.
template <typename Results> void throwFirstError(const Results& results) {
    for (const auto& result : results)
        if (result.error)
            throw *result.error;
}

void runPlain(Connection& connection, const QString& sql) {
    Query query(connection);
    query.setSql(sql);
    query.execSql();
}

} // namespace

DatabaseError::DatabaseError(const QString& text, int nativeError, const QString& sqlState)
    : std::runtime_error(text.toStdString()), m_nativeError(nativeError), m_sqlState(sqlState) {}

Connection::Connection(ConnectionSettings settings)
    : m_settings(std::move(settings)), m_watch(std::make_unique<SilenceWatch>()) {}

Connection::~Connection() {
    close();
    if (m_environment)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

void Connection::setLoginDetails(const LoginDetails& login) {
    // A password blank after trimming is not sent, so a change between blanks connects no differently.
    const auto sentPassword = [](const LoginDetails& d) {
        return d.sendsPassword() ? d.password : QString();
    };
    if (login.server != m_login.server || login.user != m_login.user ||
        sentPassword(login) != sentPassword(m_login))
        close();
    m_login = login;
}

void Connection::open() {
    if (isOpen())
        return;
    // A connection that was lost is dropped before connecting anew.
    close();
    odbc::DriverSettings driver = m_settings.driver;
    const bool freeTds = driver.effectiveDialect() == odbc::Dialect::FreeTds;
    if (freeTds)
        driver.freeTdsSection = freetds::privateSectionName();
    const QString odbcString = odbc::connectionString(m_login, driver);
    m_route.reset();
    m_current = nullptr;
    std::erase_if(m_examinations, [](const auto& e) { return e->finished(); });
    std::optional<freetds::PrivateConfiguration> configuration;
    // The certificate this login trusts alone, and its file, which FreeTDS reads while it connects.
    std::optional<ServerCertificate> pin;
    std::optional<trust::CertificateFile> pinFile;
    if (freeTds) {
        m_route = routeFor(m_login);
        freetds::Configuration settings = m_route->configuration;
        // Asks the user at a server's first login (TrustError when declined).
        if (m_trust && trust::applies(settings))
            pin = trust::certificateFor(*m_trust, m_login.server, *m_route);
        try {
            if (pin) {
                pinFile.emplace(*pin);
                settings = trust::pinned(settings, pinFile->path());
                m_route->pinnedCertificate = pin->sha256();
            }
            configuration.emplace(settings.privateSection(
                freetds::privateSectionName(), m_route->host,
                m_route->portGiven ? std::optional<int>(m_route->port) : std::nullopt));
        } catch (const std::runtime_error& e) {
            throw DatabaseError(QString::fromUtf8(e.what()), 0);
        }
        // The log's question to the server runs beside the login, within the same wait, with the
        // settings this login uses.
        if (auto examination = examineForTheLog(*m_route)) {
            m_current = examination.get();
            m_examinations.push_back(std::move(examination));
        }
    }
    if (!m_environment) {
        SQLHENV environment = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
            throw DatabaseError(QStringLiteral("无法分配 ODBC 环境句柄"), 0);
        // ODBC 3 behaviour: the driver reports ODBC 3 states (HYT00, not S1T00).
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            const DatabaseError error =
                diagnostics(SQL_HANDLE_ENV, environment, QStringLiteral("驱动管理器不支持 ODBC 3"));
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
            throw error;
        }
        m_environment = environment;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &dbc)))
        throw diagnostics(SQL_HANDLE_ENV, m_environment, QStringLiteral("无法分配 ODBC 连接句柄"));
    const auto loginTimeout = SQLULEN(std::max(0, m_settings.loginTimeoutSeconds));
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout), 0);
    // The socket that the driver opens is the one to cut should the server fall silent.
    const SilenceWatch::Sockets before = SilenceWatch::openSockets();
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(wide(odbcString)), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // FreeTDS has read the private section by now.
    configuration.reset();
    if (!SQL_SUCCEEDED(rc)) {
        const DatabaseError error = diagnostics(SQL_HANDLE_DBC, dbc, QStringLiteral("无法连接数据库服务器"));
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // FreeTDS refuses a stripped encryption or another certificate before it sends the login, and
        // says only that the connection failed: the server is asked what changed.
        if (pin)
            if (auto why = trust::explainRefusal(m_login.server, *m_route, *pin))
                throw *why;
        throw error;
    }
    m_handle = dbc;
    m_watch->watchNewSocket(before);
}

void Connection::close() {
    m_watch->forget();
    if (m_handle) {
        // A connection that is gone cannot say goodbye; the handle is freed all the same.
        SQLDisconnect(m_handle);
        SQLFreeHandle(SQL_HANDLE_DBC, m_handle);
        m_handle = nullptr;
    }
    m_lost = false;
}

Connection::Request::Request(Connection& connection) : m_connection(connection) {
    const int timeout = m_connection.m_settings.driver.queryTimeoutSeconds;
    if (timeout > 0)
        m_connection.m_watch->arm(std::chrono::seconds(timeout) + m_connection.m_settings.cancelGrace);
}

DatabaseError Connection::lost(const DatabaseError& error) const {
    if (m_watch->cut() && error.sqlState().startsWith(QLatin1String("HYT")))
        return DatabaseError(error.text(), error.nativeError(), QStringLiteral("08S01"));
    return error;
}

Connection::Request::~Request() {
    m_connection.m_watch->disarm();
}

bool Connection::isOpen() const {
    return m_handle && !m_lost;
}

void* Connection::nativeHandle() const {
    if (!isOpen())
        throw DatabaseError(QStringLiteral("数据库连接尚未打开"), 0, QStringLiteral("08003"));
    return m_handle;
}

QString Connection::tdsVersion() const {
    if (!isOpen() || m_settings.driver.effectiveDialect() != odbc::Dialect::FreeTds)
        return {};
    // FreeTDS's own information type (SQL_INFO_FREETDS_TDS_VERSION): major << 16 | minor of the version
    // that the login settled on, which is the server's when it answered with an older one.
    constexpr SQLUSMALLINT kFreeTdsTdsVersion = 1300;
    SQLUINTEGER version = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(nativeHandle(), kFreeTdsTdsVersion, &version, sizeof version, &length)) ||
        length != sizeof version)
        return {};
    return QStringLiteral("%1.%2").arg(version >> 16).arg(version & 0xFFFF);
}

QString Connection::serverVersion() const {
    if (!isOpen())
        return {};
    SQLWCHAR buffer[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(nativeHandle(), SQL_DBMS_VER, buffer, sizeof buffer, &length)))
        return {};
    const qsizetype units =
        std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(buffer)) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), units);
}

// Plain statements rather than the driver's auto-commit switch: they behave alike on every server and
// leave the connection in auto-commit mode between the pairs.
void Connection::beginTransaction() {
    // One request: the counts the transaction's statements give are what its caller decides by.
    runPlain(*this, QStringLiteral("SET NOCOUNT OFF BEGIN TRANSACTION"));
}
void Connection::commit() {
    runPlain(*this, QStringLiteral("COMMIT TRANSACTION"));
}
void Connection::rollback() {
    runPlain(*this, QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
}

Query::Query(Connection& connection) : m_connection(connection) {}

void Query::close() {
    m_open = false;
    m_columns.clear();
    m_rows = {};
    m_position = 0;
    m_affected = -1;
}

void Query::setSql(const QString& sql) {
    close();
    m_pending.clear();
    m_sql = sql;
}

void Query::clearParameters() {
    m_parameters.clear();
}

void Query::addParameter(const QString& value) {
    // A null QString is the (empty) text the caller means, never NULL.
    m_parameters.append(value.isNull() ? QStringLiteral("") : value);
}

// Every result of the request, read to the end so that the connection is free for the next one.
std::vector<Query::Result> Query::run() {
    return m_connection.guarded([this] {
        Statement statement(m_connection);
        SQLRETURN rc = execute(statement, m_sql, m_parameters);
        std::vector<Result> results;
        for (bool first = true;; first = false) {
            if (!first) {
                rc = SQLMoreResults(statement.handle());
                if (rc == SQL_NO_DATA)
                    break;
            }
            std::optional<DatabaseError> error;
            if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
                ReadResult read = readResult(statement);
                Result result;
                result.hasRows = read.hasRows;
                result.columns = std::move(read.columns);
                result.rows = std::move(read.rows);
                result.affected = read.affected;
                results.push_back(std::move(result));
                error = std::move(read.after);
            } else {
                error = statement.error(QStringLiteral("语句执行失败"));
                if (error->connectionLost())
                    throw *error;
            }
            // FreeTDS repeats the last error of a procedure call at the call's end.
            const bool repeated = error && !results.empty() && results.back().error &&
                                  results.back().error->text() == error->text() &&
                                  results.back().error->nativeError() == error->nativeError();
            if (error && !repeated) {
                Result failed;
                failed.error = std::move(error);
                results.push_back(std::move(failed));
            }
        }
        return results;
    });
}

void Query::take(Result result) {
    close();
    m_affected = result.affected;
    if (result.error)
        throw *result.error;
    if (result.hasRows) {
        m_columns = std::move(result.columns);
        m_rows = std::move(result.rows);
        m_open = true;
    }
}

void Query::open() {
    close();
    std::vector<Result> results = run();
    // The rows are those of the first result that has them.
    throwFirstError(results);
    for (Result& result : results)
        if (result.hasRows)
            return take(std::move(result));
    take(Result{true, {}, {}, -1, std::nullopt});
}

int Query::execSql() {
    close();
    const std::vector<Result> results = run();
    throwFirstError(results);
    return results.empty() ? -1 : results.front().affected;
}

void Query::execBatch() {
    close();
    m_pending.clear();
    std::vector<Result> results = run();
    m_pending.assign(std::make_move_iterator(results.rbegin()), std::make_move_iterator(results.rend()));
}

bool Query::nextResult() {
    if (m_pending.empty()) {
        close();
        return false;
    }
    Result result = std::move(m_pending.back());
    m_pending.pop_back();
    take(std::move(result));
    return true;
}

void Query::requireOpen() const {
    if (!m_open)
        throw DatabaseError(QStringLiteral("查询结果尚未打开"), 0);
}

void Query::first() {
    requireOpen();
    m_position = 0;
}

void Query::next() {
    requireOpen();
    if (m_position < m_rows.rowCount())
        ++m_position;
}

bool Query::eof() const {
    requireOpen();
    return m_position >= m_rows.rowCount();
}

int Query::recordCount() const {
    requireOpen();
    return static_cast<int>(m_rows.rowCount());
}

std::optional<QString> Query::fieldValue(const QString& name) const {
    requireOpen();
    qsizetype column = -1;
    for (qsizetype i = 0; i < m_columns.size() && column < 0; ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            column = i;
    }
    if (column < 0)
        throw DatabaseError(QStringLiteral("查询结果中没有“%1”列").arg(name), 0);
    if (m_position >= m_rows.rowCount())
        throw DatabaseError(QStringLiteral("查询结果没有当前行"), 0);
    return m_rows.at(m_position, static_cast<std::size_t>(column));
}

} // namespace database
