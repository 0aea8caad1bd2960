/*
 * Decides whether a booking record may be saved by walking the resource rules of its entity. For a
 * rule the record's interval is derived, the other bookings of the same resource are read and
 * reduced to the peak of units they hold, and that peak plus the record's own units is compared
 * with the resource's capacity. The entry points for a record change differ in the store they use
 * and in whether the former row is loaded; they meet in check, which loads the rules and hands
 * over to checkRules. The overloads without a repository argument go through m_repo, so they need
 * the constructor that takes a store.
 */
#include "application/resource_booking/resource_booking_validation_service.h"

#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_booking_table.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sql_quote.h"

#include <algorithm>

namespace {

// Another booking that meets the record's interval. The moments are microseconds since the epoch,
// and units are at least 1 because unitsOf never yields less; the sweep in peakUnits relies on
// that sign.
struct Overlapping {
    qint64 startAt;
    qint64 endAt;
    qint64 units;
    SqlValue id;
};

// The most units held at one moment of [from, to) by bookings that all
// overlap it: their stretches clipped to it, swept in time order, ends
// before starts at the same moment (touching bookings do not meet).
qint64 peakUnits(const std::vector<Overlapping>& bookings, qint64 from, qint64 to) {
    // With [0, 100) and bookings of 2 units over [-10, 50), 1 over [40, 60) and 3 over [50, 80),
    // the running sum goes 2, 3, 1, 4, 3, 0. The peak is 4, where adding up all the bookings would
    // give 6.
    std::vector<std::pair<qint64, qint64>> steps;
    steps.reserve(bookings.size() * 2);
    for (const Overlapping& b : bookings) {
        // Clipping keeps a start before its end only because the bookings passed in all overlap
        // the stretch; one lying outside would release its units before taking them and pull the
        // sum below zero.
        steps.emplace_back(std::max(b.startAt, from), b.units);
        steps.emplace_back(std::min(b.endAt, to), -b.units);
    }
    // Releases are negative and holds positive, so ordering by the signed amount is what puts the
    // ends first when two moments are equal.
    std::sort(steps.begin(), steps.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    qint64 inUse = 0;
    qint64 peak = 0;
    for (const auto& step : steps) {
        inUse += step.second;
        peak = std::max(peak, inUse);
    }
    return peak;
}

}  // namespace

ResourceBookingValidationResult ResourceBookingValidationService::validateRecordChange(
    const QString& entityKey, const SqlRow& values, const std::optional<SqlValue>& recordId,
    const MetaRegistry& registry) {
    // Without a former row this is the full check: a conflict that is already stored is reported
    // again even if the values have not changed.
    return check(*m_repo, entityKey, values, recordId, registry);
}

ResourceBookingValidationResult ResourceBookingValidationService::validateRecordChange(
    EntityRepo& repo, const QString& entityKey, const SqlRow& values, const std::optional<SqlValue>& recordId,
    const MetaRegistry& registry) {
    // The store is built for this call from the repository's executor and m_repo is not touched,
    // which is why a default-constructed service can serve here.
    ResourceRuleRepo store(repo.executor());
    return validateChange(store, entityKey, values, recordId, registry);
}

ResourceBookingValidationResult ResourceBookingValidationService::validateChange(
    ResourceRuleRepo& store, const QString& entityKey, const SqlRow& values, const std::optional<SqlValue>& recordId,
    const MetaRegistry& registry) {
    // What the record was before the change: its stored row, or, for a new
    // record, a record without values.
    SqlRow before;
    const auto entity = registry.constFind(entityKey);
    // Table and key names become part of the SQL text, so both must pass the identifier test,
    // while the id itself is bound. If a condition fails or the row is gone, `before` stays an
    // empty row and the record is treated like a new one.
    if (recordId && !recordId->isNull() && entity != registry.constEnd() &&
        ResourceRuleRepo::isSafeIdent(entity->tableName) && ResourceRuleRepo::isSafeIdent(entity->primaryKey)) {
        const SqlRows rows = store.executor().rawQuery(QStringLiteral("SELECT * FROM ") +
                                                           quoteIdentifier(entity->tableName) +
                                                           QStringLiteral(" WHERE ") +
                                                           quoteIdentifier(entity->primaryKey) +
                                                           QStringLiteral(" = ? LIMIT 1"),
                                                       {*recordId});
        if (!rows.empty()) before = rows.front();
    }
    // Passing the address even of an empty row matters: a null pointer would switch off the
    // comparison and turn this into the full check.
    return check(store, entityKey, values, recordId, registry, &before);
}

QList<ResourceUsageRef> ResourceBookingValidationService::findResourceDeleteBlockers(const MetaRegistry& registry,
                                                                                     const QString& entityKey,
                                                                                     const SqlValue& recordId) {
    return m_repo->findResourceUsage(registry, entityKey, recordId);
}

QList<ResourceUsageRef> ResourceBookingValidationService::findResourceDeleteBlockers(EntityRepo& repo,
                                                                                     const MetaRegistry& registry,
                                                                                     const QString& entityKey,
                                                                                     const SqlValue& recordId) {
    return ResourceRuleRepo(repo.executor()).findResourceUsage(registry, entityKey, recordId);
}

ResourceBookingDiagnosticsResult ResourceBookingValidationService::diagnoseActiveRules(
    const ResourceBookingDiagnosticsPeriod& period, const MetaRegistry& registry) {
    return ResourceBookingDiagnostics(*m_repo).run(period, registry);
}

ResourceBookingViolation ResourceBookingValidationService::violationOf(const ResourceRuleMeta& rule,
                                                                       const ResourceRuleItemMeta& item,
                                                                       const SqlValue& recordId) {
    ResourceBookingViolation violation;
    violation.blocking = rule.conflictPolicy == ResourceConflictPolicy::Blocking;
    violation.ruleId = rule.id;
    violation.ruleName = rule.name;
    violation.entityKey = rule.entityKey;
    violation.recordId = recordId;
    violation.resourceField = item.resourceField;
    return violation;
}

// A booking never counts as nothing: without a quantity field it holds 1 unit, and with one an
// empty, unreadable or non-positive quantity also gives 1. A fraction is rounded up, so 2.5 holds
// 3.
qint64 ResourceBookingValidationService::ownQuantity(const ResourceRuleItemMeta& item, const SqlRow& values) {
    return item.usageQuantityField ? ResourceBookingValues::unitsOf(values.value(*item.usageQuantityField)) : 1;
}

namespace {

// Equal to SQL's "=": numbers by value across integer and real.
bool sameStoredValue(const SqlValue& a, const SqlValue& b) {
    // Two nulls count as the same here, although SQL's "=" would not match them. sameFootprint
    // sorts out missing values before it asks.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    const bool aNumber = a.isInteger() || a.isReal();
    const bool bNumber = b.isInteger() || b.isReal();
    if (aNumber && bNumber) {
        // Integers are compared as integers because a double cannot tell large neighbours apart:
        // 9007199254740993 and 9007199254740992 would come out equal.
        if (a.isInteger() && b.isInteger()) return *a.asInteger() == *b.asInteger();
        return a.toReal().value_or(0) == b.toReal().value_or(0);
    }
    return a == b;
}

}  // namespace

bool ResourceBookingValidationService::sameFootprint(const ResourceBookingTable& table, const ResourceRuleMeta& rule,
                                                     const SqlRow& a, const SqlRow& b) {
    const std::optional<ResourceBookingValues::Interval> x = table.intervalForRule(rule, a);
    const std::optional<ResourceBookingValues::Interval> y = table.intervalForRule(rule, b);
    // Two rows that both lack an interval count as alike. Where both have one, the moments are
    // compared and not the stored texts, so rewriting a start in another notation for the same
    // moment is no change.
    if (x.has_value() != y.has_value()) return false;
    if (x && (x->startAt != y->startAt || x->endAt != y->endAt)) return false;
    for (const ResourceRuleItemMeta& item : rule.items) {
        // Unsafe items are passed over as in checkRules; a difference in a field the check ignores
        // must not bring the rule into play.
        if (!ResourceRuleRepo::isSafeIdent(item.resourceField)) continue;
        const SqlValue& p = a.value(item.resourceField);
        const SqlValue& q = b.value(item.resourceField);
        const bool pMissing = ResourceBookingValues::isMissing(p);
        // Null and blank text are both missing, so going from one to the other is no change.
        if (pMissing != ResourceBookingValues::isMissing(q)) return false;
        if (!pMissing && !sameStoredValue(p, q)) return false;
        // The units compared are those that count against the capacity, so changing an empty
        // quantity to 1 leaves the footprint alone while 1 to 2 does not.
        if (ownQuantity(item, a) != ownQuantity(item, b)) return false;
    }
    return true;
}

ResourceBookingValidationResult ResourceBookingValidationService::check(ResourceRuleRepo& repo,
                                                                        const QString& entityKey, const SqlRow& values,
                                                                        const std::optional<SqlValue>& recordId,
                                                                        const MetaRegistry& registry,
                                                                        const SqlRow* before) {
    if (!repo.hasSchema()) return {};
    const QList<ResourceRuleMeta> rules = repo.listRulesForEntity(entityKey);
    if (rules.isEmpty()) return {};
    const auto entity = registry.constFind(entityKey);
    if (entity == registry.constEnd()) return {};
    // The table refers to the registry's entity and remembers column names and parsed moments, so
    // one instance serves all the rules of this call and must not outlive the registry.
    ResourceBookingTable table(repo.executor(), *entity);
    return checkRules(table, rules, values, recordId, registry, before);
}

ResourceBookingValidationResult ResourceBookingValidationService::checkRules(ResourceBookingTable& table,
                                                                             const QList<ResourceRuleMeta>& rules,
                                                                             const SqlRow& values,
                                                                             const std::optional<SqlValue>& recordId,
                                                                             const MetaRegistry& registry,
                                                                             const SqlRow* before) {
    const SqlValue ownId = recordId ? *recordId : SqlValue();
    ResourceBookingValidationResult result;
    for (const ResourceRuleMeta& rule : rules) {
        // A rule whose resources are all optional and left empty has nothing to check. Leaving
        // here also spares such a record a complaint about a missing or unreadable interval.
        bool concerned = false;
        for (const ResourceRuleItemMeta& item : rule.items) {
            if (!ResourceRuleRepo::isSafeIdent(item.resourceField)) continue;
            const bool missing = ResourceBookingValues::isMissing(values.value(item.resourceField));
            if (!missing || item.required) concerned = true;
        }
        if (!concerned) continue;
        // A change that leaves the record's resources, interval and units
        // under the rule as they were creates no conflict of this rule.
        if (before && sameFootprint(table, rule, values, *before)) continue;
        const std::optional<ResourceBookingValues::Interval> interval = table.intervalForRule(rule, values);
        for (const ResourceRuleItemMeta& item : rule.items) {
            if (!ResourceRuleRepo::isSafeIdent(item.resourceField)) continue;
            const SqlValue& value = values.value(item.resourceField);
            // The violation is filled in as far as the check gets: without a resource value a
            // required resource is missing, with a value but no start the interval could not be
            // read, and with both the capacity is exceeded.
            ResourceBookingViolation violation = violationOf(rule, item, ownId);
            if (ResourceBookingValues::isMissing(value)) {
                if (item.required) result.violations.append(violation);
                continue;
            }
            violation.resourceValue = value;
            if (!interval) {
                result.violations.append(violation);
                continue;
            }
            const OverlapUsage usage = findOverlapUsage(table, rule, item, ownId, value, *interval);
            const qint64 capacity = resourceCapacity(table.executor(), item, registry, value);
            // An exact fit is allowed: with capacity 5 and 2 own units, a peak of 3 passes and a
            // peak of 4 is a violation.
            if (ownQuantity(item, values) + usage.peakUnits <= capacity) continue;
            violation.start = ResourceBookingValues::momentText(interval->start);
            violation.end = ResourceBookingValues::momentText(interval->end);
            // The ids name all the bookings that overlap the interval, not just those present at
            // the peak.
            violation.conflictingRecordIds = usage.ids;
            result.violations.append(violation);
        }
    }
    return result;
}

ResourceBookingValidationService::OverlapUsage ResourceBookingValidationService::findOverlapUsage(
    ResourceBookingTable& table, const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item,
    const SqlValue& recordId, const SqlValue& resourceValue, const ResourceBookingValues::Interval& interval) {
    // An empty usage means a peak of 0, so the caller still compares the record's own units with
    // the capacity.
    if (!table.canFindOverlaps(rule, item)) return {};
    const EntityMeta& entity = table.entity();
    DbExecutor& db = table.executor();
    // Whole rows are read because intervalForRule may evaluate a formula over other columns of the
    // row.
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity.tableName) + QStringLiteral(" WHERE ");
    SqlArgs args;
    if (std::optional<ResourceBookingTable::Window> window = table.overlapWindow(rule, item)) {
        // Only the bookings of the resource that can overlap are read; the
        // reading below decides.
        TemporalOverlapWindow::Columns columns = window->window.columns();
        std::optional<double> largest;
        if (!window->boundsReach) {
            // With a formula end or duration the stored end column does not tell how far a booking
            // reaches. Bounding by it could drop a booking that does overlap, so it is taken out
            // before the window is built.
            columns.end.reset();
        } else if (columns.duration) {
            // The longest duration tells how far before the interval a start may lie and still
            // matter: at 90 minutes, a booking has to start after 08:30 to run past 10:00.
            largest = table.largestDuration(*columns.duration, item.resourceField, resourceValue);
        }
        // The resource's largest span from start to end bounds the starts of
        // the bookings their end keeps.
        const TemporalOverlapWindow bounded(columns);
        // Unset means there is no end column to bound by; 0 means the query ran and found no span.
        std::optional<double> span;
        if (columns.end) {
            const TemporalOverlapWindow::Where spanQuery = bounded.largestEndSpanQuery(resourceValue);
            const SqlRows rows = db.rawQuery(spanQuery.sql, spanQuery.args);
            span = rows.empty() ? 0.0 : rows.front().at(0).toReal().value_or(0.0);
        }
        const TemporalOverlapWindow::Where where =
            bounded.where(interval.start, interval.end, resourceValue, largest, span);
        sql += where.sql;
        // Arguments must stay in the order of the ? marks, so this assignment comes before the
        // key's argument is appended below.
        args = where.args;
    } else {
        sql += quoteIdentifier(item.resourceField) + QStringLiteral(" = ?");
        args.push_back(resourceValue);
    }
    sql += QStringLiteral(" AND ") + quoteIdentifier(rule.startField) + QStringLiteral(" IS NOT NULL");
    // A new record has no row of its own to leave out. Binding null here would make "<>" yield
    // null for all rows, and no booking would be found.
    if (!recordId.isNull()) {
        sql += QStringLiteral(" AND ") + quoteIdentifier(entity.primaryKey) + QStringLiteral(" <> ?");
        args.push_back(recordId);
    }

    std::vector<Overlapping> overlapping;
    for (const SqlRow& row : db.rawQuery(sql, args)) {
        const std::optional<ResourceBookingValues::Interval> other = table.intervalForRule(rule, row);
        // Rows without a readable interval hold nothing, and rows the SQL let through without a
        // real overlap are dropped here, as peakUnits requires.
        if (!other || !other->meets(interval)) continue;
        overlapping.push_back(
            {other->startAt, other->endAt,
             item.usageQuantityField ? ResourceBookingValues::unitsOf(row.value(*item.usageQuantityField)) : 1,
             row.value(entity.primaryKey)});
    }
    // Ordering by start and then by key makes the reported ids independent of the order in which
    // the database returns the rows.
    std::stable_sort(overlapping.begin(), overlapping.end(), [](const Overlapping& a, const Overlapping& b) {
        return a.startAt != b.startAt ? a.startAt < b.startAt : ResourceBookingValues::valueLess(a.id, b.id);
    });
    OverlapUsage usage;
    for (const Overlapping& b : overlapping) {
        // A booking with a null key cannot be named, but its units still count in the peak.
        if (!b.id.isNull()) usage.ids.append(b.id);
    }
    usage.peakUnits = peakUnits(overlapping, interval.startAt, interval.endAt);
    return usage;
}

qint64 ResourceBookingValidationService::resourceCapacity(DbExecutor& db, const ResourceRuleItemMeta& item,
                                                          const MetaRegistry& registry, const SqlValue& resourceValue) {
    const auto resource = registry.constFind(item.resourceEntityKey);
    // Without a table there is no record to read a capacity from, so the item's fixed capacity
    // applies.
    if (resource == registry.constEnd()) return resourceCapacity(nullptr, item, resourceValue);
    ResourceBookingTable table(db, *resource);
    return resourceCapacity(&table, item, resourceValue);
}

qint64 ResourceBookingValidationService::resourceCapacity(ResourceBookingTable* resourceTable,
                                                          const ResourceRuleItemMeta& item,
                                                          const SqlValue& resourceValue) {
    // Unset, zero and negative capacities become 1, so the fallback always admits a single unit.
    const qint64 fixed = item.capacity && *item.capacity >= 1 ? *item.capacity : 1;
    if (!item.capacityField || !ResourceRuleRepo::isSafeIdent(*item.capacityField)) return fixed;
    if (!resourceTable || !resourceTable->hasKeyAnd(*item.capacityField)) return fixed;
    const EntityMeta& resource = resourceTable->entity();
    // The alias lets the value be read under one fixed name whatever the capacity column is
    // called.
    const SqlRows rows = resourceTable->executor().rawQuery(
        QStringLiteral("SELECT ") + quoteIdentifier(*item.capacityField) + QStringLiteral(" AS capacity FROM ") +
            quoteIdentifier(resource.tableName) + QStringLiteral(" WHERE ") + quoteIdentifier(resource.primaryKey) +
            QStringLiteral(" = ? LIMIT 1"),
        {resourceValue});
    if (rows.empty()) return fixed;
    // Rounded up like the quantities, so 2.5 gives 3. A field that is empty, unreadable, zero or
    // negative gives the fixed capacity instead; a 0 there does not close the resource.
    const std::optional<qint64> capacity =
        ResourceBookingValues::positiveInt(rows.front().value(QStringLiteral("capacity")));
    return capacity && *capacity > 0 ? *capacity : fixed;
}
