/*
 * Holds the rows of one search and decides when the next page may be asked for. A generation
 * number ties each answer to its search, while m_requested and m_more gate fetchMore().
 */
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"

LookupCandidateModel::LookupCandidateModel(QObject* parent) : QAbstractListModel(parent) {}

quint64 LookupCandidateModel::reset() {
    beginResetModel();
    m_rows.clear();
    ++m_generation;
    m_more = false;
    // Counts the first page as already requested: the caller of reset() reads it, and fetchMore()
    // stays blocked until appendPage() or failPage().
    m_requested = true;
    m_next = {};
    endResetModel();
    return m_generation;
}

bool LookupCandidateModel::appendPage(quint64 generation, const LookupPageStart& start,
                                      const LookupCandidatePage& page) {
    if (generation != m_generation || start.offset != m_next.offset) return false;
    // The paging state is updated before the insert signals, since a view may call fetchMore()
    // from them and needs the new m_next.
    m_requested = false;
    m_more = page.more;
    m_next = page.next;
    if (!page.rows.isEmpty()) {
        // The last row is inclusive: 50 rows after 100 are 100 to 149.
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(m_rows.size() + page.rows.size() - 1));
        m_rows.append(page.rows);
        endInsertRows();
    }
    return true;
}

void LookupCandidateModel::failPage(quint64 generation) {
    if (generation != m_generation) return;
    m_requested = false;
    m_more = false;
}

int LookupCandidateModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LookupCandidateModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const LookupCandidate& row = m_rows.at(index.row());
    if (role == Qt::DisplayRole) return row.label;
    if (role == IdRole) return row.id.toVariant();
    return {};
}

bool LookupCandidateModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_more && !m_requested;
}

void LookupCandidateModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent) || !m_fetch) return;
    // Set before the callback, so a re-entrant call cannot request the same page twice.
    m_requested = true;
    m_fetch(m_generation, m_next);
}
