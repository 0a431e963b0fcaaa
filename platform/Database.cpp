/*
 * Wraps Qt SQL's ODBC driver in a connection with explicit open, close and plain-statement
 * transactions, and in a query that buffers its whole result. Each Connection registers one
 * uniquely named QODBC connection for its lifetime. Query keeps a reference to the Connection and
 * looks its connection up by name for every statement, so the Connection must outlive its queries.
 * Query::open runs the statement, copies every row into memory as text or nullopt, and finishes
 * the statement before the caller walks the rows with first, next and eof. execSql returns the
 * affected row count instead. Failures become DatabaseError, which carries the best text found and
 * the leading native error number.
 */
#include "Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace platform {
namespace {

// Example: "2627;3621" gives 2627. A code that is not a number, or an empty code, gives 0.
int leadingNumber(const QString& code) {
    // Qt joins the native codes of several diagnostics with ";"; the first one is the error proper.
    bool ok = false;
    const int number = code.section(u';', 0, 0).trimmed().toInt(&ok);
    return ok ? number : 0;
}

// The text is the first non-empty one of the server's text, the driver's text and the caller's
// fallback.
DatabaseError errorOf(const QSqlError& error, const QString& fallback) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = fallback;
    return DatabaseError(text, leadingNumber(error.nativeErrorCode()));
}

// The counter is atomic so that connections made on different threads still get distinct names.
// The first name ends in 1.
QString newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("platform-connection-%1").arg(++counter);
}

} // namespace

DatabaseError::DatabaseError(const QString& text, int nativeError)
    : std::runtime_error(text.toStdString()), nativeError_(nativeError) {}

namespace {

void runPlain(const Connection& connection, const QString& sql) {
    if (!connection.isOpen())
        throw DatabaseError(QStringLiteral("数据库连接尚未打开"), 0);
    QSqlQuery query(QSqlDatabase::database(connection.qtConnectionName(), false));
    // Scrollable queries would make FreeTDS open a server cursor for a plain transaction statement.
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw errorOf(query.lastError(), sql);
}

} // namespace

Connection::Connection(ConnectionSettings settings)
    : settings_(std::move(settings)), name_(newConnectionName()) {
    QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
}

Connection::~Connection() {
    close();
    QSqlDatabase::removeDatabase(name_);
}

void Connection::setConnectionString(const QString& oleDbConnectionString) {
    // A changed string closes the current connection, so the next open() uses the new one. Setting
    // the same string keeps an open connection.
    if (oleDbConnectionString != connectionString_)
        close();
    connectionString_ = oleDbConnectionString;
}

void Connection::open() {
    if (isOpen())
        return;
    const QString odbcString = odbc::fromOleDb(connectionString_, settings_.driver);
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("没有可用的 ODBC 数据库驱动（QODBC）"), 0);
    db.setDatabaseName(odbcString);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(settings_.loginTimeoutSeconds));
    if (!db.open())
        throw errorOf(db.lastError(), QStringLiteral("无法连接数据库服务器"));
    // Rows affected are part of what this layer gives; a server whose logins start with NOCOUNT on
    // would withhold them.
    try {
        runPlain(*this, QStringLiteral("SET NOCOUNT OFF"));
    } catch (...) {
        // Closing here leaves isOpen() false, so a later open() runs the whole sequence again
        // instead of returning at once.
        close();
        throw;
    }
}

void Connection::close() {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen())
        db.close();
}

bool Connection::isOpen() const {
    return QSqlDatabase::database(name_, false).isOpen();
}

// Plain statements rather than the driver's auto-commit switch: they behave alike on every server and
// leave the connection in auto-commit mode between the pairs.
void Connection::beginTransaction() {
    runPlain(*this, QStringLiteral("BEGIN TRANSACTION"));
}
void Connection::commit() {
    runPlain(*this, QStringLiteral("COMMIT TRANSACTION"));
}
void Connection::rollback() {
    // The guard keeps rollback from failing when no transaction is active.
    runPlain(*this, QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
}

Query::Query(Connection& connection) : connection_(connection) {}

void Query::close() {
    open_ = false;
    columns_.clear();
    rows_.clear();
    position_ = 0;
}

void Query::setSql(const QString& sql) {
    // A new statement drops the previous result. Bound parameters are kept until
    // clearParameters().
    close();
    sql_ = sql;
}

void Query::clearParameters() {
    parameters_.clear();
}

void Query::addParameter(const QString& value) {
    // Qt SQL binds a null QString as NULL, while the caller means the (empty) text.
    parameters_.append(value.isNull() ? QStringLiteral("") : value);
}

namespace {

QSqlQuery runStatement(const Connection& connection, const QString& sql, const QStringList& parameters) {
    if (!connection.isOpen())
        throw DatabaseError(QStringLiteral("数据库连接尚未打开"), 0);
    QSqlQuery query(QSqlDatabase::database(connection.qtConnectionName(), false));
    query.setForwardOnly(true);
    bool ok;
    // Without parameters the text runs directly. With parameters it is prepared, and the values
    // are bound positionally in the order addParameter received them.
    if (parameters.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QString& p : parameters)
                query.addBindValue(p);
            ok = query.exec();
        }
    }
    if (!ok)
        throw errorOf(query.lastError(), QStringLiteral("语句执行失败"));
    return query;
}

} // namespace

void Query::open() {
    // Closing first means a failed statement or read leaves the query closed, with no rows left
    // from the earlier result.
    close();
    QSqlQuery query = runStatement(connection_, sql_, parameters_);
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    std::vector<Row> rows;
    // A statement that returns no result set still opens, with no rows, so eof() is true at once.
    if (query.isSelect()) {
        while (query.next()) {
            Row row;
            row.reserve(static_cast<std::size_t>(columns.size()));
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant value = query.value(i);
                if (query.isNull(i))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(value.toString());
            }
            rows.push_back(std::move(row));
        }
        // next() also returns false on a fetch error, so the loop's end is checked here, to keep a
        // broken read from passing as the end of the rows.
        if (query.lastError().isValid())
            throw errorOf(query.lastError(), QStringLiteral("读取查询结果失败"));
    }
    query.finish();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    position_ = 0;
    open_ = true;
}

int Query::execSql() {
    close();
    QSqlQuery query = runStatement(connection_, sql_, parameters_);
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

void Query::requireOpen() const {
    if (!open_)
        throw DatabaseError(QStringLiteral("查询结果尚未打开"), 0);
}

void Query::first() {
    requireOpen();
    position_ = 0;
}

void Query::next() {
    requireOpen();
    if (position_ < rows_.size())
        ++position_;
}

bool Query::eof() const {
    requireOpen();
    return position_ >= rows_.size();
}

int Query::recordCount() const {
    requireOpen();
    return static_cast<int>(rows_.size());
}

std::optional<QString> Query::fieldValue(const QString& name) const {
    requireOpen();
    qsizetype column = -1;
    // The search stops at the first match, so when two columns differ only in case the earlier one
    // wins.
    for (qsizetype i = 0; i < columns_.size() && column < 0; ++i) {
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            column = i;
    }
    if (column < 0)
        throw DatabaseError(QStringLiteral("查询结果中没有“%1”列").arg(name), 0);
    // At eof, which includes an empty result, reading a field throws.
    if (position_ >= rows_.size())
        throw DatabaseError(QStringLiteral("查询结果没有当前行"), 0);
    return rows_[position_][static_cast<std::size_t>(column)];
}

} // namespace platform
