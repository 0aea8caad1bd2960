#pragma once

#include "data/repositories/lookup_page.h"

#include <QAbstractListModel>

#include <functional>

// The candidates of a lookup picker, read page by page as the list scrolls.
// The model asks for the next page through `FetchPage` (at most one request
// at a time) and takes the rows that arrive with appendPage; `reset` starts
// over for a new search, after which pages of the old one are refused.
class LookupCandidateModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    // The id of a row, for the role IdRole.
    static constexpr int IdRole = Qt::UserRole + 1;

    // Called with the generation and the start of the page wanted.
    using FetchPage = std::function<void(quint64 generation, const LookupPageStart& start)>;

    explicit LookupCandidateModel(QObject* parent = nullptr);

    void setFetchPage(FetchPage fetch) { m_fetch = std::move(fetch); }

    // Drops every row and starts a new generation; returns it.
    quint64 reset();
    quint64 generation() const { return m_generation; }
    // Appends a page read for `generation` from `start` (where the previous
    // page said the next one starts); false (nothing changes) when it
    // belongs to an older generation or starts elsewhere.
    bool appendPage(quint64 generation, const LookupPageStart& start, const LookupCandidatePage& page);
    // A failed read: no more pages are asked for in this generation.
    void failPage(quint64 generation);

    const LookupCandidate& candidate(int row) const { return m_rows.at(row); }
    bool loading() const { return m_requested; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    QList<LookupCandidate> m_rows;
    FetchPage m_fetch;
    quint64 m_generation = 0;
    bool m_more = false;
    bool m_requested = false;
    LookupPageStart m_next;
};
