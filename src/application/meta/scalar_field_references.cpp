/*
 * Renames or deletes metadata rows that name a field in a plain column, driven by two tables of
 * entries, kRenamed and kDeleted. Each entry whose table exists takes the same path: condition()
 * and conditionArgs() build the WHERE clause and its bound values, logMatchingRows() logs the rows
 * it finds, and the UPDATE or DELETE runs with that same condition. Logging has to come first,
 * because afterwards the rows no longer match. Counts come from the statements, not from the log
 * lines.
 */
#include "application/meta/scalar_field_references.h"

#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"
#include "data/db/db_executor.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

namespace {

// Table and column names come from the constants below and are put into the SQL text; the entity
// key and field names are bound as parameters.
struct ScalarColumn {
    const char* table;
    // The column naming the entity the field belongs to.
    const char* entityColumn;
    // Renamed in place; for a delete, the row goes when any of them matches.
    QList<const char*> fieldColumns;
    // Stands between the rowid and the field in a log line, as in "meta_rule rowid=7 renamed rule
    // field orders.total -> sum".
    const char* logText;
};

// Each entry has exactly one field column, because the UPDATE sets only the first one. With two, a
// row matched through the second would get the new name in the wrong column. A row that names the
// field in both field_a and field_b is therefore updated by two entries, and logged and counted
// twice.
const QList<ScalarColumn> kRenamed{
    {"meta_lookup", "entity_key", {"field_name"}, "renamed lookup field"},
    {"meta_formula", "entity_key", {"field_name"}, "renamed formula field"},
    {"meta_field_action", "entity_key", {"field_name"}, "renamed field action"},
    {"meta_action", "entity_key", {"field_name"}, "renamed action"},
    {"meta_rule", "entity_key", {"field_name"}, "renamed rule field"},
    {"meta_autofill", "entity_key", {"target_field"}, "renamed autofill target"},
    {"meta_autofill", "entity_key", {"trigger_field"}, "renamed autofill trigger"},
    {"meta_autofill", "lookup_entity", {"lookup_field"}, "renamed autofill lookup"},
    {"meta_autofill", "lookup_entity", {"source_field"}, "renamed autofill source"},
    {"meta_crossfilter", "entity_key", {"field_a"}, "renamed crossfilter field_a"},
    {"meta_crossfilter", "entity_key", {"field_b"}, "renamed crossfilter field_b"},
    {"meta_crossfilter", "b_entity", {"b_pk_field"}, "renamed crossfilter b_pk_field"},
    {"meta_crossfilter", "b_entity", {"a_field_in_b"}, "renamed crossfilter a_field_in_b"},
    {"meta_relation", "child_entity", {"foreign_key_in_child"}, "renamed relation foreign key"},
    {"meta_relation", "entity_key", {"parent_field"}, "renamed relation parent field"},
    {"meta_relation", "via_entity", {"via_parent_field"}, "renamed relation via parent field"},
    {"meta_relation", "via_entity", {"via_child_field"}, "renamed relation via child field"},
};

// Columns that share an entity column are grouped here, so a row naming the field in two of them
// is logged and deleted once. A row that also matches a later entry is already gone when that
// entry runs, so it is not counted again.
const QList<ScalarColumn> kDeleted{
    {"meta_lookup", "entity_key", {"field_name"}, "deleted lookup for"},
    {"meta_formula", "entity_key", {"field_name"}, "deleted formula for"},
    {"meta_field_action", "entity_key", {"field_name"}, "deleted field action for"},
    {"meta_action", "entity_key", {"field_name"}, "deleted action for"},
    {"meta_rule", "entity_key", {"field_name"}, "deleted rule for"},
    {"meta_autofill", "entity_key", {"target_field", "trigger_field"}, "deleted autofill target/trigger for"},
    {"meta_autofill", "lookup_entity", {"lookup_field", "source_field"}, "deleted autofill lookup/source for"},
    {"meta_crossfilter", "entity_key", {"field_a", "field_b"}, "deleted crossfilter for"},
    {"meta_crossfilter", "b_entity", {"b_pk_field", "a_field_in_b"}, "deleted crossfilter reading"},
    {"meta_relation", "child_entity", {"foreign_key_in_child"}, "deleted relation linked by"},
    {"meta_relation", "entity_key", {"parent_field"}, "deleted relation keyed by"},
    {"meta_relation", "via_entity", {"via_parent_field", "via_child_field"}, "deleted relation via"},
};

QString name(const char* identifier) { return QString::fromLatin1(identifier); }

// `"entity" = ? AND "a" = ?`, or `... AND ("a" = ? OR "b" = ?)`, with the
// entity key and the old name once per field column.
QString condition(const ScalarColumn& column) {
    QStringList fields;
    for (const char* field : column.fieldColumns) fields.append(MetaStoreAccess::equalsParam(name(field)));
    QString any = fields.join(QStringLiteral(" OR "));
    // AND binds tighter than OR in SQL: without the parentheses, a match on the second column
    // would also hit rows of other entities.
    if (fields.size() > 1) any = QLatin1Char('(') + any + QLatin1Char(')');
    return MetaStoreAccess::equalsParam(name(column.entityColumn)) + QStringLiteral(" AND ") + any;
}

// The order must follow the placeholders of condition(). For target_field and trigger_field with
// field total of orders, the values are orders, total, total.
SqlArgs conditionArgs(const ScalarColumn& column, const FieldReferenceChange& change) {
    SqlArgs args{change.entityKey};
    for (qsizetype i = 0; i < column.fieldColumns.size(); ++i) args.push_back(change.oldName);
    return args;
}

// One log line per matching row, each ended by `suffix`.
void logMatchingRows(const MetaStoreAccess& store, const ScalarColumn& column, const QString& where,
                     const SqlArgs& args, const QString& suffix, MetaReferenceTally& tally) {
    // Uses the very condition and arguments of the statement that follows, so the log names the
    // rows about to be touched.
    const SqlRows rows = store.executor().rawQuery(
        QStringLiteral("SELECT rowid AS %1 FROM %2 WHERE %3")
            .arg(quoteIdentifier(QStringLiteral("_rowid")), quoteIdentifier(name(column.table)), where),
        args);
    for (const SqlRow& row : rows)
        tally.log(QStringLiteral("%1 rowid=%2 %3 ")
                      .arg(name(column.table), row.value(QStringLiteral("_rowid")).toText(), name(column.logText)) +
                  suffix);
}

}  // namespace

MetaReferenceRepairResult ScalarFieldReferences::renameScalarReferences(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const QString suffix = change.entityKey + QLatin1Char('.') + change.oldName + QStringLiteral(" -> ") +
                           change.newName.value_or(QString());
    for (const ScalarColumn& column : kRenamed) {
        // An entry whose table this database lacks is skipped, as a statement on it would fail.
        if (!m_store.tableExists(name(column.table))) continue;
        const QString where = condition(column);
        SqlArgs args = conditionArgs(column, change);
        logMatchingRows(m_store, column, where, args, suffix, tally);
        // The placeholder in SET comes before those in WHERE, so the new name goes to the front:
        // new name, entity key, old name. The log query above still needs the arguments without
        // it.
        args.insert(args.begin(), change.newName.value_or(QString()));
        const qint64 changed = StoredTextBound::update(
            m_store.executor(), QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(quoteIdentifier(name(column.table)),
                     MetaStoreAccess::equalsParam(name(column.fieldColumns.front())), where),
            args);
        tally.updatedRows += changed;
        // Each entry rewrites one column, so every changed row is exactly one reference.
        tally.references += changed;
    }
    return tally.toResult(MetaReferenceTally::Kind::Renamed);
}

// Works like the rename, but with the grouped entries and with arguments that serve the log query
// and the DELETE unchanged.
MetaReferenceRepairResult ScalarFieldReferences::deleteScalarReferences(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const QString suffix = change.entityKey + QLatin1Char('.') + change.oldName;
    for (const ScalarColumn& column : kDeleted) {
        if (!m_store.tableExists(name(column.table))) continue;
        const QString where = condition(column);
        const SqlArgs args = conditionArgs(column, change);
        logMatchingRows(m_store, column, where, args, suffix, tally);
        const qint64 deleted = m_store.executor().rawDelete(
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(name(column.table)), where), args);
        tally.updatedRows += deleted;
        // Counts rows, not columns: a crossfilter with the field in both field_a and field_b adds
        // 1.
        tally.references += deleted;
    }
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
