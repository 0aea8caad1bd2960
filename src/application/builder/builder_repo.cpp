/*
 * Provides the groundwork of the builder's repository: table and column checks, the field name
 * check, and the ordered readers of entities and fields. Changes run through change(), which puts
 * the version stamp into the same transaction as the body.
 */
#include "application/builder/builder_repo.h"

#include "application/builder/builder_repo_sql.h"
#include "application/builder/field_name_policy.h"
#include "core/errors/app_exception.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

#include <QDateTime>

namespace BuilderRepoSql {

// Views don't count, and the name must match in letter case too, because SQLite's = compares text
// byte by byte by default.
bool tableExists(DbExecutor& db, const QString& table) {
    return !db.rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ? LIMIT 1"),
                        {table})
                .empty();
}

QStringList columnNames(DbExecutor& db, const QString& table) { return db.schemaOf(table)->ordinaryColumnNames(); }

}  // namespace BuilderRepoSql

// A null messages pointer is replaced by the default messages, so m_messages can be used without a
// check.
BuilderRepo::BuilderRepo(DbExecutor& executor, std::shared_ptr<const BuilderRepoMessages> messages)
    : m_executor(executor), m_messages(messages ? std::move(messages) : std::make_shared<const BuilderRepoMessages>()) {
}

// An exception from the body skips the stamp and leaves through withTransaction, so neither takes
// effect.
void BuilderRepo::change(const std::function<void()>& body) {
    withTransaction(m_executor, [&] {
        body();
        touchMetaVersion();
    });
}

void BuilderRepo::requireValidFieldName(const QString& name) const {
    if (!FieldNamePolicy::isValid(name)) throw ArgumentError(m_messages->invalidFieldName(name));
}

void BuilderRepo::touchMetaVersion() {
    MetaRepo(m_executor)
        .setAppMeta(QStringLiteral("meta_version"), QString::number(QDateTime::currentMSecsSinceEpoch()));
}

SqlRows BuilderRepo::listEntities() {
    return StoredTextBound::read(m_executor, QStringLiteral("meta_entity"),
                                 QStringLiteral("SELECT * FROM meta_entity ORDER BY sidebar_order, entity_key;"));
}

// The id settles ties, so fields sharing a sort order keep a stable sequence.
SqlRows BuilderRepo::listFields(const QString& entityKey) {
    return StoredTextBound::read(
        m_executor, QStringLiteral("meta_field"),
        QStringLiteral("SELECT * FROM meta_field WHERE entity_key = ? ORDER BY sort_order, id;"), {entityKey});
}
