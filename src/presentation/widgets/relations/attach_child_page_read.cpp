/*
 * Turns a search text and a start position into one page of candidates. The request narrows the
 * rows in the database, and the same post filter then runs here on the rows returned, with their
 * composed labels. Copies of the reader share the labels and the slot for the conditions, so a
 * copy taken for each page does not build them again.
 */
#include "presentation/widgets/relations/attach_child_page_read.h"

#include "application/records/lookup_reads.h"
#include "data/repositories/grid_text_filter.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"

// Members are initialised in the order of their declaration, and each step reads m_input or an
// earlier member. `input` has been moved from by then and must not be used in the later
// initialisers.
AttachChildPageRead::AttachChildPageRead(AttachCandidates::Input input, const DisplayDateContext& dates,
                                         const QString& localeTag, QString idPrefix)
    : m_input(std::move(input)), m_displayColumns(RelationSearch::displayColumns(m_input.child, m_input.relation)),
      m_searchFields(RelationSearch::searchFields(m_input.child, m_displayColumns)),
      m_labels(std::make_shared<const AttachChildLabels>(m_input.child, m_displayColumns, dates, localeTag)),
      m_idPrefix(std::move(idPrefix)), m_conditions(std::make_shared<std::optional<QList<LookupCondition>>>()) {}

LookupRowsRequest AttachChildPageRead::request(const QString& text, bool numericLike) const {
    LookupRowsRequest request;
    request.columns = RelationSearch::columnsRead(m_input.child, m_displayColumns, m_searchFields);
    request.labels = AttachChildLabels::lookupColumns(m_input.child, m_displayColumns);
    // An empty text sets no needle and no row test, so only the attach conditions limit the rows.
    if (text.isEmpty()) return request;
    request.needle = GridTextFilter::fold(text);
    if (numericLike) request.numericNeedle = GridTextFilter::fold(RelationSearch::relationSearchNormalizeNumeric(text));
    request.searchColumns = m_searchFields;
    request.searchLabels = AttachChildLabels::lookupColumns(m_input.child, m_searchFields);
    if (m_labels->labelMayHoldMore(text, numericLike)) {
        // The row test applies the page's own post filter to a single row, which keeps the two in
        // agreement. It captures by value and so does not depend on the lifetime of this reader.
        request.rowTest = [labels = m_labels, searchFields = m_searchFields, text, numericLike,
                           key = m_input.child.primaryKey](const SqlRow& row) {
            const RelationSearch::Labels shown{{row.value(key).toText(), labels->labelOf(row)}};
            return !RelationSearch::relationSearchPostFilterRows({row}, searchFields, text, numericLike, shown, key)
                        .isEmpty();
        };
    }
    return request;
}

void AttachChildPageRead::read(EntityRepo& repo, const QString& searchText, const LookupPageStart& start,
                               LookupCandidatePage& page) const {
    const QString text = searchText.trimmed();
    const bool numericLike = RelationSearch::relationSearchIsNumericLike(text);
    LookupRowsRequest rowsRequest = request(text, numericLike);
    // The conditions are kept for all later searches of the copies that share this slot, not
    // rebuilt for each text.
    if (!m_conditions->has_value()) *m_conditions = AttachCandidates(repo, m_input).conditions();
    rowsRequest.conditions = **m_conditions;
    const QString& key = m_input.child.primaryKey;
    LookupPageStart next = start;
    // If the filter keeps none of a batch and more rows follow, reading goes on from rows.next.
    // The end test looks at page.rows, so the caller must pass an empty page.
    do {
        const LookupRowsPage rows =
            LookupReads::rowsPage(repo, m_input.child.entityKey, rowsRequest, LookupCandidateModel::kPageSize, next);
        next = rows.next;
        page.more = rows.more;
        const QList<SqlRow> listed(rows.rows.begin(), rows.rows.end());
        const RelationSearch::Labels shown = m_labels->labelsFromColumns(listed);
        for (const SqlRow& row :
             RelationSearch::relationSearchPostFilterRows(listed, m_searchFields, text, numericLike, shown, key)) {
            const SqlValue& id = row.value(key);
            if (id.isNull()) continue;
            const QString label = shown.value(id.toText());
            const QString idText = m_idPrefix + id.toText();
            // A child with key 7 is listed as "Ann • Paris", a line break and the prefixed key, or
            // as the prefixed key alone.
            page.rows.append(LookupCandidate{id, label.isEmpty() ? idText : label + QLatin1Char('\n') + idText});
        }
    } while (page.rows.isEmpty() && page.more);
    // Taken from the last batch read, so the next page does not repeat the batches passed over.
    page.next = next;
}
