#pragma once

#include "data/repositories/entity_repo_lookup_query.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/filter_group.h"
#include "domain/meta/meta_json.h"

#include <QList>
#include <QString>

#include <optional>

class EntityRepo;

// Which records of a lookup's target entity may be chosen for the lookup
// field of one record: the lookup's base filter (self conditions test the
// record being edited, the others test the candidates) and the cross
// filters that pair the field with another lookup of the same entity.
//
// The result is a list of conditions over the target (aliased "t"), handed
// to EntityRepoLookupQuery, or none when every target record is a
// candidate. Conditions that name candidates by key through a dotted path
// or an "or" group are sub-selects of the same statement, never key lists,
// so a target of any size costs no more than one statement. Conditions on
// columns the target lacks fail when the statement runs.
//
// Synchronous: it runs where the repository's connection lives (the
// browser's read worker). Repository failures reach the caller.
class LookupCandidateFilter {
public:
    struct Input {
        EntityMeta formEntity;
        SqlRow record;
        QString fieldName;
        EntityMeta target;
        std::optional<FilterGroup> baseFilter;
    };

    LookupCandidateFilter(EntityRepo& repo, Input input);

    // Base filter conditions, then cross filters in which the field is field
    // B, then those in which it is field A; none admits every candidate.
    std::optional<QList<LookupCondition>> buildFilterForLookupAsync();

    // The value of a column, or of a dotted path whose first part is a
    // lookup field of the form's entity, in `record`; null when it cannot be
    // resolved.
    SqlValue resolvePathValue(const QString& path, const SqlRow& record);
    // Whether a self condition holds for the record being edited.
    bool matchesSelfFilter(const FilterSpec& spec);
    SqlValue resolveSelfValue(const QString& field);

    // A leading "self:" or, failing that, "lookup:" removed.
    static QString stripScope(const QString& field);
    static bool isSelfScope(const QString& field);
    // The condition's value in the kind of the record's value `sample`:
    // parsed as an integer or a real (a "," read as "."; null when it does
    // not parse), else bound as it is.
    static SqlValue coerceFilterValue(const std::optional<MetaJson::Json>& value, const SqlValue& sample);
    // `like` over a record's value: its text contains the pattern with
    // every "%" removed (the pattern itself when that leaves nothing),
    // case-sensitive.
    static bool likeHolds(const SqlValue& value, const std::optional<MetaJson::Json>& pattern);

    // The conditions over the target for conditions that test candidates
    // (scopes removed here): with "and" each in turn, a dotted `eq` or `ne`
    // as a key sub-select; with "or" the keys of the candidates meeting any.
    void appendCandidateConditions(const QList<FilterSpec>& items, FilterGroupOp op,
                                   QList<LookupCondition>& conditions) const;

    // SELECTs of target keys (one column): the records whose plain or
    // dotted path equals `value` (empty when the path names nothing), the
    // records satisfying one condition, and all records.
    QString idsByPathSelect(const QString& path, const SqlValue& value, SqlArgs& args) const;
    QString idsForFilterSelect(const FilterSpec& spec, SqlArgs& args) const;
    QString listAllIdsSelect() const;
    // The target's key in (or, negated, not in) the union of `selects`.
    LookupCondition keysIn(const QStringList& selects, SqlArgs args, bool negated = false) const;

private:
    LookupCondition keyEquals(FilterOp op, MetaJson::Json value) const;
    void addCrossFiltersAsB(QList<LookupCondition>& conditions);
    void addCrossFiltersAsA(QList<LookupCondition>& conditions);

    EntityRepo& m_repo;
    Input m_input;
};
