#pragma once

#include "Database.h"

#include <QString>

namespace catalogue {

// Moves the account set (name, database) from one table to the other through the one statement
// slot: the delete, then the insert, in one transaction. The insert adds as many rows as the delete
// removed, so a row that another client removed meanwhile is not invented and two identical rows
// both survive. On any error the transaction is rolled back and the error passes on.
void moveAccountSet(platform::Connection& connection, platform::Query& query, const QString& deleteSql,
                    const QString& insertSql, const QString& name, const QString& database);

} // namespace catalogue
