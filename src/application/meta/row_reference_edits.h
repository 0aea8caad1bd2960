#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_store_access.h"

#include <QSet>
#include <QString>

struct MetaReferenceTally;

// The column edits of one calendar source, resource rule or rule item while
// a rename, delete or repair looks at it: each edit adds its log line and
// reference count to the step's tally, and write() stores them all in one
// UPDATE by id followed by the "updated" line.
class RowReferenceEdits {
public:
    RowReferenceEdits(const SqlRow& row, QString logPrefix, MetaReferenceTally& tally)
        : m_row(row), m_prefix(std::move(logPrefix)), m_tally(tally) {}

    const QString& logPrefix() const { return m_prefix; }
    ColumnChanges& changes() { return m_changes; }

    // A column that holds exactly the old name gets the new one, or NULL in
    // a delete.
    void renameOrClear(const QString& column, const FieldReferenceChange& change);
    // A non-empty column whose root is not among `names` is cleared.
    void clearMissing(const QString& column, const QSet<QString>& names);
    // filter_json rewritten, or cleaned of disallowed fields; a filter left
    // without its top condition becomes NULL. Malformed JSON stays.
    void rewriteFilter(const FieldReferenceChange& change);
    void cleanFilter(const QSet<QString>& names);

    void write(const MetaStoreAccess& store, const QString& table, const SqlValue& id);

private:
    bool filterRewritable() const;
    void setFilter(const SqlValue& next, int references);

    const SqlRow& m_row;
    QString m_prefix;
    MetaReferenceTally& m_tally;
    ColumnChanges m_changes;
};
