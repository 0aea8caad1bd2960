// BuilderRepo: indexes of the foreign keys that relations link through.

#include "application/builder/builder_repo.h"

#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

#include <QCryptographicHash>

void BuilderRepo::ensureForeignKeyIndex(const QString& tableName, const QString& column) {
    // An index that already leads with the column serves, whatever its name
    // (files made before the names below keep theirs).
    const SqlRows covering = m_executor.rawQuery(
        QStringLiteral("SELECT 1 FROM sqlite_schema m, pragma_index_info(m.name) i WHERE m.type = 'index' AND "
                       "m.tbl_name = ? COLLATE NOCASE AND i.seqno = 0 AND i.name = ? COLLATE NOCASE LIMIT 1"),
        {tableName, column});
    if (!covering.empty()) return;
    // "idx_<table>_<column>" reads the same for a_b.c and a.b_c: when the
    // name is taken, a short hash of both names sets this one apart.
    QString indexName = QStringLiteral("idx_%1_%2").arg(tableName, column);
    const SqlRows taken = m_executor.rawQuery(
        QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name = ? COLLATE NOCASE LIMIT 1"), {indexName});
    if (!taken.empty()) {
        const QByteArray hash =
            QCryptographicHash::hash((tableName + QChar(0) + column).toUtf8(), QCryptographicHash::Sha1);
        indexName += QLatin1Char('_') + QString::fromLatin1(hash.toHex().left(8));
    }
    m_executor.rawUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                             .arg(quoteIdentifier(indexName), quoteIdentifier(tableName), quoteIdentifier(column)));
}
