// The family map and the statements, where the window cannot reach them: an index other than the
// two families, and the case-sensitive choice of the backup table's statement.
#include "catalogue/CatalogueStatements.h"

#include <gtest/gtest.h>

using namespace catalogue;

TEST(CatalogueFamilyMap, AnIndexOutsideTheFamiliesKeepsTheNamesAndRebuildsTheBackupName) {
    FamilyTables Tables;
    selectFamilyTables(1, Tables);
    EXPECT_EQ(Tables.MainTable, "Nelkocwzt");
    EXPECT_EQ(Tables.BackupTable, "Nelkocwztbk");
    EXPECT_EQ(Tables.NameColumn, "fullname");
    EXPECT_EQ(Tables.DbColumn, "dbname");
    Tables.BackupTable = "other";
    for (int Index : {-1, 2}) {
        selectFamilyTables(Index, Tables);
        EXPECT_EQ(Tables.MainTable, "Nelkocwzt") << Index;
        EXPECT_EQ(Tables.BackupTable, "Nelkocwztbk") << Index;
        EXPECT_EQ(Tables.NameColumn, "fullname") << Index;
    }
    selectFamilyTables(0, Tables);
    EXPECT_EQ(Tables.MainTable + '|' + Tables.BackupTable + '|' + Tables.NameColumn + '|' + Tables.DbColumn,
              "ztdb|ztdbbk|ztname|dbname");
}

TEST(CatalogueStatements, OnlyExactlyZtdbbkGetsTheFirstFamilysTable) {
    EXPECT_TRUE(createBackupTableStatement("ztdbbk").startsWith("CREATE TABLE Master.dbo.[ZtDbBk] "));
    for (const char* Other : {"ZtDbBk", "Nelkocwztbk", ""})
        EXPECT_TRUE(createBackupTableStatement(Other).startsWith("CREATE TABLE master.[dbo].[NelkocwZtbk] "))
            << Other;
}

TEST(CatalogueStatements, HideAndRestoreTakeTheirValuesAsParameters) {
    FamilyTables Tables;
    selectFamilyTables(0, Tables);
    EXPECT_EQ(deleteStatement(Tables, Tables.MainTable), "delete from ztdb where ztname=? and dbname=?");
    EXPECT_EQ(insertStatement(Tables, Tables.BackupTable),
              "insert into ztdbbk (ztname, dbname) values (?, ?)");
}

TEST(CatalogueStatements, AMoveTakesEachPairAsTwoParametersAndNamesOnlyTheFamilysTables) {
    FamilyTables Tables;
    selectFamilyTables(1, Tables);
    EXPECT_EQ(
        moveStatement(Tables, Tables.BackupTable, Tables.MainTable, 2),
        "delete from Nelkocwztbk output deleted.fullname, deleted.dbname into Nelkocwzt (fullname, dbname) "
        "where (fullname=? and dbname=?) or (fullname=? and dbname=?)");
    EXPECT_EQ(moveStatement(Tables, Tables.MainTable, Tables.BackupTable, 400).count(u'?'), 800);
    EXPECT_EQ(matchingRowsStatement(Tables, Tables.MainTable),
              "select fullname, dbname from Nelkocwzt where fullname=? and dbname=?");
}
