#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/field_filter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EntityRepo;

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

// The reads of a lookup: candidate pages of the target entity with their
// labels joined into the statement, and the label of one key.
//
// The label is the text EntityRepo::resolveLabels gives for the label path
// (a column or formula, a two-part dotted path, "|" alternatives whose parts
// may walk further lookups); as there, a part ending at a field shown as a
// secret (display format "pass") gives the secret's mask, never the
// secret. The search keeps the candidates whose label or key text contains
// the trimmed text, case folded across Unicode (the registered casefold),
// matched with instr so that "%" and "_" stand for themselves; it is always
// bound. Pages follow the target's default sort, then the key.
class EntityRepoLookupQuery {
public:
    struct Statement {
        QString sql;
        SqlArgs args;
        // The names of the rowfilter arguments when the statement calls the
        // request's row test (SqlRowFilter); empty otherwise.
        QStringList rowFilterColumns;
    };

    explicit EntityRepoLookupQuery(EntityRepo& repo);

    // The label expression of `labelPath` read from the record aliased
    // `alias` of `entity`; the LEFT JOINs it needs are appended to `joins`.
    // "NULL" when the path names no label.
    QString labelExpr(const EntityMeta& entity, const QString& labelPath, const QString& alias,
                      QStringList& joins) const;

    // A page's statement gives the sort value and the key of each row as its
    // last two columns (named kSortColumn and kKeyColumn in rowsPage's rows).
    Statement pageStatement(const EntityMeta& target, const QString& labelPath,
                            const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                            const LookupPageStart& start) const;
    LookupCandidatePage page(const QString& targetKey, const QString& labelPath,
                             const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                             const LookupPageStart& start = {});
    Statement rowsPageStatement(const EntityMeta& target, const LookupRowsRequest& request, int limit,
                                const LookupPageStart& start) const;
    LookupRowsPage rowsPage(const QString& targetKey, const LookupRowsRequest& request, int limit,
                            const LookupPageStart& start = {});
    // The name under which rowsPage gives the label of a lookup column.
    static QString labelColumn(const QString& column) { return QStringLiteral("label:") + column; }
    static inline const QString kSortColumn = QStringLiteral("page:sort");
    static inline const QString kKeyColumn = QStringLiteral("page:key");

    // The label of the record of `targetKey` whose key is `id`; none when
    // there is no such record. An empty text when it has no label.
    std::optional<QString> label(const QString& targetKey, const QString& labelPath, const SqlValue& id);

private:
    // The target's default sort (its key when the sort field cannot be
    // read), the conditions compiled over "t" with their arguments, and the
    // named joins the conditions and the sort need.
    struct Where {
        SortSpec sort;
        QStringList clauses;
        QStringList joinKeys;
    };
    Where compileWhere(const EntityMeta& target, const QList<LookupCondition>& conditions, SqlArgs& args) const;
    // The statement's text from its parts, in the target's sort, then the
    // key, starting at `start`, with the limit and offset bound last.
    void finishPage(Statement& st, const EntityMeta& target, const QString& selectList, const Where& where,
                    const QStringList& joins, QStringList clauses, int limit, const LookupPageStart& start) const;

    // Where the page after the first `count` of `rows` (read from `start`)
    // starts.
    static LookupPageStart nextStart(const LookupPageStart& start, const SqlRows& rows, int count);

    QString nameExpr(const EntityMeta& entity, const QString& name, const QString& alias) const;
    QString joinTo(const EntityMeta& entity, const QString& lookupField, const QString& alias,
                   QStringList& joins, const EntityMeta*& target) const;

    EntityRepo& m_repo;
};
