/*
 * Builds the SQL text for one product family's catalogue tables. selectFamilyTables() fills a
 * FamilyTables, and every other function takes its table and column names from it, so the family
 * is picked first. Statements with "?" take bound values, name before database. Statements joined
 * with "; " give one request several results in a fixed order.
 */
#include "core/catalogue/CatalogueStatements.h"

namespace catalogue {

void selectFamilyTables(std::int32_t index, FamilyTables& tables) {
    if (index == 0) {
        tables.mainTable = QStringLiteral("ztdb");
        tables.nameColumn = QStringLiteral("ztname");
        tables.dbColumn = QStringLiteral("dbname");
    } else if (index == 1) {
        tables.mainTable = QStringLiteral("Nelkocwzt");
        tables.nameColumn = QStringLiteral("fullname");
        tables.dbColumn = QStringLiteral("dbname");
    }
    // Runs for any index, so an index other than 0 or 1 builds the backup name from whatever main
    // table was already held.
    tables.backupTable = tables.mainTable + QStringLiteral("bk");
}

QString tableExistsQuery(const QString& table) {
    return QStringLiteral("select * from sysobjects where type='U' and name='") + table + u'\'';
}

QString createBackupTableStatement(const QString& backupTable) {
    if (backupTable == QLatin1String("ztdbbk"))
        return QStringLiteral("CREATE TABLE Master.dbo.[ZtDbBk] ([ztid] [int] IDENTITY (1, 1) NOT NULL ,"
                              "[dbname] [varchar] (50) NULL ,[ztname] [varchar] (50) NULL) ON [PRIMARY]");
    return QStringLiteral("CREATE TABLE master.[dbo].[NelkocwZtbk] ([order] [int] IDENTITY (1, 1) NOT NULL ,"
                          "[dbname] [varchar] (50) NULL ,[fullname] [varchar] (50) NULL) ON [PRIMARY]");
}

QString listStatement(const QString& table) {
    return QStringLiteral("select * from ") + table;
}

QString listingsStatement(const FamilyTables& tables) {
    // The main table's result comes first and the backup's second; openListing() counts the
    // pending results in this order.
    return listStatement(tables.mainTable) + QStringLiteral("; ") + listStatement(tables.backupTable);
}

QString tablesAndListingsStatement(const FamilyTables& tables) {
    return tableExistsQuery(tables.mainTable) + QStringLiteral("; ") + tableExistsQuery(tables.backupTable) +
           QStringLiteral("; ") + listingsStatement(tables);
}

QString deleteStatement(const FamilyTables& tables, const QString& table) {
    // arg() fills %1, %2 and %3 from the first, second and third argument, so the name column is
    // matched first, in the order the parameters are bound.
    return QStringLiteral("delete from %1 where %2=? and %3=?")
        .arg(table, tables.nameColumn, tables.dbColumn);
}

QString insertStatement(const FamilyTables& tables, const QString& table) {
    return QStringLiteral("insert into %1 (%2, %3) values (?, ?)")
        .arg(table, tables.nameColumn, tables.dbColumn);
}

QString moveStatement(const FamilyTables& tables, const QString& from, const QString& to, int pairs) {
    QString sql = QStringLiteral("delete from %1 output deleted.%2, deleted.%3 into %4 (%2, %3) where ")
                      .arg(from, tables.nameColumn, tables.dbColumn, to);
    const QString pair = QStringLiteral("(%1=? and %2=?)").arg(tables.nameColumn, tables.dbColumn);
    // Each pair after the first adds " or ", four characters. With 3 pairs the text ends "(n=? and
    // d=?) or (n=? and d=?) or (n=? and d=?)" and takes 6 parameters.
    sql.reserve(sql.size() + pairs * (pair.size() + 4));
    for (int i = 0; i < pairs; ++i) {
        if (i > 0)
            sql += QStringLiteral(" or ");
        sql += pair;
    }
    return sql;
}

QString matchingRowsStatement(const FamilyTables& tables, const QString& table) {
    // %1 is still the table, although it comes last in the text: arg() numbers by placeholder, not
    // by position.
    return QStringLiteral("select %2, %3 from %1 where %2=? and %3=?")
        .arg(table, tables.nameColumn, tables.dbColumn);
}

int gridRowCount(int listed) {
    // 20 listed rows give 21 grid rows, the header plus 20. A listing of 5 gives 18, the floor.
    return listed >= 18 ? listed + 1 : 18;
}

} // namespace catalogue
