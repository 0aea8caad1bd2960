#pragma once

#include "data/repositories/lookup_page.h"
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
    QString joinTo(const EntityMeta& entity, const QString& lookupField, const QString& alias, QStringList& joins,
                   const EntityMeta*& target) const;

    EntityRepo& m_repo;
};
