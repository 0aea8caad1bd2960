#include "application/records/temporal_overlap_window.h"

#include "core/utils/date_helpers.h"
#include "core/utils/fnv64.h"
#include "data/sqlite/sql_quote.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMicrosPerMinute = 60'000'000;
constexpr qint64 kMicrosPerDay = 24 * 60 * kMicrosPerMinute;
// More than any offset (at most 23:59) or local zone moves a wall-clock date
// away from the date of its moment.
constexpr qint64 kMarginMicros = 2 * kMicrosPerDay;

// The storage date of the UTC day `micros` falls on, or none when its year
// has no four-digit storage form (the bound is then dropped, which only
// reads more).
std::optional<QString> dateBound(qint64 micros) {
    const std::optional<DateTimeValue> at = DateTimeValue::fromMicrosecondsSinceEpoch(micros, true);
    if (!at || at->year() < 0 || at->year() > 9999) return std::nullopt;
    return formatStorageDate(*at);
}

// The share of a table's rows SQLite is told a window's date range holds.
constexpr const char* kRangeLikelihood = "0.01";

// Days between the dates of a start and an end that are both texts in
// storage form (NULL when a date is not a calendar date). The index over it
// and the query reading its largest value use the same words.
QString overlapWindowSpanDays(const QString& quotedStart, const QString& quotedEnd) {
    return QStringLiteral("(julianday(substr(%2, 1, 10)) - julianday(substr(%1, 1, 10)))").arg(quotedStart, quotedEnd);
}

// Both texts in storage form: the rows the span index holds.
QString overlapWindowBothStored(const QString& quotedStart, const QString& quotedEnd) {
    return TemporalOverlapWindow::storageFormTest(quotedStart) + QStringLiteral(" AND ") +
           TemporalOverlapWindow::storageFormTest(quotedEnd);
}

}  // namespace

TemporalOverlapWindow::TemporalOverlapWindow(Columns columns) : m_columns(std::move(columns)) {}

QString TemporalOverlapWindow::storageFormTest(const QString& quotedColumn) {
    return QStringLiteral("(typeof(%1) = 'text' AND %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*')")
        .arg(quotedColumn);
}

QString TemporalOverlapWindow::readableEndTest(const QString& quotedColumn) {
    return QStringLiteral("(%1 AND substr(%2, 6, 2) BETWEEN '01' AND '12' AND substr(%2, 9, 2) BETWEEN '01' AND "
                          "'31' AND (length(%2) = 10 OR substr(%2, 11, 1) IN ('T', ' ')))")
        .arg(storageFormTest(quotedColumn), quotedColumn);
}

TemporalOverlapWindow::Where TemporalOverlapWindow::where(const DateTimeValue& from, const DateTimeValue& to,
                                                          const SqlValue& equalityValue,
                                                          std::optional<double> largestDurationMinutes,
                                                          std::optional<double> largestEndSpanDays) const {
    const auto column = [this](const QString& name) {
        return m_columns.alias ? quoteIdentifier(*m_columns.alias) + QLatin1Char('.') + quoteIdentifier(name)
                               : quoteIdentifier(name);
    };
    const QString start = column(m_columns.start);
    const qint64 fromMicros = from.microsecondsSinceEpoch();
    const qint64 toMicros = to.microsecondsSinceEpoch();
    const auto shifted = [](qint64 micros, double byMicros) -> std::optional<qint64> {
        const double at = static_cast<double>(micros) + byMicros;
        if (!std::isfinite(at) || std::abs(at) >= static_cast<double>(DateTimeValue::maxMicrosecondsFromEpoch))
            return std::nullopt;
        return static_cast<qint64>(at);
    };

    Where out;
    QStringList ranged;
    QStringList other;
    if (m_columns.equality) {
        const QString eq = column(*m_columns.equality) + QStringLiteral(" = ?");
        // Bound once per branch: SQLite then reads each branch through its
        // own index instead of scanning every row of the value.
        ranged << eq;
        other << eq;
    }
    SqlArgs rangedArgs;
    if (m_columns.equality) rangedArgs.push_back(equalityValue);

    std::optional<QString> upper;
    if (const auto at = shifted(toMicros, static_cast<double>(kMarginMicros))) upper = dateBound(*at);
    std::optional<QString> startLower;
    if (largestDurationMinutes && !std::isnan(*largestDurationMinutes)) {
        const double reach = std::max(0.0, *largestDurationMinutes) * static_cast<double>(kMicrosPerMinute);
        if (const auto at = shifted(fromMicros, -reach - static_cast<double>(kMarginMicros)))
            startLower = dateBound(*at);
    }
    std::optional<QString> endLower;
    if (m_columns.end) {
        if (const auto at = shifted(fromMicros, -static_cast<double>(kMarginMicros))) endLower = dateBound(*at);
    }
    // A row whose end does not bound it can only be bounded by its start
    // when the largest duration is known.
    const bool endBounds = m_columns.end && endLower;
    const bool durationBounds = largestDurationMinutes.has_value();
    // The starts of rows kept by a storage-form end lie at most the largest
    // span before the end's bound: those rows are read from there through
    // the range index, the rows with an end in another form (or none)
    // through their own index.
    std::optional<QString> spanLower;
    if (endBounds && m_columns.spanIndexes && largestEndSpanDays && !std::isnan(*largestEndSpanDays)) {
        const double span = std::max(0.0, std::ceil(*largestEndSpanDays)) * static_cast<double>(kMicrosPerDay);
        if (const auto at = shifted(fromMicros, -span - static_cast<double>(kMarginMicros))) spanLower = dateBound(*at);
    }
    const QString upperTest = QStringLiteral("likelihood(%1 < ?, %2)").arg(start, QLatin1String(kRangeLikelihood));
    QStringList open;
    SqlArgs openArgs;

    if (upper) {
        ranged << upperTest;
        rangedArgs.push_back(SqlValue(*upper));
    } else {
        ranged << start + QStringLiteral(" IS NOT NULL");
    }
    if (endBounds && spanLower && (!durationBounds || startLower)) {
        const QString end = column(*m_columns.end);
        // From the earlier of the two lower bounds; the end keeps a row, or
        // its start when the duration reaches (an all-day row, an end that
        // does not read).
        const QString& lowest = startLower && *startLower < *spanLower ? *startLower : *spanLower;
        ranged << start + QStringLiteral(" >= ?");
        rangedArgs.push_back(SqlValue(lowest));
        if (durationBounds) {
            ranged << QStringLiteral("(%1 >= ? OR %2 >= ?)").arg(end, start);
            rangedArgs.push_back(SqlValue(*endLower));
            rangedArgs.push_back(SqlValue(*startLower));
        } else {
            ranged << end + QStringLiteral(" >= ?");
            rangedArgs.push_back(SqlValue(*endLower));
        }
        if (m_columns.equality) {
            open << column(*m_columns.equality) + QStringLiteral(" = ?");
            openArgs.push_back(equalityValue);
        }
        open << QStringLiteral("NOT ") + readableEndTest(end);
        if (upper) {
            open << upperTest;
            openArgs.push_back(SqlValue(*upper));
        } else {
            open << start + QStringLiteral(" IS NOT NULL");
        }
    } else if (endBounds) {
        const QString end = column(*m_columns.end);
        QString lower = QStringLiteral("(%1 >= ? OR NOT %2").arg(end, readableEndTest(end));
        rangedArgs.push_back(SqlValue(*endLower));
        if (durationBounds) {
            if (startLower) {
                lower += QStringLiteral(" OR ") + start + QStringLiteral(" >= ?");
                rangedArgs.push_back(SqlValue(*startLower));
            } else {
                // The duration reaches too far to bound anything.
                lower = QString();
            }
        }
        if (!lower.isEmpty()) ranged << lower + QLatin1Char(')');
    } else if (durationBounds && startLower && !m_columns.end) {
        ranged << start + QStringLiteral(" >= ?");
        rangedArgs.push_back(SqlValue(*startLower));
    }

    other << start + QStringLiteral(" IS NOT NULL") << QStringLiteral("NOT ") + storageFormTest(start);
    out.sql = QStringLiteral("((") + ranged.join(QStringLiteral(" AND ")) + QStringLiteral(") OR (");
    if (!open.isEmpty()) out.sql += open.join(QStringLiteral(" AND ")) + QStringLiteral(") OR (");
    out.sql += other.join(QStringLiteral(" AND ")) + QStringLiteral("))");
    out.args = std::move(rangedArgs);
    out.args.insert(out.args.end(), openArgs.begin(), openArgs.end());
    if (m_columns.equality) out.args.push_back(equalityValue);
    return out;
}

TemporalOverlapWindow::Where TemporalOverlapWindow::largestEndSpanQuery(const SqlValue& equalityValue) const {
    const QString start = quoteIdentifier(m_columns.start);
    const QString end = quoteIdentifier(m_columns.end.value_or(m_columns.start));
    Where out;
    out.sql = QStringLiteral("SELECT max(") + overlapWindowSpanDays(start, end) + QStringLiteral(") FROM ") +
              quoteIdentifier(m_columns.table) + QStringLiteral(" WHERE ");
    if (m_columns.equality) {
        out.sql += quoteIdentifier(*m_columns.equality) + QStringLiteral(" = ? AND ");
        out.args.push_back(equalityValue);
    }
    out.sql += overlapWindowBothStored(start, end);
    return out;
}

QString TemporalOverlapWindow::rangeIndexName() const {
    QStringList parts{m_columns.table};
    if (m_columns.equality) parts << *m_columns.equality;
    parts << m_columns.start;
    if (m_columns.end) parts << *m_columns.end;
    if (m_columns.duration) parts << *m_columns.duration;
    // The readable name may be shared by other tables and columns ("a_b"
    // and "c" against "a" and "b_c"); the hash of the exact names keeps it
    // apart.
    Fnv64 hash;
    for (const QString& part : parts) {
        hash.addString(part);
        hash.addString(u"\x1f");
    }
    return QStringLiteral("idx_window_") + parts.join(QLatin1Char('_')) + QLatin1Char('_') + hash.hex().right(8);
}

QString TemporalOverlapWindow::otherFormIndexName() const { return rangeIndexName() + QStringLiteral("_other"); }

QString TemporalOverlapWindow::spanIndexName() const { return rangeIndexName() + QStringLiteral("_span"); }

QString TemporalOverlapWindow::openEndIndexName() const { return rangeIndexName() + QStringLiteral("_unread"); }

QStringList TemporalOverlapWindow::ensureIndexStatements() const {
    const QString table = quoteIdentifier(m_columns.table);
    const QString start = quoteIdentifier(m_columns.start);
    QStringList rangeColumns;
    if (m_columns.equality) rangeColumns << quoteIdentifier(*m_columns.equality);
    rangeColumns << start;
    if (m_columns.end) rangeColumns << quoteIdentifier(*m_columns.end);
    if (m_columns.duration) rangeColumns << quoteIdentifier(*m_columns.duration);
    QStringList otherColumns;
    if (m_columns.equality) otherColumns << quoteIdentifier(*m_columns.equality);
    otherColumns << start;
    QStringList statements{
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
            .arg(quoteIdentifier(rangeIndexName()), table, rangeColumns.join(QStringLiteral(", "))),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE NOT %4")
            .arg(quoteIdentifier(otherFormIndexName()), table, otherColumns.join(QStringLiteral(", ")),
                 storageFormTest(start)),
    };
    if (m_columns.end && m_columns.spanIndexes) {
        const QString end = quoteIdentifier(*m_columns.end);
        QStringList spanColumns;
        if (m_columns.equality) spanColumns << quoteIdentifier(*m_columns.equality);
        spanColumns << overlapWindowSpanDays(start, end);
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4")
                          .arg(quoteIdentifier(spanIndexName()), table, spanColumns.join(QStringLiteral(", ")),
                               overlapWindowBothStored(start, end))
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE NOT %4")
                          .arg(quoteIdentifier(openEndIndexName()), table, otherColumns.join(QStringLiteral(", ")),
                               readableEndTest(end));
    }
    return statements;
}
