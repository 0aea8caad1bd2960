#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/field_filter.h"

#include <QList>
#include <QString>
#include <QStringList>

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

struct LookupCandidatePage {
    QList<LookupCandidate> rows;
    // Whether rows follow this page.
    bool more = false;
};

// The reads of a lookup: candidate pages of the target entity with their
// labels joined into the statement, and the label of one key.
//
// The label is the text EntityRepo::resolveLabels gives for the label path
// (a column or formula, a two-part dotted path, "|" alternatives whose parts
// may walk further lookups), except that a part ending at a field shown as
// a secret (display format "pass") gives the secret's mask, never the
// secret. The search keeps the candidates whose label or key text contains
// the trimmed text, case folded across Unicode (the registered casefold),
// matched with instr so that "%" and "_" stand for themselves; it is always
// bound. Pages follow the target's default sort, then the key.
class EntityRepoLookupQuery {
public:
    struct Statement {
        QString sql;
        SqlArgs args;
    };

    explicit EntityRepoLookupQuery(EntityRepo& repo);

    // The label expression of `labelPath` read from the record aliased
    // `alias` of `entity`; the LEFT JOINs it needs are appended to `joins`.
    // "NULL" when the path names no label.
    QString labelExpr(const EntityMeta& entity, const QString& labelPath, const QString& alias,
                      QStringList& joins) const;

    Statement pageStatement(const EntityMeta& target, const QString& labelPath,
                            const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                            int offset) const;
    LookupCandidatePage page(const QString& targetKey, const QString& labelPath,
                             const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                             int offset);
    // The label of the record of `targetKey` whose key is `id`; none when
    // there is no such record. An empty text when it has no label.
    std::optional<QString> label(const QString& targetKey, const QString& labelPath, const SqlValue& id);

private:
    QString nameExpr(const EntityMeta& entity, const QString& name, const QString& alias) const;
    QString joinTo(const EntityMeta& entity, const QString& lookupField, const QString& alias,
                   QStringList& joins, const EntityMeta*& target) const;

    EntityRepo& m_repo;
};
