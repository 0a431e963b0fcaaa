/*
 * Builds the table names and SQL text with which the login window lists, checks, creates and moves
 * account sets.
 */
#include "CatalogueStatements.h"

namespace catalogue {

// Index 0 and 1 set the family's names; any other index keeps the names passed in. The backup
// table is always the main table plus "bk", so ztdb gives ztdbbk.
void selectFamilyTables(std::int32_t index, FamilyTables& tables) {
    if (index == 0) {
        tables.MainTable = QStringLiteral("ztdb");
        tables.NameColumn = QStringLiteral("ztname");
        tables.DbColumn = QStringLiteral("dbname");
    } else if (index == 1) {
        tables.MainTable = QStringLiteral("Nelkocwzt");
        tables.NameColumn = QStringLiteral("fullname");
        tables.DbColumn = QStringLiteral("dbname");
    }
    tables.BackupTable = tables.MainTable + QStringLiteral("bk");
}

QString tableExistsQuery(const QString& table) {
    return QStringLiteral("select * from sysobjects where type='U' and name='") + table + u'\'';
}

QString createBackupTableStatement(const QString& backupTable) {
    // Only an exact, case-sensitive "ztdbbk" matches. Every other name, including Nelkocwztbk from
    // index 1, gets the second statement.
    if (backupTable == QLatin1String("ztdbbk"))
        return QStringLiteral("CREATE TABLE Master.dbo.[ZtDbBk] ([ztid] [int] IDENTITY (1, 1) NOT NULL ,"
                              "[dbname] [varchar] (50) NULL ,[ztname] [varchar] (50) NULL) ON [PRIMARY]");
    return QStringLiteral("CREATE TABLE master.[dbo].[NelkocwZtbk] ([order] [int] IDENTITY (1, 1) NOT NULL ,"
                          "[dbname] [varchar] (50) NULL ,[fullname] [varchar] (50) NULL) ON [PRIMARY]");
}

QString listStatement(const QString& table) {
    return QStringLiteral("select * from ") + table;
}

QString deleteStatement(const FamilyTables& tables, const QString& table) {
    // The two placeholders take the account-set name first, then the database name.
    return QStringLiteral("delete from %1 where %2=? and %3=?")
        .arg(table, tables.NameColumn, tables.DbColumn);
}

QString insertStatement(const FamilyTables& tables, const QString& table) {
    return QStringLiteral("insert into %1 (%2, %3) values (?, ?)")
        .arg(table, tables.NameColumn, tables.DbColumn);
}

// One header row plus one row per listed set, but never fewer than 18 rows. For example, 5 listed
// gives 18 rows and 30 gives 31.
int gridRowCount(int listed) {
    return listed >= 18 ? listed + 1 : 18;
}

} // namespace catalogue
