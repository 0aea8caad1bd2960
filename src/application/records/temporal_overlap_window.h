#pragma once

#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <optional>

// Narrows a query over dated rows to those that can meet a range of moments,
// through an index, leaving the exact decision to the caller's own reading
// of each row.
//
// Dates are stored as texts in several forms. Rows whose start is a text in
// storage form (a four-digit year, "-", month, "-", day, then anything: a
// date, a date-time, a date-time with an offset) sort by their text in
// date order, so they are read by a range over the index on (equality
// column, start column[, end column]). The range is compared by date only
// and widened by two days on each side, more than any offset or local zone
// can move a wall-clock date from its moment. Rows stored in any other form
// (numbers, day-first dates, texts with blanks around them) are always read,
// through a partial index over exactly those rows, so no row that the
// caller's reading could place in the range is ever left out.
//
// Bounds:
//  - upper: a storage-form start on a date after the range's end is left out;
//  - lower, from an end column: a row whose end is a storage-form text on a
//    date well before the range's start is left out (an end that is not in
//    storage form, or missing, keeps the row). Given the largest span in
//    days between the dates of a storage-form start and end over the table
//    (largestEndSpanQuery, read from an index in O(log n)), a row kept by
//    its end also starts on or after that many days before the end's
//    bound, so the starts are read from there instead of from the
//    beginning of the index; the rows whose end is not in storage form, or
//    does not read as its date (readableEndTest), are read through a
//    partial index over exactly those rows;
//  - lower, from the largest duration: when the caller knows that a row
//    reaches at most that many minutes past its start (a duration column, a
//    default length), a storage-form start on a date well before the range's
//    start minus that duration is left out. With an end column as well, a
//    row is kept when either bound keeps it.
// Without an end column and without a largest duration there is no lower
// bound. Rows whose start is NULL are never read.
//
// The statement must use the fragment as its only condition on the equality
// column (the fragment binds the value itself), so that SQLite reads the two
// index ranges; further conditions may be joined with AND. The fragment
// tells SQLite that its date range holds few of the table's rows: without
// table statistics SQLite would otherwise guess a quarter of them and, once
// the statement reads columns outside the indexes, scan the whole table.
class TemporalOverlapWindow {
public:
    struct Columns {
        QString table;
        QString start;
        std::optional<QString> end;
        // Rows must hold the given value here (a booking's resource).
        std::optional<QString> equality;
        // Carried last in the range index, never compared: lets the caller
        // read the largest duration of the equality value from the index
        // alone.
        std::optional<QString> duration = std::nullopt;
        // The name the statement gives the table (FROM "table" alias): the
        // fragment then writes alias."column", so that joined tables with
        // columns of the same names leave it unambiguous.
        std::optional<QString> alias = std::nullopt;
        // With an end column: also keep the indexes that bound the starts
        // of rows kept by their end (the span index and the index over the
        // rows whose end is not in storage form).
        bool spanIndexes = false;
    };

    struct Where {
        // A parenthesised condition with `?` placeholders.
        QString sql;
        SqlArgs args;
    };

    explicit TemporalOverlapWindow(Columns columns);

    const Columns& columns() const { return m_columns; }

    // The condition that keeps the rows that can meet [from, to).
    // `equalityValue` is bound when the window has an equality column.
    // `largestDurationMinutes`: how far past its start a row can reach when
    // its end does not bound it; none when unknown.
    // `largestEndSpanDays`: the value of largestEndSpanQuery() (none when
    // unknown, or without an end column); it bounds the starts of the rows
    // that their end keeps.
    Where where(const DateTimeValue& from, const DateTimeValue& to, const SqlValue& equalityValue = {},
                std::optional<double> largestDurationMinutes = std::nullopt,
                std::optional<double> largestEndSpanDays = std::nullopt) const;

    // The statement giving, as its only value, the largest number of days
    // between the dates of a storage-form start and a storage-form end
    // (NULL when no row has both), of the equality value when there is an
    // equality column. Served by the span index without a table scan.
    // Needs an end column.
    Where largestEndSpanQuery(const SqlValue& equalityValue = {}) const;

    // The CREATE INDEX IF NOT EXISTS statements that serve where(): the
    // range index on (equality, start[, end][, duration]) and the partial index over the
    // rows stored in other forms; with spanIndexes and an end column, the
    // span index and the index over the rows whose end is in another form. Names come from the table and columns.
    QStringList ensureIndexStatements() const;
    QString rangeIndexName() const;
    QString otherFormIndexName() const;
    // With spanIndexes: the index over the span of the storage-form rows and
    // the partial index over the rows whose end is not in storage form.
    QString spanIndexName() const;
    QString openEndIndexName() const;

    // True when the SQL value of the quoted column is a text in storage
    // form; the fragment and the partial index use the same words.
    static QString storageFormTest(const QString& quotedColumn);
    // True when it is a text in storage form that the readers of dates read
    // as its own date: a month 01 to 12, a day 01 to 31, and nothing or a
    // "T" or blank after the date. An end that does not read falls back to
    // the duration or the default length, so a row whose end is in any
    // other form is read through the index over exactly those rows,
    // whatever its text.
    static QString readableEndTest(const QString& quotedColumn);

private:
    Columns m_columns;
};
