/*
 * Builds the conditions that narrow the records offered for one lookup field of a form. The base
 * filter comes first: items about the form's own record are decided in memory, items about the
 * candidates become conditions on the target table. Then come the cross filters, once for the
 * groups where the field is B and once for those where it is A. And groups add a condition per
 * item, while or groups are packed into a single one. Where SQL text is written by hand, its
 * arguments are collected alongside and have to stay in the order of the placeholders.
 */
#include "application/records/lookup_candidate_filter.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_condition_compiler.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/sqlite/sql_quote.h"

#include <QSet>

#include <unordered_set>

namespace {

// "self:" marks a field of the form's record. A field with "lookup:" or with no prefix belongs to
// the candidate.
const QString kSelf = QStringLiteral("self:");
const QString kLookup = QStringLiteral("lookup:");

bool isDotted(const QString& field) { return field.contains(QLatin1Char('.')); }

// Keeps integers and reals as numbers, so that a key put into a FilterSpec is not turned into
// text.
MetaJson::Json jsonOf(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: return nullptr;
    case SqlValue::Type::Integer: return static_cast<std::int64_t>(*value.asInteger());
    case SqlValue::Type::Real: return *value.asReal();
    default: return MetaJson::toUtf8(value.toText());
    }
}

// A missing value becomes a null, which idsByPathSelect takes as naming no record.
SqlValue bound(const std::optional<MetaJson::Json>& value) {
    return value ? EntityRepoConditionCompiler::bindValue(*value) : SqlValue();
}

QString textOf(const std::optional<MetaJson::Json>& value) {
    if (!value || value->is_null()) return {};
    return MetaJson::textForm(*value);
}

// Empty text, as a null gives, is no number, so the ordering tests built on this fail for it.
std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

LookupCandidateFilter::LookupCandidateFilter(EntityRepo& repo, Input input) : m_repo(repo), m_input(std::move(input)) {}

QString LookupCandidateFilter::stripScope(const QString& field) {
    if (field.startsWith(kSelf)) return field.mid(kSelf.size());
    if (field.startsWith(kLookup)) return field.mid(kLookup.size());
    return field;
}

bool LookupCandidateFilter::isSelfScope(const QString& field) { return field.startsWith(kSelf); }

// The type of the record's value decides how the filter value is read: "5" against an integer
// becomes 5, and "2,5" against a real becomes 2.5. A text that does not fit the type gives null,
// so "abc" does not equal an integer 5.
SqlValue LookupCandidateFilter::coerceFilterValue(const std::optional<MetaJson::Json>& value, const SqlValue& sample) {
    if (!value || value->is_null()) return {};
    const QString text = MetaJson::textForm(*value);
    switch (sample.type()) {
    case SqlValue::Type::Integer: {
        bool ok = false;
        const qint64 number = text.trimmed().toLongLong(&ok);
        return ok ? SqlValue(number) : SqlValue();
    }
    case SqlValue::Type::Real: {
        QString dotted = text;
        bool ok = false;
        const double number = dotted.replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
        return ok ? SqlValue(number) : SqlValue();
    }
    default: return EntityRepoConditionCompiler::bindValue(*value);
    }
}

// For "customer.region.name" the first part has to be a lookup field of the form. With customer =
// 7 in the record, the repository is asked for "region.name" of the target's record 7. An unknown
// lookup, an empty key or a target outside the registry gives null.
SqlValue LookupCandidateFilter::resolvePathValue(const QString& path, const SqlRow& record) {
    if (!path.contains(QLatin1Char('.'))) return record.value(path);
    const QStringList parts = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // A path made of dots alone leaves no parts, and first() needs one.
    if (parts.isEmpty()) return {};
    const LookupFieldMeta* lookup = nullptr;
    for (const LookupFieldMeta& candidate : m_input.formEntity.lookups) {
        if (candidate.fieldName == parts.first()) {
            lookup = &candidate;
            break;
        }
    }
    if (!lookup) return {};
    const SqlValue& key = record.value(parts.first());
    if (key.isNull() || !m_repo.registry().contains(lookup->lookupEntity)) return {};
    const EntityMeta& target = m_repo.registry()[lookup->lookupEntity];
    return m_repo.resolveBToA(BToAResolver{target.entityKey, target.primaryKey, parts.mid(1).join(QLatin1Char('.'))},
                              key);
}

SqlValue LookupCandidateFilter::resolveSelfValue(const QString& field) {
    return resolvePathValue(stripScope(field), m_input.record);
}

// Decides a condition on the form's record without a query of its own; the repository is asked
// only when the field is a dotted path.
bool LookupCandidateFilter::matchesSelfFilter(const FilterSpec& spec) {
    const SqlValue v = resolveSelfValue(spec.field);
    const std::optional<MetaJson::Json>& c = spec.value;
    const bool cNull = !c || c->is_null();
    // Both sides have to read as numbers, so 10 is greater than 9 here; if either does not, all
    // four ordering tests fail.
    const auto compare = [&](auto holds) {
        const auto left = numberOf(v.toText());
        const auto right = numberOf(textOf(c));
        return left && right && holds(*left, *right);
    };
    // Items are compared by their text form, so the value 5 matches both 5 and "5". A filter value
    // that is no array contains nothing: inList then fails and notInList holds.
    const auto inListOf = [&]() {
        if (!c || !c->is_array()) return false;
        const QString text = v.toText();
        for (const MetaJson::Json& item : *c)
            if (MetaJson::textForm(item) == text) return true;
        return false;
    };
    switch (spec.op) {
    case FilterOp::Eq: return v == coerceFilterValue(c, v);
    case FilterOp::Ne:
        // A null counts as different from a given value, though in SQL such a comparison would not
        // be true.
        if (v.isNull()) return !cNull;
        return v != coerceFilterValue(c, v);
    case FilterOp::Lt: return compare([](double a, double b) { return a < b; });
    case FilterOp::Lte: return compare([](double a, double b) { return a <= b; });
    case FilterOp::Gt: return compare([](double a, double b) { return a > b; });
    case FilterOp::Gte: return compare([](double a, double b) { return a >= b; });
    case FilterOp::Like: return likeHolds(v, c);
    case FilterOp::InList: return !v.isNull() && inListOf();
    case FilterOp::NotInList: return v.isNull() || !inListOf();
    case FilterOp::IsNull: return v.isNull();
    case FilterOp::IsNotNull: return !v.isNull();
    }
    return false;
}

// Not a full SQL pattern match: the percent signs are removed and the rest is sought anywhere,
// with case respected. So "ab%" holds for "xaby" too.
bool LookupCandidateFilter::likeHolds(const SqlValue& value, const std::optional<MetaJson::Json>& pattern) {
    const QString text = textOf(pattern);
    QString needle = text;
    needle.remove(QLatin1Char('%'));
    return value.toText().contains(needle.isEmpty() ? text : needle, Qt::CaseSensitive);
}

// Writes a select with one column named id, a name the NOT IN wrappers rely on. A select that is
// returned has added exactly one argument for its one placeholder; an empty string leaves args as
// they were.
QString LookupCandidateFilter::idsByPathSelect(const QString& path, const SqlValue& value, SqlArgs& args) const {
    // A null value or a path that is no lookup path names no record.
    if (value.isNull()) return {};
    const EntityMeta& target = m_input.target;
    args.push_back(value);
    if (!isDotted(path)) {
        return QStringLiteral("SELECT ") + quoteIdentifier(target.primaryKey) + QStringLiteral(" AS id FROM ") +
               quoteIdentifier(target.tableName) + QStringLiteral(" WHERE ") + quoteIdentifier(path) +
               QStringLiteral(" = ?");
    }
    const auto join = m_repo.buildPathJoin(target.entityKey, path);
    if (!join) {
        // Takes back the value pushed above. Or groups gather several selects over one argument
        // list, where a surplus value would shift every later placeholder.
        args.pop_back();
        return {};
    }
    return QStringLiteral("SELECT ") + join->baseAlias + QLatin1Char('.') + quoteIdentifier(target.primaryKey) +
           QStringLiteral(" AS id FROM ") + quoteIdentifier(target.tableName) + QLatin1Char(' ') + join->baseAlias +
           QLatin1Char(' ') + join->joinClauses + QStringLiteral(" WHERE ") + join->lastAlias + QLatin1Char('.') +
           quoteIdentifier(join->lastField) + QStringLiteral(" = ?");
}

QString LookupCandidateFilter::listAllIdsSelect() const {
    return QStringLiteral("SELECT ") + quoteIdentifier(m_input.target.primaryKey) + QStringLiteral(" AS id FROM ") +
           quoteIdentifier(m_input.target.tableName);
}

// Gives each item of an or group the form of a select of ids, so that keysIn can unite them.
// Unlike idsByPathSelect it never returns an empty string: an equality that names no record
// becomes a select without rows, and an inequality a select of all ids.
QString LookupCandidateFilter::idsForFilterSelect(const FilterSpec& spec, SqlArgs& args) const {
    const EntityMeta& target = m_input.target;
    if ((spec.op == FilterOp::Eq || spec.op == FilterOp::Ne) && isDotted(spec.field)) {
        SqlArgs pathArgs;
        const QString matching = idsByPathSelect(spec.field, bound(spec.value), pathArgs);
        if (spec.op == FilterOp::Eq) {
            args.insert(args.end(), pathArgs.begin(), pathArgs.end());
            return matching.isEmpty() ? listAllIdsSelect() + QStringLiteral(" WHERE 0") : matching;
        }
        if (matching.isEmpty()) return listAllIdsSelect();
        args.insert(args.end(), pathArgs.begin(), pathArgs.end());
        // In SQL, NOT IN is never true once the list holds a NULL, so a single null id would shut
        // out every record. The inner WHERE keeps such ids out.
        return listAllIdsSelect() + QStringLiteral(" WHERE ") + quoteIdentifier(target.primaryKey) +
               QStringLiteral(" NOT IN (SELECT id FROM (") + matching + QStringLiteral(") WHERE id IS NOT NULL)");
    }
    const SortSpec noSort{target.primaryKey, true};
    // Passed only because collectJoinKeys takes a sort; the select below has no ORDER BY.
    const QStringList joinKeys = EntityRepoQueryBuilder::collectJoinKeys(target, {}, AndFilter{{spec}}, noSort);
    const QString condition = EntityRepoConditionCompiler::compileFilterWithColumn(
        EntityRepoQueryBuilder::filterExpr(target, spec.field), spec, args);
    return QStringLiteral("SELECT t.") + quoteIdentifier(target.primaryKey) + QStringLiteral(" AS id FROM ") +
           EntityRepoQueryBuilder::fromExpr(target, QStringLiteral("t"), joinKeys) + QStringLiteral(" WHERE ") +
           condition;
}

// Joins the selects into one test on the primary key: two of them give t.key IN (first UNION
// second). The arguments must follow the order of the selects. The alias t has to be the target
// table in the query that takes this condition.
LookupCondition LookupCandidateFilter::keysIn(const QStringList& selects, SqlArgs args, bool negated) const {
    QStringList kept;
    for (const QString& select : selects)
        if (!select.isEmpty()) kept.append(select);
    // No select: the key list is empty, which admits nothing (IN) or
    // everything (NOT IN).
    if (kept.isEmpty()) return LookupCondition::inSql(negated ? QStringLiteral("1") : QStringLiteral("0"));
    const QString key = QStringLiteral("t.") + quoteIdentifier(m_input.target.primaryKey);
    const QString united = kept.join(QStringLiteral(" UNION "));
    if (negated) {
        return LookupCondition::inSql(
            key + QStringLiteral(" NOT IN (SELECT id FROM (") + united + QStringLiteral(") WHERE id IS NOT NULL)"),
            std::move(args));
    }
    return LookupCondition::inSql(key + QStringLiteral(" IN (") + united + QLatin1Char(')'), std::move(args));
}

LookupCondition LookupCandidateFilter::keyEquals(FilterOp op, MetaJson::Json value) const {
    return LookupCondition::of(FilterSpec{m_input.target.primaryKey, op, std::move(value)});
}

// None means that the candidates are not restricted. That no candidate fits is said by a condition
// instead: inList with an empty list on the primary key.
std::optional<QList<LookupCondition>> LookupCandidateFilter::buildFilterForLookupAsync() {
    QList<LookupCondition> conditions;
    if (m_input.baseFilter) {
        const FilterGroup& base = *m_input.baseFilter;
        QList<FilterSpec> self;
        QList<FilterSpec> candidates;
        for (const FilterSpec& item : base.items) (isSelfScope(item.field) ? self : candidates).append(item);

        bool anySelfHeld = false;
        for (const FilterSpec& spec : std::as_const(self)) {
            const bool holds = matchesSelfFilter(spec);
            // A self item has the same outcome for every candidate, so one that fails in an and
            // group rules them all out and nothing further needs building.
            if (base.op == FilterGroupOp::And && !holds)
                return QList<LookupCondition>{keyEquals(FilterOp::InList, MetaJson::Json::array())};
            anySelfHeld = anySelfHeld || holds;
        }
        // One self item that holds satisfies an or group whatever the candidate is.
        if (base.op == FilterGroupOp::Or && anySelfHeld) return std::nullopt;

        appendCandidateConditions(candidates, base.op, conditions);
    }
    addCrossFiltersAsB(conditions);
    addCrossFiltersAsA(conditions);
    if (conditions.isEmpty()) return std::nullopt;
    return conditions;
}

void LookupCandidateFilter::appendCandidateConditions(const QList<FilterSpec>& items, FilterGroupOp op,
                                                      QList<LookupCondition>& conditions) const {
    // Items of an and group can stand as separate conditions. Alternatives cannot, as each would
    // narrow the list further, so they are united into one.
    if (op == FilterGroupOp::And) {
        for (FilterSpec spec : items) {
            spec.field = stripScope(spec.field);
            if ((spec.op == FilterOp::Eq || spec.op == FilterOp::Ne) && isDotted(spec.field)) {
                SqlArgs args;
                const QString select = idsByPathSelect(spec.field, bound(spec.value), args);
                // A null value yields no select, and keysIn then decides: equality admits nothing,
                // inequality admits everything.
                conditions.append(keysIn({select}, std::move(args), spec.op == FilterOp::Ne));
            } else {
                conditions.append(LookupCondition::of(spec));
            }
        }
    } else if (!items.isEmpty()) {
        QStringList selects;
        SqlArgs args;
        for (FilterSpec spec : items) {
            spec.field = stripScope(spec.field);
            selects.append(idsForFilterSelect(spec, args));
        }
        conditions.append(keysIn(selects, std::move(args)));
    }
}

// Here the candidates are B records and have to belong to the A chosen in the form. If A is 3 and
// the resolver's aFieldInB is "customer_id", candidates need customer_id = 3. The first group's
// operator applies to all groups.
void LookupCandidateFilter::addCrossFiltersAsB(QList<LookupCondition>& conditions) {
    QList<const CrossFilterGroup*> groups;
    for (const CrossFilterGroup& group : m_input.formEntity.crossFilters)
        if (group.fieldB == m_input.fieldName) groups.append(&group);
    if (groups.isEmpty()) return;
    const FilterGroupOp op = groups.first()->op;
    QStringList selects;
    SqlArgs args;
    // Tells two cases apart for an or: with no A filled in there is no condition, but with an A
    // filled in that yields no select, keysIn gives the condition that admits nothing.
    bool anyValue = false;
    for (const CrossFilterGroup* group : std::as_const(groups)) {
        const SqlValue a = resolvePathValue(group->fieldA, m_input.record);
        // An A not filled in yet puts no limit on the choice of B.
        if (a.isNull()) continue;
        anyValue = true;
        const QString& path = group->resolver.aFieldInB;
        if (op == FilterGroupOp::And) {
            if (isDotted(path)) {
                SqlArgs pathArgs;
                const QString select = idsByPathSelect(path, a, pathArgs);
                conditions.append(keysIn({select}, std::move(pathArgs)));
            } else {
                conditions.append(LookupCondition::of(FilterSpec{path, FilterOp::Eq, jsonOf(a)}));
            }
        } else if (isDotted(path)) {
            selects.append(idsByPathSelect(path, a, args));
        } else {
            // Even a plain field is written as a select here, since keysIn can unite only selects.
            selects.append(idsForFilterSelect(FilterSpec{path, FilterOp::Eq, jsonOf(a)}, args));
        }
    }
    if (op == FilterGroupOp::Or && anyValue) conditions.append(keysIn(selects, std::move(args)));
}

// The reverse case: the candidates are A records, and each filled B allows only the A it belongs
// to. If the B values resolve to 3, 3 and 8, an or gives inList [3, 8], while an and asks the key
// to equal 3 and 8 at once, which no record does.
void LookupCandidateFilter::addCrossFiltersAsA(QList<LookupCondition>& conditions) {
    QList<const CrossFilterGroup*> groups;
    for (const CrossFilterGroup& group : m_input.formEntity.crossFilters)
        if (group.fieldA == m_input.fieldName) groups.append(&group);
    if (groups.isEmpty()) return;
    const FilterGroupOp op = groups.first()->op;
    MetaJson::Json values = MetaJson::Json::array();
    std::unordered_set<SqlValue, SqlValueHash> seen;
    for (const CrossFilterGroup* group : std::as_const(groups)) {
        const SqlValue b = m_input.record.value(group->fieldB);
        if (b.isNull()) continue;
        const SqlValue a = m_repo.resolveBToA(group->resolver, b);
        if (a.isNull()) continue;
        if (op == FilterGroupOp::And) {
            // Repeated values are harmless here, as the same equality twice restricts no further;
            // only the list below drops duplicates.
            conditions.append(keyEquals(FilterOp::Eq, jsonOf(a)));
        } else if (seen.insert(a).second) {
            values.push_back(jsonOf(a));
        }
    }
    // With no A resolved the condition is left out, because an empty inList would hide every
    // candidate.
    if (op == FilterGroupOp::Or && !values.empty()) conditions.append(keyEquals(FilterOp::InList, std::move(values)));
}
