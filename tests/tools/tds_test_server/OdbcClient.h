#pragma once

#include <optional>
#include <string>
#include <vector>

// The client path of the tool without Qt: unixODBC and FreeTDS's ODBC driver, UTF-8 text.
class OdbcClient {
public:
    struct Result {
        bool ok = false;
        std::vector<int> nativeErrors;
        std::string errorText;
        std::string sqlState;
        std::vector<std::vector<std::optional<std::string>>> rows;
        long rowCount = -1;
    };

    static std::string connectionString(int port, const std::string& user, const std::string& password,
                                        const std::string& tdsVersion = "7.4");

    OdbcClient();
    ~OdbcClient();
    OdbcClient(const OdbcClient&) = delete;
    OdbcClient& operator=(const OdbcClient&) = delete;

    Result connect(const std::string& connectionString);
    // Runs a statement with '?' placeholders bound as text (nullopt: NULL).
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
    Result setAutocommit(bool on);
    // The driver's query timeout of the statements that follow (10 s unless set).
    void setQueryTimeout(int seconds) { m_queryTimeout = seconds; }
    Result endTransaction(bool commit);

private:
    Result diagnostics(short handleType, void* handle, Result r);
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    long m_queryTimeout = 10;
};
