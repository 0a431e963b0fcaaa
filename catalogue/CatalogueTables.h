#pragma once

#include "catalogue/CatalogueMove.h"
#include "catalogue/CatalogueStatements.h"
#include "platform/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The family's two tables on the server: whether they exist, the backup table's creation, and their
// listings. Each step runs through the one statement slot; errors pass on.
namespace catalogue {

// -2: the account-set table is missing (the backup table is not looked for); -1: it exists and its
// backup table does not; 1: both exist.
std::int32_t tableState(platform::Query& query, const QString& mainTable, const QString& backupTable);

void createBackupTable(platform::Query& query, const QString& backupTable);

// Runs the listing of a table; its result stays open in the slot for readListing().
void openListing(platform::Query& query, const QString& table);

// The rows of the listing the slot holds open, in order, as far as they can be shown: a NULL in
// either column ends them, and `null` then holds the error that names the row and the column.
struct Listing {
    int Count = 0; // rows in the result, the NULL row and those after it included
    std::vector<AccountSet> Rows;
    std::optional<platform::DatabaseError> Null;
};
// Throws DatabaseError when the slot holds no open result.
Listing readListing(platform::Query& query, const FamilyTables& tables);

} // namespace catalogue
