#pragma once

#include "core/catalogue/CatalogueMove.h"
#include "core/catalogue/CatalogueStatements.h"
#include "core/database/Database.h"

#include <optional>
#include <vector>

// The family's two tables on the server: whether they exist, the backup table's creation, and their
// listings. Each step runs through the one statement slot; errors pass on.
namespace catalogue {

enum class TableState {
    // The account-set table is missing; what the backup table's check found is not read.
    CatalogueMissing,
    BackupMissing,
    BothExist,
};
// One request that also lists both tables, since a login that finds them goes on to list them: their
// results stay in the slot for openListing(). Where a table is missing, its listing fails on the
// server, changing nothing, and is not read.
TableState tableState(database::Query& query, const FamilyTables& tables);

void createBackupTable(database::Query& query, const QString& backupTable);

// Runs the listing of a table; its result stays open in the slot for readListing().
void openListing(database::Query& query, const QString& table);

enum class Listed { Current, Hidden };
// Opens the listing of the account-set table (Current) or the backup table (Hidden) in the slot: the
// result that the slot's last request brought for it, when that request ended with both listings and
// the result came, else one asked for now. Asked for now, the current sets' listing brings the hidden
// ones' with it. A listing that failed throws its error with nothing open.
void openListing(database::Query& query, const FamilyTables& tables, Listed which);

// The rows of the listing the slot holds open, in order, as far as they can be shown: a NULL in
// either column ends them, and `null` then holds the error that names the row and the column.
struct Listing {
    int count = 0; // rows in the result, the NULL row and those after it included
    std::vector<AccountSet> rows;
    std::optional<database::DatabaseError> null;
};
// Throws DatabaseError when the slot holds no open result.
Listing readListing(database::Query& query, const FamilyTables& tables);

} // namespace catalogue
