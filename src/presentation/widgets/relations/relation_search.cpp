/*
 * Picks the columns for finding an existing child record and filters loaded rows against the typed
 * text. The column lists build on each other: display columns come first, search fields add them
 * to the child's own, and the columns to read join both with the key. The filter then needs rows
 * read with those columns, plus the labels by key.
 */
#include "presentation/widgets/relations/relation_search.h"

#include "application/records/entity_rows_reader.h"

#include <QSet>

namespace {

// Dotted names and names that are no field of the child are dropped; order and repeats are kept.
QStringList qualifying(const EntityMeta& child, const QStringList& names) {
    QStringList out;
    for (const QString& name : names)
        if (!name.isEmpty() && !name.contains(QLatin1Char('.')) && child.hasField(name)) out.append(name);
    return out;
}

}  // namespace

bool RelationSearch::relationSearchIsNumericLike(const QString& text) { return EntityRowsReader::isNumericLike(text); }

bool RelationSearch::relationSearchContainsNonAscii(const QString& text) {
    return EntityRowsReader::containsNonAscii(text);
}

QString RelationSearch::relationSearchNormalizeNumeric(const QString& text) {
    return EntityRowsReader::normalizeNumeric(text);
}

// Since entries are compared untrimmed, [name, blank, name] gives [name], but a name with a
// leading space counts as a separate entry.
QStringList RelationSearch::orderedUnique(const QStringList& names) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (name.trimmed().isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        out.append(name);
    }
    return out;
}

QStringList RelationSearch::displayColumns(const EntityMeta& child, const CollectionRelationMeta& relation) {
    QStringList columns = qualifying(child, relation.displayFields);
    if (columns.isEmpty()) columns = qualifying(child, relation.fixedPreset.columns);
    if (!columns.isEmpty()) return columns;
    // Reached when neither list holds a usable name, so the result has exactly one column and is
    // never empty.
    return {child.hasField(child.keyField) ? child.keyField : child.primaryKey};
}

QStringList RelationSearch::searchFields(const EntityMeta& child, const QStringList& displayColumns) {
    const QStringList own = child.searchFields.isEmpty() ? QStringList{child.keyField} : child.searchFields;
    QStringList out;
    // The secret test sees the trimmed name, so surrounding spaces cannot hide a secret field from
    // it, while the name is passed on as it stands.
    for (const QString& name : orderedUnique(own + displayColumns))
        if (!child.isSecretField(name.trimmed())) out.append(name);
    return out;
}

QStringList RelationSearch::columnsRead(const EntityMeta& child, const QStringList& displayColumns,
                                        const QStringList& searchFields) {
    // The key is always read, because the filter looks up each row's label by it.
    return orderedUnique(QStringList{child.primaryKey} + displayColumns + searchFields);
}

QList<SqlRow> RelationSearch::relationSearchPostFilterRows(const QList<SqlRow>& rows, const QStringList& searchFields,
                                                           const QString& text, bool numericLike, const Labels& labels,
                                                           const QString& keyColumn) {
    const QString q = text.toLower();
    if (q.isEmpty()) return rows;
    // For a number-like text, both sides are compared in normal form as well: "1 234,5" becomes
    // "1234.5" and so finds a cell holding "1234.50".
    const QString qn = numericLike ? relationSearchNormalizeNumeric(text).toLower() : QString();
    QStringList fields;
    for (const QString& field : searchFields)
        if (!field.trimmed().isEmpty()) fields.append(field);
    const auto holds = [&](const QString& lowered) {
        return lowered.contains(q) || (numericLike && relationSearchNormalizeNumeric(lowered).contains(qn));
    };
    QList<SqlRow> kept;
    for (const SqlRow& row : rows) {
        // A key without a label yields an empty text. A hit on the label skips the fields, and the
        // loop below stops at the first field that matches.
        bool match = holds(labels.value(row.value(keyColumn).toText()).toLower());
        for (qsizetype i = 0; !match && i < fields.size(); ++i) {
            const SqlValue& value = row.value(fields.at(i));
            match = !value.isNull() && holds(value.toText().toLower());
        }
        if (match) kept.append(row);
    }
    return kept;
}
