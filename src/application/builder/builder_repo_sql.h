#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

class DbExecutor;

// Catalogue reads shared by the parts of BuilderRepo.
namespace BuilderRepoSql {

// True when a table of exactly that name exists.
bool tableExists(DbExecutor& db, const QString& table);
// The column names of a table as PRAGMA table_info lists them, in table
// order (DbExecutor::schemaOf).
QStringList columnNames(DbExecutor& db, const QString& table);

}  // namespace BuilderRepoSql
