// The family map and the statements, where the window cannot reach them: an index other than the
// two families, and the case-sensitive choice of the backup table's statement.
#include "core/catalogue/CatalogueStatements.h"

#include <gtest/gtest.h>

using namespace catalogue;

TEST(CatalogueFamilyMap, AnIndexOutsideTheFamiliesKeepsTheNamesAndRebuildsTheBackupName) {
    FamilyTables Tables;
    selectFamilyTables(1, Tables);
    EXPECT_EQ(Tables.mainTable, "Nelkocwzt");
    EXPECT_EQ(Tables.backupTable, "Nelkocwztbk");
    EXPECT_EQ(Tables.nameColumn, "fullname");
    EXPECT_EQ(Tables.dbColumn, "dbname");
    Tables.backupTable = "other";
    for (int Index : {-1, 2}) {
        selectFamilyTables(Index, Tables);
        EXPECT_EQ(Tables.mainTable, "Nelkocwzt") << Index;
        EXPECT_EQ(Tables.backupTable, "Nelkocwztbk") << Index;
        EXPECT_EQ(Tables.nameColumn, "fullname") << Index;
    }
    selectFamilyTables(0, Tables);
    EXPECT_EQ(Tables.mainTable + '|' + Tables.backupTable + '|' + Tables.nameColumn + '|' + Tables.dbColumn,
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
    EXPECT_EQ(deleteStatement(Tables, Tables.mainTable), "delete from ztdb where ztname=? and dbname=?");
    EXPECT_EQ(insertStatement(Tables, Tables.backupTable),
              "insert into ztdbbk (ztname, dbname) values (?, ?)");
}

TEST(CatalogueStatements, AMoveTakesEachPairAsTwoParametersAndNamesOnlyTheFamilysTables) {
    FamilyTables Tables;
    selectFamilyTables(1, Tables);
    EXPECT_EQ(
        moveStatement(Tables, Tables.backupTable, Tables.mainTable, 2),
        "delete from Nelkocwztbk output deleted.fullname, deleted.dbname into Nelkocwzt (fullname, dbname) "
        "where (fullname=? and dbname=?) or (fullname=? and dbname=?)");
    EXPECT_EQ(moveStatement(Tables, Tables.mainTable, Tables.backupTable, 400).count(u'?'), 800);
    EXPECT_EQ(matchingRowsStatement(Tables, Tables.mainTable),
              "select fullname, dbname from Nelkocwzt where fullname=? and dbname=?");
}
