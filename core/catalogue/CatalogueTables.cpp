/*
 * Checks the family's tables, creates the backup table, and opens and reads the listings, all
 * through the one statement slot. A request ending with listingsStatement() leaves the listings'
 * results pending. openListing() then takes the next result instead of asking again, so callers
 * open the listings in the order their results come.
 */
#include "core/catalogue/CatalogueTables.h"

namespace catalogue {

TableState tableState(database::Query& query, const FamilyTables& tables) {
    setStatement(query, tablesAndListingsStatement(tables));
    query.execBatch();
    // Each call moves to the next result of the batch: the main table's check first, then the
    // backup's. A check that returns a row means the table exists.
    const auto exists = [&] {
        if (!query.nextResult())
            throw database::DatabaseError(QStringLiteral("服务器没有回答数据表的查询"), 0);
        return !query.eof();
    };
    if (!exists())
        return TableState::CatalogueMissing;
    return exists() ? TableState::BothExist : TableState::BackupMissing;
}

void createBackupTable(database::Query& query, const QString& backupTable) {
    setStatement(query, createBackupTableStatement(backupTable));
    query.execSql();
}

void openListing(database::Query& query, const QString& table) {
    setStatement(query, listStatement(table));
    query.open();
}

void openListing(database::Query& query, const FamilyTables& tables, Listed which) {
    // Results of the listings come last in the request; fewer than were sent means the batch ended
    // before them.
    const int waiting = which == Listed::Current ? 2 : 1;
    if (query.sql().endsWith(listingsStatement(tables)) && query.pendingResults() == waiting) {
        query.nextResult();
        return;
    }
    // Asks for the backup listing alone. Only Current asks for both, so the hidden sets come along
    // with it.
    if (which == Listed::Hidden)
        return openListing(query, tables.backupTable);
    setStatement(query, listingsStatement(tables));
    query.execBatch();
    if (!query.nextResult())
        throw database::DatabaseError(QStringLiteral("服务器没有回答帐套列表的查询"), 0);
}

Listing readListing(database::Query& query, const FamilyTables& tables) {
    Listing listing;
    query.first();
    listing.count = query.recordCount();
    listing.rows.reserve(std::size_t(listing.count));
    for (int r = 1; !query.eof(); ++r) {
        const std::optional<QString> name = query.fieldValue(tables.nameColumn);
        const std::optional<QString> database = query.fieldValue(tables.dbColumn);
        if (!name || !database) {
            listing.null = database::DatabaseError(QStringLiteral("帐套列表第 %1 行的“%2”为空值，无法显示")
                                                       .arg(r)
                                                       .arg(name ? tables.dbColumn : tables.nameColumn),
                                                   0);
            break;
        }
        listing.rows.push_back({*name, *database});
        query.next();
    }
    return listing;
}

} // namespace catalogue
