/*
 * Keeps the field names stored in calendar sources in step with the entities' fields, either after
 * one rename or removal or by a sweep over all sources. Both paths read the rows with the columns
 * the table has, delete a source that lost its start field, and otherwise gather the edits of a
 * row and write them together at its end. A tally shared with the row edits collects log lines and
 * counts and becomes the result. The template columns take part only in the path for a single
 * change.
 */
#include "application/meta/calendar_source_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"
#include "application/meta/row_reference_edits.h"

namespace {

const QString kTable = QStringLiteral("calendar_source");
const QString kId = QStringLiteral("id");
const QString kEntityKey = QStringLiteral("entity_key");
const QString kStartField = QStringLiteral("start_field");
const QString kFilterJson = QStringLiteral("filter_json");
const QString kCardJson = QStringLiteral("card_json");
const QString kAllDayField = QStringLiteral("all_day_field");
// The start field is kept out of this list because losing it deletes the source, while a column
// listed here is merely cleared.
const QStringList kOtherFieldColumns{
    QStringLiteral("end_field"),   QStringLiteral("duration_field"), kAllDayField,
    QStringLiteral("color_field"), QStringLiteral("status_field"),   QStringLiteral("resource_field")};
const QStringList kTemplateColumns{QStringLiteral("title_template"), QStringLiteral("subtitle_template")};

// Values of the all-day column that switch all-day on or off for a whole
// source instead of naming a field.
const QStringList kAllDayMarkers{QStringLiteral("__source_all_day__"), QStringLiteral("__source_timed__")};

// The id and the entity key are missing here because they are selected without asking whether the
// table has them.
QStringList optionalColumns() {
    return QStringList{kStartField} + kOtherFieldColumns + QStringList{kFilterJson, kCardJson};
}

QString prefixOf(const SqlValue& id) { return QStringLiteral("calendar_source#%1 ").arg(id.toText()); }

}  // namespace

MetaReferenceRepairResult CalendarSourceReferences::rewriteCalendarSources(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const auto kind = change.isRename() ? MetaReferenceTally::Kind::Renamed : MetaReferenceTally::Kind::Removed;
    if (!m_store.tableExists(kTable)) return tally.toResult(kind);
    // Columns the table lacks are absent from the rows too, which is why the code below tests
    // row.contains before reading a value.
    const QStringList columns = m_store.presentColumns(kTable, optionalColumns() + kTemplateColumns);
    const SqlRows rows = m_store.selectRows(kTable, QStringList{kId} + columns,
                                            MetaStoreAccess::equalsParam(kEntityKey), {change.entityKey});
    const QString oldQuoted = MetaReferenceTally::quoted(change.oldName);
    // Empty on removal, so the log line then ends with the old name; a rename from due to deadline
    // appends the arrow and the new name.
    const QString arrow =
        change.isRename() ? QStringLiteral(" -> ") + MetaReferenceTally::quoted(*change.newName) : QString();
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kId);
        // Without an id the row can be neither updated nor deleted.
        if (id.isNull()) continue;
        const QString prefix = prefixOf(id);
        // Only a removal deletes; a rename of the start field falls through to the loop below. If
        // "due" is removed, a source starting at "due" goes as a whole and counts as one reference
        // and one row, even if its end field names "due" as well.
        if (!change.isRename() && row.contains(kStartField) && row.value(kStartField) == SqlValue(change.oldName)) {
            m_store.deleteById(kTable, id);
            tally.log(prefix + QStringLiteral("deleted: start_field %1 was removed").arg(oldQuoted));
            ++tally.references;
            ++tally.updatedRows;
            // The row is gone, so no edits may be gathered or written for it.
            continue;
        }
        RowReferenceEdits edits(row, prefix, tally);
        for (const QString& column : QStringList{kStartField} + kOtherFieldColumns) edits.renameOrClear(column, change);
        edits.rewriteFilter(change);
        if (row.contains(kCardJson) && !row.value(kCardJson).isNull()) {
            const auto rewritten =
                FieldReferenceRewrite::rewriteCalendarCardJson(row.value(kCardJson), change.oldName, change.newName);
            // The text comparison decides whether the column is written; the count goes into the
            // tally on its own.
            if (rewritten.text != row.value(kCardJson).toText()) edits.changes().append({kCardJson, rewritten.text});
            tally.references += rewritten.count;
        }
        for (const QString& column : kTemplateColumns) {
            if (!row.contains(column) || row.value(column).isNull()) continue;
            const auto rewritten = FieldReferenceRewrite::rewriteTemplatePlaceholders(row.value(column).toText(),
                                                                                      change.oldName, change.newName);
            // A template that does not name the field is neither written nor logged.
            if (rewritten.count == 0) continue;
            edits.changes().append({column, rewritten.text});
            tally.log(prefix + (change.isRename() ? QStringLiteral("renamed ") : QStringLiteral("removed ")) + column +
                      QStringLiteral(" placeholder ") + oldQuoted + arrow);
            // Counts every replaced placeholder, while the log gets one line for each column: a
            // title naming the field twice adds 2 references and one line.
            tally.references += rewritten.count;
        }
        // Comes last so that changes to columns, filter, card and templates are stored together.
        edits.write(m_store, kTable, id);
    }
    return tally.toResult(kind);
}

MetaReferenceRepairResult CalendarSourceReferences::repairCalendarSources(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(kTable)) return tally.toResult(MetaReferenceTally::Kind::Removed);
    const QStringList columns = m_store.presentColumns(kTable, optionalColumns());
    // No entity filter here: the sweep covers the sources of every entity, so the entity key is
    // read from each row.
    for (const SqlRow& row : m_store.selectRows(kTable, QStringList{kId, kEntityKey} + columns)) {
        const SqlValue& id = row.value(kId);
        if (id.isNull()) continue;
        const QString prefix = prefixOf(id);
        const QString entity = row.value(kEntityKey).toText();
        // Counts one reference and one row for a deleted source, however many of its columns were
        // stale. The caller must continue with the next row afterwards.
        const auto deleteSource = [&](const QString& reason) {
            m_store.deleteById(kTable, id);
            tally.log(prefix + QStringLiteral("deleted: ") + reason);
            ++tally.references;
            ++tally.updatedRows;
        };
        // Has to precede the lookup of the field names, which is meant for an entity that exists.
        if (!existing.hasEntity(entity)) {
            deleteSource(QStringLiteral("entity %1 is missing").arg(MetaReferenceTally::quoted(entity)));
            continue;
        }
        const QSet<QString>& names = existing.names(entity);
        if (row.contains(kStartField)) {
            const SqlValue& start = row.value(kStartField);
            // A null or empty start field counts as missing, just like a name the entity does not
            // have. If the table has no such column, the source is kept.
            if (start.isNull() || start.toText().isEmpty() ||
                !FieldReferenceCleaning::fieldAllowed(start.toText(), names)) {
                deleteSource(QStringLiteral("start_field %1 is missing").arg(MetaReferenceTally::quoted(start)));
                continue;
            }
        }
        RowReferenceEdits edits(row, prefix, tally);
        for (const QString& column : kOtherFieldColumns) {
            // The markers are recognised in the all-day column only; the same text in, say,
            // end_field is checked as a field name.
            const bool marker = column == kAllDayField && kAllDayMarkers.contains(row.value(column).toText());
            if (!marker) edits.clearMissing(column, names);
        }
        edits.cleanFilter(names);
        if (row.contains(kCardJson) && !row.value(kCardJson).isNull()) {
            const auto cleaned = FieldReferenceCleaning::cleanCalendarCardJson(row.value(kCardJson), names);
            // Written only if cleaning altered the text; removed references are counted either
            // way.
            if (cleaned.text != row.value(kCardJson).toText()) edits.changes().append({kCardJson, cleaned.text});
            tally.references += cleaned.removedRefs;
        }
        edits.write(m_store, kTable, id);
    }
    // A repair renames nothing, so its result is always of the removed kind.
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
