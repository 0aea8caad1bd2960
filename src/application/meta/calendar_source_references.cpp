#include "application/meta/calendar_source_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"

namespace {

const QString kTable = QStringLiteral("calendar_source");
const QString kId = QStringLiteral("id");
const QString kEntityKey = QStringLiteral("entity_key");
const QString kStartField = QStringLiteral("start_field");
const QString kFilterJson = QStringLiteral("filter_json");
const QString kCardJson = QStringLiteral("card_json");
const QString kAllDayField = QStringLiteral("all_day_field");
const QStringList kOtherFieldColumns{QStringLiteral("end_field"),   QStringLiteral("duration_field"),
                                     kAllDayField,                  QStringLiteral("color_field"),
                                     QStringLiteral("status_field"),  QStringLiteral("resource_field")};
const QStringList kTemplateColumns{QStringLiteral("title_template"), QStringLiteral("subtitle_template")};

// Values of the all-day column that switch all-day on or off for a whole
// source instead of naming a field.
const QStringList kAllDayMarkers{QStringLiteral("__source_all_day__"), QStringLiteral("__source_timed__")};

QStringList optionalColumns() { return QStringList{kStartField} + kOtherFieldColumns + QStringList{kFilterJson, kCardJson}; }

QString prefixOf(const SqlValue& id) { return QStringLiteral("calendar_source#%1 ").arg(id.toText()); }

bool filterRewritable(const SqlRow& row) {
    return row.contains(kFilterJson) && !row.value(kFilterJson).isNull() &&
           !FieldReferenceRules::isMalformed(row.value(kFilterJson));
}

void writeChanges(const MetaStoreAccess& store, const SqlValue& id, const ColumnChanges& changes,
                  MetaReferenceTally& tally) {
    if (changes.isEmpty()) return;
    store._updateById(kTable, id, changes);
    tally.log(prefixOf(id) + QStringLiteral("updated: ") + MetaStoreAccess::columnNames(changes));
    ++tally.updatedRows;
}

}  // namespace

MetaReferenceRepairResult CalendarSourceReferences::_rewriteCalendarSources(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const auto kind = change.isRename() ? MetaReferenceTally::Kind::Renamed : MetaReferenceTally::Kind::Removed;
    if (!m_store._tableExists(kTable)) return tally.toResult(kind);
    const QStringList columns = m_store.presentColumns(kTable, optionalColumns() + kTemplateColumns);
    const SqlRows rows =
        m_store.selectRows(kTable, QStringList{kId} + columns, MetaStoreAccess::equalsParam(kEntityKey), {change.entityKey});
    const QString oldQuoted = MetaReferenceTally::quoted(change.oldName);
    const QString arrow = change.isRename() ? QStringLiteral(" -> ") + MetaReferenceTally::quoted(*change.newName) : QString();
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kId);
        if (id.isNull()) continue;
        const QString prefix = prefixOf(id);
        if (!change.isRename() && row.contains(kStartField) && row.value(kStartField) == SqlValue(change.oldName)) {
            m_store.deleteById(kTable, id);
            tally.log(prefix + QStringLiteral("deleted: start_field %1 was removed").arg(oldQuoted));
            ++tally.references;
            ++tally.updatedRows;
            continue;
        }
        ColumnChanges changes;
        for (const QString& column : QStringList{kStartField} + kOtherFieldColumns) {
            if (!row.contains(column) || row.value(column) != SqlValue(change.oldName)) continue;
            changes.append({column, change.isRename() ? SqlValue(*change.newName) : SqlValue()});
            tally.log(prefix + (change.isRename() ? QStringLiteral("renamed ") : QStringLiteral("cleared ")) + column +
                      QLatin1Char(' ') + oldQuoted + arrow);
            ++tally.references;
        }
        if (filterRewritable(row)) {
            const auto rewritten = FieldReferenceRewrite::_rewriteFilterFields(
                FieldReferenceRules::_decodeJson(row.value(kFilterJson)), change.oldName, change.newName);
            const SqlValue next = FieldReferenceRules::encodeOrNull(rewritten.value);
            if (FieldReferenceRules::differs(row.value(kFilterJson), next)) changes.append({kFilterJson, next});
            tally.references += rewritten.count;
        }
        if (row.contains(kCardJson) && !row.value(kCardJson).isNull()) {
            const auto rewritten =
                FieldReferenceRewrite::_rewriteCalendarCardJson(row.value(kCardJson), change.oldName, change.newName);
            if (rewritten.text != row.value(kCardJson).toText()) changes.append({kCardJson, rewritten.text});
            tally.references += rewritten.count;
        }
        for (const QString& column : kTemplateColumns) {
            if (!row.contains(column) || row.value(column).isNull()) continue;
            const auto rewritten = FieldReferenceRewrite::rewriteTemplatePlaceholders(row.value(column).toText(),
                                                                                      change.oldName, change.newName);
            if (rewritten.count == 0) continue;
            changes.append({column, rewritten.text});
            tally.log(prefix + (change.isRename() ? QStringLiteral("renamed ") : QStringLiteral("removed ")) + column +
                      QStringLiteral(" placeholder ") + oldQuoted + arrow);
            tally.references += rewritten.count;
        }
        writeChanges(m_store, id, changes, tally);
    }
    return tally.toResult(kind);
}

MetaReferenceRepairResult CalendarSourceReferences::_repairCalendarSources(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store._tableExists(kTable)) return tally.toResult(MetaReferenceTally::Kind::Removed);
    const QStringList columns = m_store.presentColumns(kTable, optionalColumns());
    for (const SqlRow& row : m_store.selectRows(kTable, QStringList{kId, kEntityKey} + columns)) {
        const SqlValue& id = row.value(kId);
        if (id.isNull()) continue;
        const QString prefix = prefixOf(id);
        const QString entity = row.value(kEntityKey).toText();
        const auto deleteSource = [&](const QString& reason) {
            m_store.deleteById(kTable, id);
            tally.log(prefix + QStringLiteral("deleted: ") + reason);
            ++tally.references;
            ++tally.updatedRows;
        };
        if (!existing.hasEntity(entity)) {
            deleteSource(QStringLiteral("entity %1 is missing").arg(MetaReferenceTally::quoted(entity)));
            continue;
        }
        const QSet<QString>& names = existing.names(entity);
        if (row.contains(kStartField)) {
            const SqlValue& start = row.value(kStartField);
            if (start.isNull() || start.toText().isEmpty() || !FieldReferenceCleaning::_fieldAllowed(start.toText(), names)) {
                deleteSource(QStringLiteral("start_field %1 is missing").arg(MetaReferenceTally::quoted(start)));
                continue;
            }
        }
        ColumnChanges changes;
        for (const QString& column : kOtherFieldColumns) {
            const SqlValue& value = row.value(column);
            if (!row.contains(column) || value.isNull() || value.toText().isEmpty()) continue;
            if (FieldReferenceCleaning::_fieldAllowed(value.toText(), names)) continue;
            if (column == kAllDayField && kAllDayMarkers.contains(value.toText())) continue;
            changes.append({column, SqlValue()});
            tally.log(prefix + QStringLiteral("cleared ") + column + QLatin1Char(' ') + MetaReferenceTally::quoted(value));
            ++tally.references;
        }
        if (filterRewritable(row)) {
            const auto cleaned =
                FieldReferenceCleaning::_cleanFilterFields(FieldReferenceRules::_decodeJson(row.value(kFilterJson)), names);
            const SqlValue next = FieldReferenceRules::encodeOrNull(cleaned.value);
            if (FieldReferenceRules::differs(row.value(kFilterJson), next)) changes.append({kFilterJson, next});
            tally.references += cleaned.removedRefs;
        }
        if (row.contains(kCardJson) && !row.value(kCardJson).isNull()) {
            const auto cleaned = FieldReferenceCleaning::_cleanCalendarCardJson(row.value(kCardJson), names);
            if (cleaned.text != row.value(kCardJson).toText()) changes.append({kCardJson, cleaned.text});
            tally.references += cleaned.removedRefs;
        }
        writeChanges(m_store, id, changes, tally);
    }
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
