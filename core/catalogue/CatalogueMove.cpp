#include "core/catalogue/CatalogueMove.h"

#include <algorithm>

namespace catalogue {

void setStatement(database::Query& query, const QString& sql) {
    query.close();
    query.setSql(sql);
    query.clearParameters();
}

using database::DatabaseError;

bool blockedByAnotherClient(const DatabaseError& error) {
    return error.nativeError() == 1222 || error.nativeError() == 1205 ||
           error.sqlState() == QLatin1String("HYT00") || error.sqlState() == QLatin1String("HYT01");
}

namespace {

// Errors that end the whole press rather than one set's move.
bool endsTheMoves(const DatabaseError& error) {
    return error.connectionLost() || blockedByAnotherClient(error);
}

// Errors by which a server says it cannot run the OUTPUT form at all, rather than that a row failed:
// a syntax error on servers before SQL Server 2005, or a target table that OUTPUT INTO may not fill
// (triggers, foreign keys, check constraints).
bool refusesOutputClause(const DatabaseError& error) {
    switch (error.nativeError()) {
    case 102:
    case 156:
    case 170:
    case 330:
    case 331:
    case 332:
    case 333:
    case 334:
        return true;
    default:
        return false;
    }
}

void moveChunk(database::Query& query, const FamilyTables& tables, const QString& from, const QString& to,
               const std::vector<AccountSet>& sets, std::size_t first, std::size_t count, bool thenList) {
    const QString move = moveStatement(tables, from, to, int(count));
    setStatement(query, thenList ? move + QStringLiteral("; ") + listingsStatement(tables) : move);
    for (std::size_t i = first; i < first + count; ++i) {
        query.addParameter(sets[i].name);
        query.addParameter(sets[i].database);
    }
    if (!thenList) {
        query.execSql();
        return;
    }
    // The move's own error comes first and throws here. Its count, when the driver gives one, is
    // passed over; the listings' two results stay waiting.
    query.execBatch();
    while (query.pendingResults() > 2)
        query.nextResult();
}

// One set without the OUTPUT clause: the rows are read inside the transaction and inserted as read, so
// that they keep their own spelling, and only when the delete removed exactly those rows.
void moveOne(database::Connection& connection, database::Query& query, const FamilyTables& tables,
             const QString& from, const QString& to, const AccountSet& set) {
    connection.beginTransaction();
    try {
        setStatement(query, matchingRowsStatement(tables, from));
        query.addParameter(set.name);
        query.addParameter(set.database);
        query.open();
        std::vector<AccountSet> rows;
        for (query.first(); !query.eof(); query.next())
            rows.push_back({query.fieldValue(tables.nameColumn).value_or(QString()),
                            query.fieldValue(tables.dbColumn).value_or(QString())});

        setStatement(query, deleteStatement(tables, from));
        query.addParameter(set.name);
        query.addParameter(set.database);
        const int removed = query.execSql();
        // Without the count the insert could lose or invent an account set.
        if (removed < 0)
            throw DatabaseError(QStringLiteral("服务器没有告知删除了多少行"), 0);
        if (std::size_t(removed) != rows.size())
            throw DatabaseError(QStringLiteral("帐套在移动时被其他用户改动"), 0);
        for (const AccountSet& row : rows) {
            setStatement(query, insertStatement(tables, to));
            query.addParameter(row.name);
            query.addParameter(row.database);
            query.execSql();
        }
        connection.commit();
    } catch (...) {
        // A commit that failed may have left the transaction open. Where even the rollback fails, the
        // connection is dropped, which ends the transaction on the server: later moves must never run
        // inside it and vanish with it.
        try {
            connection.rollback();
        } catch (...) {
            connection.close();
        }
        throw;
    }
}

} // namespace

void moveAccountSets(database::Connection& connection, database::Query& query, const FamilyTables& tables,
                     const QString& from, const QString& to, const std::vector<AccountSet>& sets,
                     const MoveFailure& failed, bool& outputClause, bool thenList, std::size_t* moved) {
    std::size_t done = 0;
    if (!moved)
        moved = &done;
    *moved = 0;
    for (std::size_t first = 0; first < sets.size(); first += kMoveChunk) {
        const std::size_t count = std::min(kMoveChunk, sets.size() - first);
        if (outputClause) {
            try {
                moveChunk(query, tables, from, to, sets, first, count,
                          thenList && first + count == sets.size());
                *moved += count;
                continue;
            } catch (const DatabaseError& error) {
                // One at a time would meet the same lock once a set, each after as long a wait.
                if (endsTheMoves(error))
                    throw;
                if (refusesOutputClause(error)) {
                    outputClause = false;
                } else if (count == 1) {
                    failed(first, error);
                    continue;
                }
                // Otherwise one of the chunk's sets failed it; one at a time shows which.
            }
        }
        for (std::size_t i = first; i < first + count; ++i) {
            try {
                moveOne(connection, query, tables, from, to, sets[i]);
                ++*moved;
            } catch (const DatabaseError& error) {
                if (endsTheMoves(error))
                    throw;
                failed(i, error);
            }
        }
    }
}

} // namespace catalogue
