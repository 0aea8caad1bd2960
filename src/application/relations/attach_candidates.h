#pragma once

#include "application/records/lookup_candidate_filter.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/filter_group.h"

#include <QList>
#include <QString>

#include <optional>

class EntityRepo;

// Which children may be attached to a parent record through a collection:
// children without a parent (the foreign key empty) that meet the
// relation's extra filter, the base filter of the child's lookup on the
// foreign key and the child's cross filters tied to the parent.
//
// In this direction the base filter's scopes change places: "self:"
// conditions test the children listed, the others test the parent, which
// is read by the attach value. A parent that fails them admits no child.
// Key lists (dotted paths, "or" groups) are sub-selects of the one
// statement that lists the children, so a child table of any size costs
// one statement per page.
//
// Synchronous: it runs where the repository's connection lives (the
// browser's read worker). Repository failures reach the caller.
class AttachCandidates {
public:
    struct Input {
        EntityMeta child;
        CollectionRelationMeta relation;
        // The value the child's foreign key will hold.
        SqlValue attachValue;
        std::optional<FilterGroup> baseFilter;
        // The child's lookup on the foreign key, when it has one.
        std::optional<LookupFieldMeta> lookup;
        QString parentEntityKey;
    };

    AttachCandidates(EntityRepo& repo, Input input);

    // The first lookup of `child` on `field`, or none.
    static std::optional<LookupFieldMeta> lookupOn(const EntityMeta& child, const QString& field);

    // The base filter's conditions that test the children ("self:") and
    // those that test the parent, each in stored order with the scope kept.
    QList<FilterSpec> selfScopedFilters() const;
    QList<FilterSpec> lookupScopedFilters() const;

    // Whether the parent meets its conditions (scopes removed here): "and"
    // needs all, "or" one. Without conditions, or when the lookup does not
    // point to the parent entity, it does.
    bool parentAllowsBaseFilter(const QList<FilterSpec>& conditions, FilterGroupOp op);
    // One parent-side condition over the parent's value: eq, ne, like,
    // isNull and isNotNull are tested; the comparisons and the list
    // operators always hold.
    static bool matchesFilter(const SqlValue& value, const FilterSpec& condition);

    // The conditions over the child (aliased "t"), in order: the foreign
    // key empty, the extra filter, the candidate conditions, the cross
    // filters; a key list that admits nothing when the parent fails.
    QList<LookupCondition> conditions();

private:
    void appendCrossFilters(QList<LookupCondition>& conditions);

    EntityRepo& m_repo;
    Input m_input;
    LookupCandidateFilter m_keys;
};
