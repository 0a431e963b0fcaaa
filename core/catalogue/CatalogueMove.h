#pragma once

#include "core/catalogue/CatalogueStatements.h"
#include "core/database/Database.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace catalogue {

struct AccountSet {
    QString name;
    QString database;
};

// Account sets that one statement moves at most. Two parameters each stay far below SQL Server's 2,100
// a request, and the chain of conditions stays within what servers parse without running out of depth.
constexpr std::size_t kMoveChunk = 400;

// Puts a new statement in the one slot: the open result closed, the text replaced, no parameters.
void setStatement(database::Query& query, const QString& sql);

using MoveFailure = std::function<void(std::size_t index, const database::DatabaseError& error)>;

// The server refused a statement because another client holds the tables: a lock it waited for too long
// (1222), a deadlock it lost (1205), or the query timeout while it waited. Every further statement
// would wait and be refused the same way.
bool blockedByAnotherClient(const database::DatabaseError& error);

// Moves the account sets (as listed) from one table of the family to the other, in as few requests as
// the server allows. A set that cannot be moved stays where it was: `failed` hears of it and the others
// go on. The rows inserted are always exactly the rows deleted, with their own bytes: none for a set
// that another client removed meanwhile, two for two identical rows. An error that lost the connection,
// or that says another client holds the tables (blockedByAnotherClient()), ends the moves at once and
// passes on; the sets not yet attempted stay where they are. `moved` counts the sets whose move
// ended without an error, also when one passes on.
//
// A chunk of sets goes in one DELETE ... OUTPUT ... INTO statement, which is its own transaction. When
// it fails, its sets are moved one at a time by reading their rows, deleting them and inserting what
// was read, in one transaction; a server that knows no OUTPUT clause gets that for every set.
// `outputClause` says whether to try that statement; it turns false, for later calls too, once the
// server refuses the form itself.
//
// With `thenList`, the request of the last chunk also lists both tables (listingsStatement()), so
// that the reload after the moves costs no request of its own: their results stay in the slot for
// openListing() when that chunk moved.
void moveAccountSets(database::Connection& connection, database::Query& query, const FamilyTables& tables,
                     const QString& from, const QString& to, const std::vector<AccountSet>& sets,
                     const MoveFailure& failed, bool& outputClause, bool thenList = false,
                     std::size_t* moved = nullptr);

} // namespace catalogue
