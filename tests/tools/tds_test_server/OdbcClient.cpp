/*
 * Wraps unixODBC and FreeTDS's driver behind one object. The constructor sets up the environment
 * and connection handles. connect, exec, setAutocommit and endTransaction each fill a Result and
 * then pass it through diagnostics, which appends every diagnostic record the driver left on the
 * handle. Each exec allocates its own statement handle and frees it before returning, so no cursor
 * outlives a call. The object owns its handles, cannot be copied, and frees them in its
 * destructor.
 */
#include "tests/tools/tds_test_server/OdbcClient.h"

#include <sql.h>
#include <sqlext.h>

std::string OdbcClient::connectionString(int port, const std::string& user, const std::string& password,
                                         const std::string& tdsVersion) {
    return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port) + ";DATABASE=master;UID=" + user +
           ";PWD=" + password + ";TDS_Version=" + tdsVersion + ";ClientCharset=UTF-8";
}

OdbcClient::OdbcClient() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    // ODBC requires the version attribute on the environment before a connection handle is
    // allocated from it, so this order must stay.
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    // A dropped connection must fail the test, not hang it.
    SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
}

OdbcClient::~OdbcClient() {
    // SQLDisconnect runs even when connect never succeeded; its result is ignored.
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

// Reads records 1, 2, … until SQLGetDiagRec stops returning SQL_SUCCESS. Only the first record's
// SQLSTATE is kept, every native number is appended in order, and texts are joined with newlines.
// r comes in by value and goes back out, so callers keep ok, rows and rowCount.
OdbcClient::Result OdbcClient::diagnostics(short handleType, void* handle, Result r) {
    // A SQLSTATE is five characters plus the terminating zero.
    SQLCHAR state[6];
    SQLCHAR text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(handleType, handle, i, state, &native, text, sizeof text, &length) == SQL_SUCCESS;
         ++i) {
        if (r.sqlState.empty())
            r.sqlState = reinterpret_cast<char*>(state);
        r.nativeErrors.push_back(native);
        if (!r.errorText.empty())
            r.errorText += "\n";
        r.errorText += reinterpret_cast<char*>(text);
    }
    return r;
}

OdbcClient::Result OdbcClient::connect(const std::string& connectionString) {
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT keeps the driver from opening any dialog. The completed connection
    // string written to out is not used.
    const SQLRETURN rc = SQLDriverConnect(
        m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())), SQL_NTS, out,
        sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    Result r;
    r.ok = SQL_SUCCEEDED(rc);
    // Diagnostics are read on success too, so informational records can fill errorText and
    // nativeErrors while ok is true.
    return diagnostics(SQL_HANDLE_DBC, m_dbc, r);
}

OdbcClient::Result OdbcClient::exec(const std::string& sql,
                                    const std::vector<std::optional<std::string>>& params) {
    SQLHSTMT stmt = nullptr;
    Result r;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)))
        return diagnostics(SQL_HANDLE_DBC, m_dbc, r);
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(m_queryTimeout), 0);
    // Sized before the loop and never resized, so the &indicators[k] addresses stay valid until
    // SQLExecDirect, where the driver reads them.
    std::vector<SQLLEN> indicators(params.size());
    for (std::size_t k = 0; k < params.size(); ++k) {
        // A value binds with its byte length, nullopt with SQL_NULL_DATA. The column size is at
        // least 1, so "" binds as size 1 with indicator 0.
        indicators[k] = params[k] ? static_cast<SQLLEN>(params[k]->size()) : SQL_NULL_DATA;
        SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                         params[k] ? std::max<SQLULEN>(params[k]->size(), 1) : 1, 0,
                         params[k] ? static_cast<SQLPOINTER>(const_cast<char*>(params[k]->data())) : nullptr,
                         indicators[k], &indicators[k]);
    }
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // SQL_NO_DATA counts as success, as ODBC 3 returns it for a searched delete or update that
    // matched no row.
    r.ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (r.ok) {
        SQLLEN count = -1;
        SQLRowCount(stmt, &count);
        // Stays -1 when the driver reports no count. A delete of one row gives 1.
        r.rowCount = static_cast<long>(count);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        // Rows are fetched only when the statement has result columns. rc keeps the last fetch
        // result for the check below.
        while (columns > 0 && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            std::vector<std::optional<std::string>> row;
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                char buffer[4096];
                SQLLEN indicator = 0;
                // Each value is read as text into a fixed 4096-byte buffer. std::string(buffer)
                // stops at the first zero byte.
                SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (indicator == SQL_NULL_DATA)
                    row.emplace_back();
                else
                    row.emplace_back(std::string(buffer));
            }
            r.rows.push_back(std::move(row));
        }
        // A fetch that ended on anything but SQL_NO_DATA turns the result into a failure, even
        // after some rows were read.
        if (columns > 0 && rc != SQL_NO_DATA)
            r.ok = false;
    }
    // Diagnostics are read before the free, since the records belong to this statement handle.
    r = diagnostics(SQL_HANDLE_STMT, stmt, r);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return r;
}

OdbcClient::Result OdbcClient::setAutocommit(bool on) {
    Result r;
    r.ok = SQL_SUCCEEDED(
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0));
    return diagnostics(SQL_HANDLE_DBC, m_dbc, r);
}

OdbcClient::Result OdbcClient::endTransaction(bool commit) {
    Result r;
    r.ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
    return diagnostics(SQL_HANDLE_DBC, m_dbc, r);
}
