// BuilderRepo: indexes of the foreign keys that relations link through.

#include "application/builder/builder_repo.h"

#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

void BuilderRepo::ensureForeignKeyIndex(const QString& tableName, const QString& column) {
    const QString indexName = QStringLiteral("idx_%1_%2").arg(tableName, column);
    m_executor.rawUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                             .arg(quoteIdentifier(indexName), quoteIdentifier(tableName), quoteIdentifier(column)));
}
