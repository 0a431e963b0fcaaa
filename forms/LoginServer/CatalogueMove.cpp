#include "CatalogueMove.h"

namespace catalogue {
namespace {

void setStatement(platform::Query& query, const QString& sql, const QString& name, const QString& database) {
    query.close();
    query.setSql(sql);
    query.clearParameters();
    query.addParameter(name);
    query.addParameter(database);
}

} // namespace

void moveAccountSet(platform::Connection& connection, platform::Query& query, const QString& deleteSql,
                    const QString& insertSql, const QString& name, const QString& database) {
    connection.beginTransaction();
    try {
        setStatement(query, deleteSql, name, database);
        const int removed = query.execSql();
        // Without the count the insert could lose or invent an account set.
        if (removed < 0)
            throw platform::DatabaseError(QStringLiteral("服务器没有告知删除了多少行"), 0);
        if (removed > 0) {
            setStatement(query, insertSql, name, database);
            for (int i = 0; i < removed; ++i)
                query.execSql();
        }
        connection.commit();
    } catch (...) {
        // A commit that failed may have left the transaction open. Where even the rollback fails, the
        // connection is dropped, which ends the transaction on the server: later pairs must never run
        // inside it and vanish with it.
        try {
            connection.rollback();
        } catch (...) {
            connection.close();
        }
        throw;
    }
}

} // namespace catalogue
