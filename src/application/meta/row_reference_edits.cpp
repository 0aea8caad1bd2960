/*
 * Collects the column changes for one stored row and writes them in a single update. The rename,
 * clear and filter steps compare against the row as it was read, append to the pending changes and
 * count references in the shared tally. write() comes last: it sends the changes and counts the
 * row once, however many columns changed.
 */
#include "application/meta/row_reference_edits.h"

#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"

namespace {
const QString kRowFilterJson = QStringLiteral("filter_json");
}

void RowReferenceEdits::renameOrClear(const QString& column, const FieldReferenceChange& change) {
    // The whole value must equal the old name; a column the table lacks is passed over.
    if (!m_row.contains(column) || m_row.value(column) != SqlValue(change.oldName)) return;
    const QString old = MetaReferenceTally::quoted(change.oldName);
    if (change.isRename()) {
        m_changes.append({column, *change.newName});
        m_tally.log(
            m_prefix +
            QStringLiteral("renamed %1 %2 -> %3").arg(column, old, MetaReferenceTally::quoted(*change.newName)));
    } else {
        m_changes.append({column, SqlValue()});
        m_tally.log(m_prefix + QStringLiteral("cleared %1 %2").arg(column, old));
    }
    ++m_tally.references;
}

void RowReferenceEdits::clearMissing(const QString& column, const QSet<QString>& names) {
    const SqlValue& value = m_row.value(column);
    // NULL and empty text name no field, so they are left as they are and a repeated repair has
    // nothing to report.
    if (!m_row.contains(column) || value.isNull() || value.toText().isEmpty() ||
        FieldReferenceCleaning::fieldAllowed(value.toText(), names))
        return;
    m_changes.append({column, SqlValue()});
    m_tally.log(m_prefix + QStringLiteral("cleared %1 %2").arg(column, MetaReferenceTally::quoted(value)));
    ++m_tally.references;
}

void RowReferenceEdits::rewriteFilter(const FieldReferenceChange& change) {
    if (!filterRewritable()) return;
    const auto rewritten = FieldReferenceRewrite::rewriteFilterFields(
        FieldReferenceRules::decodeJson(m_row.value(kRowFilterJson)), change.oldName, change.newName);
    setFilter(FieldReferenceRules::encodeOrNull(rewritten.value), rewritten.count);
}

void RowReferenceEdits::cleanFilter(const QSet<QString>& names) {
    if (!filterRewritable()) return;
    const auto cleaned =
        FieldReferenceCleaning::cleanFilterFields(FieldReferenceRules::decodeJson(m_row.value(kRowFilterJson)), names);
    setFilter(FieldReferenceRules::encodeOrNull(cleaned.value), cleaned.removedRefs);
}

void RowReferenceEdits::write(const MetaStoreAccess& store, const QString& table, const SqlValue& id) {
    // A row without changes gets no update, no log line and no count.
    if (m_changes.isEmpty()) return;
    store.updateById(table, id, m_changes);
    m_tally.log(m_prefix + QStringLiteral("updated: ") + MetaStoreAccess::columnNames(m_changes));
    ++m_tally.updatedRows;
}

bool RowReferenceEdits::filterRewritable() const {
    // A malformed filter stays as stored, since it cannot be decoded and written back without
    // losing its text.
    return m_row.contains(kRowFilterJson) && !m_row.value(kRowFilterJson).isNull() &&
           !FieldReferenceRules::isMalformed(m_row.value(kRowFilterJson));
}

void RowReferenceEdits::setFilter(const SqlValue& next, int references) {
    // The column is written when the encoded filter differs from the stored one; the reference
    // count is added apart from that test.
    if (FieldReferenceRules::differs(m_row.value(kRowFilterJson), next)) m_changes.append({kRowFilterJson, next});
    m_tally.references += references;
}
