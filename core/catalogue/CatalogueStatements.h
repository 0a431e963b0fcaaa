#pragma once

#include <QString>

#include <cstdint>

// Table and column names of each product family's account-set catalogue, and the statements the
// tool runs on them. Names come only from the family map below, never from user input; the values
// of a hide or restore travel as bound parameters ("?"), never in the statement text.
namespace catalogue {

struct FamilyTables {
    QString mainTable;
    QString backupTable;
    QString nameColumn;
    QString dbColumn;
};

// 0: "ztdb" / "ztname" / "dbname"; 1: "Nelkocwzt" / "fullname" / "dbname". Any other index leaves the
// three as they were. The backup table is always the main table's name followed by "bk".
void selectFamilyTables(std::int32_t index, FamilyTables& tables);

// Whether a user table of this name exists in master: a row when it does.
QString tableExistsQuery(const QString& table);

// The statement that creates the backup table: the family-0 form for "ztdbbk" exactly, the family-1
// form for any other name.
QString createBackupTableStatement(const QString& backupTable);

QString listStatement(const QString& table);
// Both listings as one request, or the end of one: the account-set table's, then the backup table's.
QString listingsStatement(const FamilyTables& tables);
// The login's request: whether each of the two tables exists (tableExistsQuery()), then both listings.
QString tablesAndListingsStatement(const FamilyTables& tables);
// Both take two parameters: the account-set name, then the database name.
QString deleteStatement(const FamilyTables& tables, const QString& table);
QString insertStatement(const FamilyTables& tables, const QString& table);

// One statement that moves every row matching any of `pairs` (name, database) pairs from one table
// into the other: the rows inserted are by construction the rows deleted, with their own bytes, case
// and trailing blanks. Takes 2 * pairs parameters, name then database for each pair.
QString moveStatement(const FamilyTables& tables, const QString& from, const QString& to, int pairs);
// The rows of a table matching one (name, database) pair, as the table holds them: two parameters.
QString matchingRowsStatement(const FamilyTables& tables, const QString& table);

// Rows of an account grid for a listing of `listed` rows: the header and at least 17 data rows.
int gridRowCount(int listed);

} // namespace catalogue
