#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

class DbExecutor;

// Catalogue reads shared by the parts of BuilderRepo.
namespace BuilderRepoSql {

// True when a table of exactly that name exists.
bool tableExists(DbExecutor& db, const QString& table);
// "PRAGMA table_info" of a table (quoted); no rows for a missing table.
SqlRows tableInfo(DbExecutor& db, const QString& table);
// The column names of a table, in table order.
QStringList columnNames(DbExecutor& db, const QString& table);

}  // namespace BuilderRepoSql
