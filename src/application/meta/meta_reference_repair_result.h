#pragma once

#include <QStringList>

// The outcome of a field rename, a field delete or a reference repair: what
// was written and one English log line per change, in the order made. An
// immutable value; results of several steps combine with merge().
class MetaReferenceRepairResult {
public:
    MetaReferenceRepairResult() = default;
    MetaReferenceRepairResult(qint64 updatedRows, qint64 removedReferences, qint64 renamedReferences,
                              qint64 removedWidthHints, QStringList logLines);

    // Rows written or deleted.
    qint64 updatedRows() const { return m_updatedRows; }
    // References removed (field delete, repair).
    qint64 removedReferences() const { return m_removedReferences; }
    // References rewritten to the new name (field rename).
    qint64 renamedReferences() const { return m_renamedReferences; }
    // Outdated width hints dropped from column widths (repair only).
    qint64 removedWidthHints() const { return m_removedWidthHints; }
    const QStringList& logLines() const { return m_logLines; }

    // The counters summed; this result's lines followed by the other's.
    MetaReferenceRepairResult merge(const MetaReferenceRepairResult& other) const;

    bool operator==(const MetaReferenceRepairResult&) const = default;

private:
    qint64 m_updatedRows = 0;
    qint64 m_removedReferences = 0;
    qint64 m_renamedReferences = 0;
    qint64 m_removedWidthHints = 0;
    QStringList m_logLines;
};
