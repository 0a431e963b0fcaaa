// The family map and the statements, where the window cannot reach them: an index other than the
// two families, and the case-sensitive choice of the backup table's statement.
#include "core/catalogue/CatalogueStatements.h"

#include <gtest/gtest.h>

using namespace catalogue;

// Index 1 selects the Nelkocwzt family, with fullname as its name column and dbname for both
// families; each later call overwrites the same struct in place.
TEST(CatalogueFamilyMap, AnIndexOutsideTheFamiliesKeepsTheNamesAndRebuildsTheBackupName) {
    FamilyTables tables;
    selectFamilyTables(1, tables);
    EXPECT_EQ(tables.mainTable, "Nelkocwzt");
    EXPECT_EQ(tables.backupTable, "Nelkocwztbk");
    EXPECT_EQ(tables.nameColumn, "fullname");
    EXPECT_EQ(tables.dbColumn, "dbname");
    // The backup name is overwritten first so the loop can show that an out-of-range index
    // rebuilds it as the main table plus "bk", rather than just leaving the field alone.
    tables.backupTable = "other";
    for (int index : {-1, 2}) {
        selectFamilyTables(index, tables);
        EXPECT_EQ(tables.mainTable, "Nelkocwzt") << index;
        EXPECT_EQ(tables.backupTable, "Nelkocwztbk") << index;
        EXPECT_EQ(tables.nameColumn, "fullname") << index;
    }
    // Going back to index 0 replaces all four fields, so nothing from the Nelkocwzt family is
    // carried over.
    selectFamilyTables(0, tables);
    EXPECT_EQ(tables.mainTable + '|' + tables.backupTable + '|' + tables.nameColumn + '|' + tables.dbColumn,
              "ztdb|ztdbbk|ztname|dbname");
}

// The match is exact and case-sensitive: the differently cased "ZtDbBk", the other family's backup
// name and the empty string all get the Nelkocwztbk statement.
TEST(CatalogueStatements, OnlyExactlyZtdbbkGetsTheFirstFamilysTable) {
    EXPECT_TRUE(createBackupTableStatement("ztdbbk").startsWith("CREATE TABLE Master.dbo.[ZtDbBk] "));
    for (const char* other : {"ZtDbBk", "Nelkocwztbk", ""})
        EXPECT_TRUE(createBackupTableStatement(other).startsWith("CREATE TABLE master.[dbo].[NelkocwZtbk] "))
            << other;
}

TEST(CatalogueStatements, HideAndRestoreTakeTheirValuesAsParameters) {
    FamilyTables tables;
    selectFamilyTables(0, tables);
    // Table and column names come from the struct; both values stay "?" placeholders, so nothing
    // typed is ever spliced into the SQL.
    EXPECT_EQ(deleteStatement(tables, tables.mainTable), "delete from ztdb where ztname=? and dbname=?");
    EXPECT_EQ(insertStatement(tables, tables.backupTable),
              "insert into ztdbbk (ztname, dbname) values (?, ?)");
}

TEST(CatalogueStatements, AMoveTakesEachPairAsTwoParametersAndNamesOnlyTheFamilysTables) {
    FamilyTables tables;
    selectFamilyTables(1, tables);
    EXPECT_EQ(
        moveStatement(tables, tables.backupTable, tables.mainTable, 2),
        "delete from Nelkocwztbk output deleted.fullname, deleted.dbname into Nelkocwzt (fullname, dbname) "
        "where (fullname=? and dbname=?) or (fullname=? and dbname=?)");
    // Two placeholders per pair: 400 pairs give 800 "?", with no limit applied by the statement
    // builder.
    EXPECT_EQ(moveStatement(tables, tables.mainTable, tables.backupTable, 400).count(u'?'), 800);
    EXPECT_EQ(matchingRowsStatement(tables, tables.mainTable),
              "select fullname, dbname from Nelkocwzt where fullname=? and dbname=?");
}
