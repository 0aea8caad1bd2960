/*
 * Combines the results of separate steps into new values and leaves the operands as they were, so
 * merges can be chained; merging with a default result adds nothing.
 */
#include "application/meta/meta_reference_repair_result.h"

MetaReferenceRepairResult::MetaReferenceRepairResult(qint64 updatedRows, qint64 removedReferences,
                                                     qint64 renamedReferences, qint64 removedWidthHints,
                                                     QStringList logLines)
    : m_updatedRows(updatedRows), m_removedReferences(removedReferences), m_renamedReferences(renamedReferences),
      m_removedWidthHints(removedWidthHints), m_logLines(std::move(logLines)) {}

MetaReferenceRepairResult MetaReferenceRepairResult::merge(const MetaReferenceRepairResult& other) const {
    // Counters add up writes, not distinct rows: a row updated once by each of two steps gives 1 +
    // 1 = 2.
    return MetaReferenceRepairResult(m_updatedRows + other.m_updatedRows,
                                     m_removedReferences + other.m_removedReferences,
                                     m_renamedReferences + other.m_renamedReferences,
                                     m_removedWidthHints + other.m_removedWidthHints, m_logLines + other.m_logLines);
}
