#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/field_filter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One condition on the candidates of a lookup picker, over the target table
// aliased "t": a filter on a column or formula of the target, or a condition
// already in SQL (the key of the candidate in a sub-select) with its values.
struct LookupCondition {
    std::optional<FilterSpec> spec;
    QString sql;
    SqlArgs args;

    static LookupCondition of(FilterSpec spec) { return LookupCondition{std::move(spec), {}, {}}; }
    static LookupCondition inSql(QString sql, SqlArgs args = {}) {
        return LookupCondition{std::nullopt, std::move(sql), std::move(args)};
    }
};

// One candidate: its key and its label as shown (empty when it has none).
struct LookupCandidate {
    SqlValue id;
    QString label;
};

// Where a page of candidates starts. `offset` counts the rows of the page
// order before it; `after`, given by the page before, is the last of those
// rows (its sort value and key), from which the page is read by its place
// in the order ("keyset" paging), so that a deep page costs what the first
// one does. Without `after` the page skips `offset` rows.
struct LookupPageStart {
    struct Row {
        SqlValue sort;
        SqlValue key;
        bool operator==(const Row&) const = default;
    };
    LookupPageStart() = default;
    // The page `offset` rows into the order, found by skipping them.
    LookupPageStart(int offset) : offset(offset) {}  // NOLINT(google-explicit-constructor)
    LookupPageStart(int offset, Row after) : offset(offset), after(std::move(after)) {}

    int offset = 0;
    std::optional<Row> after;
    bool operator==(const LookupPageStart&) const = default;
};

struct LookupCandidatePage {
    QList<LookupCandidate> rows;
    // Whether rows follow this page.
    bool more = false;
    // Where the next page starts: after the last row the statement gave
    // for this one (some may not be shown).
    LookupPageStart next;
};

// A page of whole candidate rows, for a picker that composes its labels
// from several columns and tests them itself.
struct LookupRowsRequest {
    // Columns of the target read as they are (fields or formulas).
    QStringList columns;
    // Lookup columns of the target whose target label is read as well, each
    // with the label path to use; the label comes as labelColumn(column).
    QList<QPair<QString, QString>> labels;
    QList<LookupCondition> conditions;
    // The search: the case-folded text one of `searchColumns` or of the
    // labels of `searchLabels` (lookup column, label path) must contain;
    // no search when empty. With `numericNeedle` a text also matches when,
    // without blanks and with "," read as ".", it contains that.
    QString needle;
    std::optional<QString> numericNeedle;
    QStringList searchColumns;
    QList<QPair<QString, QString>> searchLabels;
    // With a needle, a row that none of the tests above keeps is still kept
    // when this holds for it, given the row as a page gives it (the columns
    // and the labels): for matches SQL cannot see, such as a value as the
    // user's language shows it. Runs on the reading thread, for each row
    // the statement tests.
    std::function<bool(const SqlRow&)> rowTest;
};

struct LookupRowsPage {
    SqlRows rows;
    // Whether rows follow this page.
    bool more = false;
    // Where the next page starts.
    LookupPageStart next;
};
