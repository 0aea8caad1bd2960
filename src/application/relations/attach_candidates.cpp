/*
 * Builds the list of conditions that picks the children a collection may attach to one parent. The
 * base filter is split by scope: parent-side items are settled at once by reading the parent's
 * fields through the repository, while child-side items and key lists are handed to a lookup
 * filter that targets the child entity itself. Cross filters are then turned round, with the
 * parent's value fixed and the child's field tested against it. Nothing here lists children; the
 * caller gets conditions to run.
 */
#include "application/relations/attach_candidates.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_query_builder.h"

namespace {

bool attachCandidateIsDotted(const QString& field) { return field.contains(QLatin1Char('.')); }

// The child is both form entity and target, so the key lists built from this input select keys of
// the child table, not of the parent that the foreign key points to.
LookupCandidateFilter::Input keysOver(const EntityMeta& child, const QString& foreignKey) {
    LookupCandidateFilter::Input input;
    input.formEntity = child;
    input.fieldName = foreignKey;
    input.target = child;
    return input;
}

}  // namespace

// The key filter reads m_input, not the moved-from parameter, so m_input must stay declared before
// m_keys.
AttachCandidates::AttachCandidates(EntityRepo& repo, Input input)
    : m_repo(repo), m_input(std::move(input)),
      m_keys(repo, keysOver(m_input.child, m_input.relation.foreignKeyInChild)) {}

std::optional<LookupFieldMeta> AttachCandidates::lookupOn(const EntityMeta& child, const QString& field) {
    for (const LookupFieldMeta& lookup : child.lookups)
        if (lookup.fieldName == field) return lookup;
    return std::nullopt;
}

QList<FilterSpec> AttachCandidates::selfScopedFilters() const {
    QList<FilterSpec> out;
    if (!m_input.baseFilter) return out;
    for (const FilterSpec& item : m_input.baseFilter->items)
        if (LookupCandidateFilter::isSelfScope(item.field)) out.append(item);
    return out;
}

QList<FilterSpec> AttachCandidates::lookupScopedFilters() const {
    QList<FilterSpec> out;
    if (!m_input.baseFilter) return out;
    for (const FilterSpec& item : m_input.baseFilter->items)
        if (!LookupCandidateFilter::isSelfScope(item.field)) out.append(item);
    return out;
}

bool AttachCandidates::matchesFilter(const SqlValue& value, const FilterSpec& condition) {
    switch (condition.op) {
    case FilterOp::Eq: return value == LookupCandidateFilter::coerceFilterValue(condition.value, value);
    case FilterOp::Ne: return value != LookupCandidateFilter::coerceFilterValue(condition.value, value);
    case FilterOp::Like: return LookupCandidateFilter::likeHolds(value, condition.value);
    case FilterOp::IsNull: return value.isNull();
    case FilterOp::IsNotNull: return !value.isNull();
    // These operators never reject a parent. In an "or" group one of them is therefore enough: a
    // failed Eq followed by a Gt still admits the parent.
    case FilterOp::Lt:
    case FilterOp::Lte:
    case FilterOp::Gt:
    case FilterOp::Gte:
    case FilterOp::InList:
    case FilterOp::NotInList: return true;
    }
    return true;
}

bool AttachCandidates::parentAllowsBaseFilter(const QList<FilterSpec>& conditions, FilterGroupOp op) {
    if (conditions.isEmpty()) return true;
    if (!m_input.lookup || m_input.lookup->lookupEntity != m_input.parentEntityKey) return true;
    bool anyHeld = false;
    for (const FilterSpec& condition : conditions) {
        const SqlValue value = m_repo.getFieldValue(m_input.parentEntityKey, m_input.attachValue,
                                                    LookupCandidateFilter::stripScope(condition.field));
        const bool holds = matchesFilter(value, condition);
        // "And" stops at the first failure and saves the remaining field reads; getting past the
        // loop under "and" thus means that every condition held.
        if (op == FilterGroupOp::And && !holds) return false;
        anyHeld = anyHeld || holds;
    }
    return op == FilterGroupOp::And || anyHeld;
}

QList<LookupCondition> AttachCandidates::conditions() {
    const FilterGroupOp op = m_input.baseFilter ? m_input.baseFilter->op : FilterGroupOp::And;
    const bool parentAllows = parentAllowsBaseFilter(lookupScopedFilters(), op);

    QList<LookupCondition> conditions;
    conditions.append(
        LookupCondition::of(FilterSpec{m_input.relation.foreignKeyInChild, FilterOp::IsNull, std::nullopt}));
    if (m_input.relation.extraFilter) conditions.append(LookupCondition::of(*m_input.relation.extraFilter));
    m_keys.appendCandidateConditions(selfScopedFilters(), op, conditions);
    appendCrossFilters(conditions);
    // An empty key list matches no child, so a rejected parent yields an empty result through the
    // same statement instead of a special case for the caller.
    if (!parentAllows) conditions.append(m_keys.keysIn({}, {}));
    return conditions;
}

void AttachCandidates::appendCrossFilters(QList<LookupCondition>& conditions) {
    QList<const CrossFilterGroup*> groups;
    for (const CrossFilterGroup& group : m_input.child.crossFilters)
        if (group.fieldB == m_input.relation.foreignKeyInChild && group.resolver.bEntity == m_input.parentEntityKey)
            groups.append(&group);
    if (groups.isEmpty()) return;
    const FilterGroupOp op = groups.first()->op;
    QStringList selects;
    SqlArgs args;
    bool anyValue = false;
    for (const CrossFilterGroup* group : std::as_const(groups)) {
        const SqlValue value =
            m_repo.getFieldValue(m_input.parentEntityKey, m_input.attachValue, group->resolver.aFieldInB);
        // A parent without a value puts no restriction on the children through this group; if all
        // groups are skipped, no cross condition is added.
        if (value.isNull()) continue;
        anyValue = true;
        if (op == FilterGroupOp::Or) {
            selects.append(m_keys.idsByPathSelect(group->fieldA, value, args));
        } else if (attachCandidateIsDotted(group->fieldA)) {
            // Under "and" each path becomes its own condition with its own arguments, whereas "or"
            // gathers selects and arguments together, in the same order, for one shared key list.
            SqlArgs pathArgs;
            const QString select = m_keys.idsByPathSelect(group->fieldA, value, pathArgs);
            conditions.append(m_keys.keysIn({select}, std::move(pathArgs)));
        } else {
            conditions.append(LookupCondition::inSql(
                EntityRepoQueryBuilder::filterExpr(m_input.child, group->fieldA) + QStringLiteral(" = ?"), {value}));
        }
    }
    if (op == FilterGroupOp::Or && anyValue) conditions.append(m_keys.keysIn(selects, std::move(args)));
}
