/*
 * Renames, removes or cleans field names in the JSON columns of saved view rows. Both table
 * methods load all rows through allViews, turn each row's key into an entity and pass the matching
 * rows to a column function: rewritePresetColumns for one changed field, cleanPresetColumns for a
 * check against the names that exist. These functions write nothing; they return the columns that
 * differ, with counts. The caller then stores them in one update by rowid, logs a line and adds to
 * the tally, so a row without differences is neither written nor counted.
 */
#include "application/meta/saved_view_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

namespace {

using Json = MetaJson::Json;

// Result alias for SQLite's rowid, read back from each row under this name; SQLite may otherwise
// report the column under the name of an INTEGER PRIMARY KEY. The updates use the real name,
// rowid.
const QString kRowid = QStringLiteral("_rowid");
const QString kColumnsJson = QStringLiteral("columns_json");
const QString kWidthsJson = QStringLiteral("widths_json");
const QString kFiltersJson = QStringLiteral("filters_json");
const QString kSortJson = QStringLiteral("sort_json");
// Must stay below kColumnsJson, whose value is copied here during static initialisation.
const QStringList kListColumns{kColumnsJson, QStringLiteral("group_by_json"), QStringLiteral("totals_json")};

// Every row with its rowid; views are filtered by entity in memory because
// their keys may be scoped relation keys.
SqlRows allViews(const MetaStoreAccess& store, const QString& table) {
    return store.executor().rawQuery(
        QStringLiteral("SELECT rowid AS %1, * FROM %2").arg(quoteIdentifier(kRowid), quoteIdentifier(table)));
}

// A JSON column that the row has, holds a value and parses.
bool rewritable(const SqlRow& row, const QString& column) {
    // Unreadable text is skipped, so that no decoded default is written over it.
    return row.contains(column) && !row.value(column).isNull() && !FieldReferenceRules::isMalformed(row.value(column));
}

// Gives the width helpers an object in every case: when no map can be decoded, they work on an
// empty one.
Json storedObject(const SqlValue& stored) {
    return FieldReferenceRules::decodeMap(FieldReferenceRules::decodeJson(stored)).value_or(Json::object());
}

void addIfChanged(ColumnChanges& changes, const SqlRow& row, const QString& column, const SqlValue& next) {
    if (FieldReferenceRules::differs(row.value(column), next)) changes.append({column, next});
}

struct RewrittenColumns {
    ColumnChanges changes;
    int count = 0;
};

// A change without a new name is a delete. Each column is rewritten on its own, so one malformed
// column does not keep the others from being handled.
RewrittenColumns rewritePresetColumns(const SqlRow& row, const FieldReferenceChange& change) {
    RewrittenColumns out;
    const auto apply = [&](const QString& column, const SqlValue& next, int count) {
        // The count is added only together with the change, so the tally does not report
        // references in a column that stays as it was.
        if (!FieldReferenceRules::differs(row.value(column), next)) return;
        out.changes.append({column, next});
        out.count += count;
    };
    for (const QString& column : kListColumns) {
        if (!rewritable(row, column)) continue;
        const auto rewritten = FieldReferenceRewrite::rewriteList(FieldReferenceRules::storedList(row.value(column)),
                                                                  change.oldName, change.newName);
        apply(column, MetaJson::encodeList(rewritten.list), rewritten.count);
    }
    if (rewritable(row, kWidthsJson)) {
        const auto rewritten =
            FieldReferenceRewrite::rewriteMapKeys(storedObject(row.value(kWidthsJson)), change.oldName, change.newName);
        apply(kWidthsJson, MetaJson::encode(*rewritten.value), rewritten.count);
    }
    if (rewritable(row, kFiltersJson)) {
        const auto rewritten = FieldReferenceRewrite::rewriteFilterFields(
            FieldReferenceRules::decodeJson(row.value(kFiltersJson)), change.oldName, change.newName);
        // A filter removed as a whole is stored as the JSON text null.
        apply(kFiltersJson, MetaJson::encode(rewritten.value.value_or(Json())), rewritten.count);
    }
    // Unlike the columns above, a NULL sort is not skipped; apply() drops it when the encoded
    // result does not differ.
    if (row.contains(kSortJson) && !FieldReferenceRules::isMalformed(row.value(kSortJson))) {
        const auto rewritten = FieldReferenceRewrite::rewriteSortFields(
            FieldReferenceRules::decodeJson(row.value(kSortJson)), change.oldName, change.newName);
        apply(kSortJson, FieldReferenceRules::encodeOrNull(rewritten.value), rewritten.count);
    }
    return out;
}

// Width hints are counted apart from references, because a width can be outdated although its
// field still exists.
struct CleanedColumns {
    ColumnChanges changes;
    int removedRefs = 0;
    int removedWidthHints = 0;
};

// The lists go before the widths, since the widths are checked against the column list the row
// will have after cleaning.
CleanedColumns cleanPresetColumns(const SqlRow& row, const QSet<QString>& names) {
    CleanedColumns out;
    // Starts with the stored list, which still serves the width check when columns_json itself is
    // not rewritten.
    QStringList columns = FieldReferenceRules::storedList(row.value(kColumnsJson));
    for (const QString& column : kListColumns) {
        if (!rewritable(row, column)) continue;
        const auto cleaned =
            FieldReferenceCleaning::cleanList(FieldReferenceRules::storedList(row.value(column)), names);
        const SqlValue next = MetaJson::encodeList(cleaned.list);
        out.removedRefs += static_cast<int>(cleaned.dropped.size());
        // For example, stored columns a and gone, with gone missing from `names`, leave only a:
        // removedRefs grows by 1 and cleanWidths below gets the list with a alone.
        if (column == kColumnsJson && FieldReferenceRules::differs(row.value(column), next)) columns = cleaned.list;
        addIfChanged(out.changes, row, column, next);
    }
    if (rewritable(row, kWidthsJson)) {
        const auto cleaned = FieldReferenceCleaning::cleanWidths(storedObject(row.value(kWidthsJson)), names, columns);
        out.removedRefs += cleaned.removedRefs;
        out.removedWidthHints += cleaned.removedWidthHints;
        addIfChanged(out.changes, row, kWidthsJson, MetaJson::encode(cleaned.widths));
    }
    if (rewritable(row, kFiltersJson)) {
        const auto decoded = FieldReferenceRules::decodeJson(row.value(kFiltersJson));
        // Valid JSON that is not an array counts as no filters and is replaced by an empty array,
        // including the text null that rewritePresetColumns can store.
        const auto cleaned = decoded && decoded->is_array() ? FieldReferenceCleaning::cleanFilters(*decoded, names)
                                                            : FieldReferenceCleaning::Value{Json::array()};
        out.removedRefs += cleaned.removedRefs;
        addIfChanged(out.changes, row, kFiltersJson, MetaJson::encode(*cleaned.value));
    }
    if (row.contains(kSortJson) && !FieldReferenceRules::isMalformed(row.value(kSortJson))) {
        const auto cleaned =
            FieldReferenceCleaning::cleanSort(FieldReferenceRules::decodeJson(row.value(kSortJson)), names);
        out.removedRefs += cleaned.removedRefs;
        addIfChanged(out.changes, row, kSortJson, FieldReferenceRules::encodeOrNull(cleaned.value));
    }
    return out;
}

}  // namespace

// "rel|orders|lines|x" gives lines. "rel|orders" has only two parts and "rel|orders||x" an empty
// third one, so both come back whole.
QString SavedViewReferences::entityFromPresetKey(const QString& entityKey) {
    if (!entityKey.startsWith(QLatin1String("rel|"))) return entityKey;
    const QStringList parts = entityKey.split(QLatin1Char('|'));
    return parts.size() >= 3 && !parts.at(2).isEmpty() ? parts.at(2) : entityKey;
}

MetaReferenceRepairResult SavedViewReferences::rewritePresetTable(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const auto kind = change.isRename() ? MetaReferenceTally::Kind::Renamed : MetaReferenceTally::Kind::Removed;
    if (!m_store.tableExists(m_table)) return tally.toResult(kind);
    for (const SqlRow& row : allViews(m_store, m_table)) {
        const SqlValue& rowid = row.value(kRowid);
        // Without a rowid the row could not be addressed by the update below.
        if (rowid.isNull() || entityFromPresetKey(row.value(QStringLiteral("entity_key")).toText()) != change.entityKey)
            continue;
        const RewrittenColumns rewritten = rewritePresetColumns(row, change);
        if (rewritten.changes.isEmpty()) continue;
        m_store.updateByKey(m_table, QStringLiteral("rowid"), rowid, rewritten.changes);
        const QString prefix = QStringLiteral("%1 rowid=%2 ").arg(m_table, rowid.toText());
        // The new name is dereferenced only in the rename branch, as a delete has none.
        const QString what =
            change.isRename()
                ? QStringLiteral("renamed references %1 -> %2")
                      .arg(MetaReferenceTally::quoted(change.oldName), MetaReferenceTally::quoted(*change.newName))
                : QStringLiteral("removed references to ") + MetaReferenceTally::quoted(change.oldName);
        tally.log(prefix + what + QStringLiteral(" in ") + MetaStoreAccess::columnNames(rewritten.changes));
        tally.references += rewritten.count;
        ++tally.updatedRows;
    }
    return tally.toResult(kind);
}

MetaReferenceRepairResult SavedViewReferences::repairPresetTable(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(m_table)) return tally.toResult(MetaReferenceTally::Kind::Removed);
    for (const SqlRow& row : allViews(m_store, m_table)) {
        const SqlValue& rowid = row.value(kRowid);
        const QString entity = entityFromPresetKey(row.value(QStringLiteral("entity_key")).toText());
        // A view of an unknown entity is left alone: there is no set of names to judge it by, and
        // against an empty one all its fields would look missing.
        if (rowid.isNull() || !existing.hasEntity(entity)) continue;
        const CleanedColumns cleaned = cleanPresetColumns(row, existing.names(entity));
        if (cleaned.changes.isEmpty()) continue;
        m_store.updateByKey(m_table, QStringLiteral("rowid"), rowid, cleaned.changes);
        // The three-argument arg() fills %1 to %3 at once; the two numbers then take the lowest
        // markers left, %4 and %5, so their order matters.
        tally.log(QStringLiteral("%1 rowid=%2 updated %3: removedRefs=%4, removedWidthHints=%5")
                      .arg(m_table, rowid.toText(), MetaStoreAccess::columnNames(cleaned.changes))
                      .arg(cleaned.removedRefs)
                      .arg(cleaned.removedWidthHints));
        tally.references += cleaned.removedRefs;
        tally.widthHints += cleaned.removedWidthHints;
        ++tally.updatedRows;
    }
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
