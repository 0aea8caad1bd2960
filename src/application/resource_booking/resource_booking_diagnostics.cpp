#include "application/resource_booking/resource_booking_diagnostics.h"

#include "application/resource_booking/resource_booking_table.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/db/record_reader.h"
#include "data/sqlite/sql_quote.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <bit>
#include <cmath>
#include <set>
#include <unordered_map>

namespace {

using Interval = ResourceBookingValues::Interval;

// The identity under which SQL's "=" (without a collation) finds two
// stored values equal: numbers by value across integer and real, texts and
// blobs by content, never across kinds. Numbers and texts take no
// allocation (a text shares the value's string).
struct DiagnosticsValueKey {
    enum class Kind : quint8 { null, number, real, text, blob };
    Kind kind = Kind::null;
    qint64 number = 0;
    double real = 0;
    QString text;
    QByteArray blob;

    static DiagnosticsValueKey of(const SqlValue& value) {
        DiagnosticsValueKey key;
        switch (value.type()) {
        case SqlValue::Type::Null: break;
        case SqlValue::Type::Integer:
            key.kind = Kind::number;
            key.number = *value.asInteger();
            break;
        case SqlValue::Type::Real: {
            const double real = *value.asReal();
            if (std::trunc(real) == real && std::abs(real) < 9.2e18) {
                key.kind = Kind::number;
                key.number = static_cast<qint64>(real);
            } else {
                key.kind = Kind::real;
                key.real = real;
            }
            break;
        }
        case SqlValue::Type::Text:
            key.kind = Kind::text;
            key.text = *value.textIf();
            break;
        case SqlValue::Type::Blob:
            key.kind = Kind::blob;
            key.blob = *value.asBlob();
            break;
        }
        return key;
    }

    bool operator==(const DiagnosticsValueKey& other) const {
        if (kind != other.kind) return false;
        switch (kind) {
        case Kind::null: return true;
        case Kind::number: return number == other.number;
        // Reals that are not whole numbers: equal when the same double.
        case Kind::real: return real == other.real;
        case Kind::text: return text == other.text;
        case Kind::blob: return blob == other.blob;
        }
        return false;
    }
};

size_t qHash(const DiagnosticsValueKey& key, size_t seed = 0) {
    switch (key.kind) {
    case DiagnosticsValueKey::Kind::null: return seed;
    case DiagnosticsValueKey::Kind::number: return ::qHash(key.number, seed);
    case DiagnosticsValueKey::Kind::real: return ::qHash(key.real, seed ^ 1);
    case DiagnosticsValueKey::Kind::text: return ::qHash(key.text, seed ^ 2);
    case DiagnosticsValueKey::Kind::blob: return ::qHash(key.blob, seed ^ 3);
    }
    return seed;
}

// The value of a column of a row read by the one query of a run, by its
// position in the query's shared header; -1 (no such column) reads as null,
// as SqlRow::value does for an unknown name.
const SqlValue& diagnosticsCell(const SqlRow& row, int column) {
    static const SqlValue none;
    return column < 0 ? none : row.at(column);
}

// One booking of a group (one resource of one rule item).
struct Member {
    int row = 0;
    qint64 startAt = 0;
    qint64 endAt = 0;
    qint64 units = 1;
    SqlValue id;
    DiagnosticsValueKey idKey;
    // Read by the save check's query as another booking: its stored start
    // is not NULL.
    bool other = true;
};

// The units in use over time as a step function with range maxima: a
// sparse table over the stretches between consecutive start and end
// moments.
class UnitsInUse {
public:
    explicit UnitsInUse(const std::vector<const Member*>& bookings) {
        for (const Member* b : bookings) {
            m_times.push_back(b->startAt);
            m_times.push_back(b->endAt);
        }
        std::sort(m_times.begin(), m_times.end());
        m_times.erase(std::unique(m_times.begin(), m_times.end()), m_times.end());
        if (m_times.size() < 2) return;
        std::vector<qint64> delta(m_times.size(), 0);
        for (const Member* b : bookings) {
            delta[index(b->startAt)] += b->units;
            delta[index(b->endAt)] -= b->units;
        }
        const size_t stretches = m_times.size() - 1;
        m_levels.emplace_back(stretches);
        qint64 inUse = 0;
        for (size_t k = 0; k < stretches; ++k) m_levels[0][k] = inUse += delta[k];
        for (size_t width = 1; width * 2 <= stretches; width *= 2) {
            const std::vector<qint64>& below = m_levels.back();
            std::vector<qint64> level(stretches - width * 2 + 1);
            for (size_t k = 0; k < level.size(); ++k) level[k] = std::max(below[k], below[k + width]);
            m_levels.push_back(std::move(level));
        }
    }

    // The most units in use at any moment of [from, to).
    qint64 peak(qint64 from, qint64 to) const {
        if (m_levels.empty() || from >= to) return 0;
        const qint64 last = static_cast<qint64>(m_levels[0].size()) - 1;
        qint64 first =
            static_cast<qint64>(std::upper_bound(m_times.begin(), m_times.end(), from) - m_times.begin()) - 1;
        qint64 end = static_cast<qint64>(std::lower_bound(m_times.begin(), m_times.end(), to) - m_times.begin()) - 1;
        first = std::max<qint64>(first, 0);
        end = std::min(end, last);
        if (first > end) return 0;
        const size_t span = static_cast<size_t>(end - first + 1);
        const size_t level = static_cast<size_t>(std::bit_width(span) - 1);
        const size_t width = size_t{1} << level;
        return std::max<qint64>(0, std::max(m_levels[level][static_cast<size_t>(first)],
                                            m_levels[level][static_cast<size_t>(end) + 1 - width]));
    }

private:
    size_t index(qint64 time) const {
        return static_cast<size_t>(std::lower_bound(m_times.begin(), m_times.end(), time) - m_times.begin());
    }

    std::vector<qint64> m_times;
    std::vector<std::vector<qint64>> m_levels;
};

// Everything a run needs of one booking entity, worked out once.
struct EntityRun {
    std::unique_ptr<ResourceBookingTable> table;
    QList<ResourceRuleMeta> rules;
    SqlRows rows;
    // Per rule of the entity, per row.
    std::vector<std::vector<std::optional<Interval>>> intervals;
    // Per row: what the save check gives for it.
    std::vector<QList<ResourceBookingViolation>> violations;

    // The position of a column in the rows (shared by all of them); -1 when
    // the query has no such column.
    int columnOf(const QString& name) const {
        return rows.empty() ? -1 : rows.front().columns()->indexOf(name);
    }
};

class EntitySweep {
public:
    EntitySweep(EntityRun& run, const MetaRegistry& registry) : m_run(run), m_registry(registry) {}

    void checkAll() {
        const size_t n = m_run.rows.size();
        const EntityMeta& entity = m_run.table->entity();
        const int keyColumn = m_run.columnOf(entity.primaryKey);
        m_run.intervals.assign(static_cast<size_t>(m_run.rules.size()), {});
        m_run.violations.assign(n, {});
        // Per rule and item: the column of its resource field; none when the
        // field's name is unsafe, which passes the item over. Worked out
        // once instead of for every row.
        std::vector<std::vector<std::optional<int>>> resourceColumns(static_cast<size_t>(m_run.rules.size()));
        // (rule, item) -> row -> its capacity violation.
        std::vector<std::vector<QHash<int, ResourceBookingViolation>>> capacity(
            static_cast<size_t>(m_run.rules.size()));
        for (qsizetype r = 0; r < m_run.rules.size(); ++r) {
            const ResourceRuleMeta& rule = m_run.rules.at(r);
            std::vector<std::optional<Interval>>& intervals = m_run.intervals[static_cast<size_t>(r)];
            intervals.reserve(n);
            for (const SqlRow& row : m_run.rows) intervals.push_back(m_run.table->intervalForRule(rule, row));
            std::vector<std::optional<int>>& columns = resourceColumns[static_cast<size_t>(r)];
            capacity[static_cast<size_t>(r)].resize(static_cast<size_t>(rule.items.size()));
            for (qsizetype i = 0; i < rule.items.size(); ++i) {
                const ResourceRuleItemMeta& item = rule.items.at(i);
                if (!ResourceRuleRepo::isSafeIdent(item.resourceField)) {
                    columns.emplace_back();
                    continue;
                }
                columns.emplace_back(m_run.columnOf(item.resourceField));
                sweepItem(rule, item, *columns.back(), intervals,
                          capacity[static_cast<size_t>(r)][static_cast<size_t>(i)]);
            }
        }
        // The violations of each row in rule and item order, as one save
        // check of the row lists them.
        for (size_t row = 0; row < n; ++row) {
            const SqlRow& values = m_run.rows[row];
            const SqlValue& id = diagnosticsCell(values, keyColumn);
            for (qsizetype r = 0; r < m_run.rules.size(); ++r) {
                const ResourceRuleMeta& rule = m_run.rules.at(r);
                const std::vector<std::optional<int>>& columns = resourceColumns[static_cast<size_t>(r)];
                bool concerned = false;
                for (qsizetype i = 0; i < rule.items.size() && !concerned; ++i) {
                    const std::optional<int>& column = columns[static_cast<size_t>(i)];
                    if (!column) continue;
                    if (!ResourceBookingValues::isMissing(diagnosticsCell(values, *column)) || rule.items.at(i).required)
                        concerned = true;
                }
                if (!concerned) continue;
                const bool hasInterval = m_run.intervals[static_cast<size_t>(r)][row].has_value();
                for (qsizetype i = 0; i < rule.items.size(); ++i) {
                    const ResourceRuleItemMeta& item = rule.items.at(i);
                    const std::optional<int>& column = columns[static_cast<size_t>(i)];
                    if (!column) continue;
                    const SqlValue& value = diagnosticsCell(values, *column);
                    const bool missing = ResourceBookingValues::isMissing(value);
                    if (missing && !item.required) continue;
                    if (missing || !hasInterval) {
                        ResourceBookingViolation violation =
                            ResourceBookingValidationService::violationOf(rule, item, id);
                        if (!missing) violation.resourceValue = value;
                        m_run.violations[row].append(violation);
                        continue;
                    }
                    const auto& found = capacity[static_cast<size_t>(r)][static_cast<size_t>(i)];
                    const auto hit = found.constFind(static_cast<int>(row));
                    if (hit != found.constEnd()) m_run.violations[row].append(*hit);
                }
            }
        }
    }

private:
    // Every booking with a resource and an interval, against the others of
    // its resource.
    void sweepItem(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item, int resourceColumn,
                   const std::vector<std::optional<Interval>>& intervals, QHash<int, ResourceBookingViolation>& out) {
        const EntityMeta& entity = m_run.table->entity();
        const bool findsOthers = m_run.table->canFindOverlaps(rule, item);
        const int keyColumn = m_run.columnOf(entity.primaryKey);
        const int startColumn = m_run.columnOf(rule.startField);
        // Each group writes only its own rows' violations: the groups may be
        // swept in any order.
        QHash<DiagnosticsValueKey, std::vector<Member>> groups;
        for (size_t row = 0; row < m_run.rows.size(); ++row) {
            const SqlRow& values = m_run.rows[row];
            const SqlValue& value = diagnosticsCell(values, resourceColumn);
            if (ResourceBookingValues::isMissing(value) || !intervals[row]) continue;
            Member member;
            member.row = static_cast<int>(row);
            member.startAt = intervals[row]->startAt;
            member.endAt = intervals[row]->endAt;
            member.units = ResourceBookingValidationService::ownQuantity(item, values);
            member.id = diagnosticsCell(values, keyColumn);
            member.idKey = DiagnosticsValueKey::of(member.id);
            member.other = findsOthers && !diagnosticsCell(values, startColumn).isNull();
            groups[DiagnosticsValueKey::of(value)].push_back(std::move(member));
        }
        for (auto group = groups.begin(); group != groups.end(); ++group)
            sweepGroup(rule, item, resourceColumn, group.value(), out);
    }

    void sweepGroup(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item, int resourceColumn,
                    std::vector<Member>& members, QHash<int, ResourceBookingViolation>& out) {
        // Values in one group are equal to SQL, so the first one's capacity
        // row is every member's.
        const SqlValue resourceValue =
            diagnosticsCell(m_run.rows[static_cast<size_t>(members.front().row)], resourceColumn);
        const qint64 capacity =
            ResourceBookingValidationService::resourceCapacity(resourceTable(item), item, resourceValue);

        const auto byStart = [](const Member* a, const Member* b) {
            return a->startAt != b->startAt ? a->startAt < b->startAt : ResourceBookingValues::valueLess(a->id, b->id);
        };
        std::vector<const Member*> others;
        std::vector<const Member*> keyed;  // others with a key value
        QHash<DiagnosticsValueKey, int> keyCount;
        for (const Member& m : members) {
            if (!m.other) continue;
            others.push_back(&m);
            if (m.id.isNull()) continue;
            keyed.push_back(&m);
            ++keyCount[m.idKey];
        }
        std::stable_sort(others.begin(), others.end(), byStart);
        const UnitsInUse inUse(keyed);

        std::vector<const Member*> leaders;
        leaders.reserve(members.size());
        for (const Member& m : members) leaders.push_back(&m);
        std::stable_sort(leaders.begin(), leaders.end(), byStart);

        // Others that started before the current leader and still run.
        std::set<std::pair<qint64, size_t>> running;
        size_t next = 0;
        for (const Member* b : leaders) {
            while (next < others.size() && others[next]->startAt < b->startAt) {
                running.emplace(others[next]->endAt, next);
                ++next;
            }
            while (!running.empty() && running.begin()->first <= b->startAt) running.erase(running.begin());

            const DiagnosticsValueKey& ownKey = b->idKey;
            // The save check leaves out rows whose key equals the record's
            // (and, having a key, rows without one); a row without a key
            // meets every row, itself included.
            const bool plain = !b->id.isNull() && keyCount.value(ownKey) == (b->other ? 1 : 0);
            const qint64 own = b->units;
            qint64 peak = 0;
            if (plain) {
                peak = inUse.peak(b->startAt, b->endAt) - (b->other ? b->units : 0);
                if (own + peak <= capacity) continue;
            }
            // The overlapping others: those still running, then those that
            // start within the leader's interval.
            std::vector<const Member*> meeting;
            for (const auto& entry : running) meeting.push_back(others[entry.second]);
            for (size_t k = next; k < others.size() && others[k]->startAt < b->endAt; ++k) meeting.push_back(others[k]);
            std::vector<const Member*> counted;
            for (const Member* o : meeting) {
                if (!b->id.isNull() && (o->id.isNull() || o->idKey == ownKey)) continue;
                counted.push_back(o);
            }
            if (!plain) {
                std::vector<const Member*> units = counted;
                peak = peakOf(units, b->startAt, b->endAt);
                if (own + peak <= capacity) continue;
            }
            std::stable_sort(counted.begin(), counted.end(), byStart);
            ResourceBookingViolation violation = ResourceBookingValidationService::violationOf(rule, item, b->id);
            violation.resourceValue = diagnosticsCell(m_run.rows[static_cast<size_t>(b->row)], resourceColumn);
            const Interval& interval = *m_run.intervals[ruleIndex(rule)][static_cast<size_t>(b->row)];
            violation.start = ResourceBookingValues::momentText(interval.start);
            violation.end = ResourceBookingValues::momentText(interval.end);
            for (const Member* o : counted) {
                if (!o->id.isNull()) violation.conflictingRecordIds.append(o->id);
            }
            out.insert(b->row, violation);
        }
    }

    static qint64 peakOf(const std::vector<const Member*>& bookings, qint64 from, qint64 to) {
        std::vector<std::pair<qint64, qint64>> steps;
        for (const Member* b : bookings) {
            steps.emplace_back(std::max(b->startAt, from), b->units);
            steps.emplace_back(std::min(b->endAt, to), -b->units);
        }
        std::sort(steps.begin(), steps.end());
        qint64 inUse = 0;
        qint64 peak = 0;
        for (const auto& step : steps) peak = std::max(peak, inUse += step.second);
        return peak;
    }

    // The table of the item's resource entity, its columns read once for
    // all the groups; null when the registry lacks the entity.
    ResourceBookingTable* resourceTable(const ResourceRuleItemMeta& item) {
        std::unique_ptr<ResourceBookingTable>& table = m_resourceTables[item.resourceEntityKey];
        if (!table) {
            const auto resource = m_registry.constFind(item.resourceEntityKey);
            if (resource == m_registry.constEnd()) return nullptr;
            table = std::make_unique<ResourceBookingTable>(m_run.table->executor(), *resource);
        }
        return table.get();
    }

    size_t ruleIndex(const ResourceRuleMeta& rule) const {
        for (qsizetype r = 0; r < m_run.rules.size(); ++r)
            if (&m_run.rules.at(r) == &rule) return static_cast<size_t>(r);
        return 0;
    }

    EntityRun& m_run;
    const MetaRegistry& m_registry;
    std::unordered_map<QString, std::unique_ptr<ResourceBookingTable>> m_resourceTables;
};

}  // namespace

QString ResourceBookingDiagnostics::diagnosticViolationKey(const ResourceBookingViolation& violation) {
    const auto text = [](const SqlValue& value) { return value.isNull() ? QStringLiteral("null") : value.toText(); };
    QStringList ids;
    for (const SqlValue& id : violation.conflictingRecordIds) ids.append(id.toText());
    ids.sort();
    return QStringList{
        QString::number(violation.ruleId), violation.entityKey,   text(violation.recordId), violation.resourceField,
        text(violation.resourceValue),     text(violation.start), text(violation.end),      ids.join(QLatin1Char(','))}
        .join(QLatin1Char('|'));
}

ResourceBookingDiagnosticsResult ResourceBookingDiagnostics::run(const ResourceBookingDiagnosticsPeriod& period,
                                                                 const MetaRegistry& registry) {
    if (!m_repo.hasSchema()) return {};
    const QList<ResourceRuleMeta> rules = m_repo.listRules(true);
    ResourceBookingDiagnosticsResult result;
    QSet<QString> seen;
    QHash<QString, std::shared_ptr<EntityRun>> runs;
    // An open end of the period as the farthest moment on that side (no
    // stored date reaches either).
    const qint64 from = period.from ? period.from->microsecondsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 to = period.to ? period.to->microsecondsSinceEpoch() : std::numeric_limits<qint64>::max();

    for (const ResourceRuleMeta& rule : rules) {
        const auto entity = registry.constFind(rule.entityKey);
        if (entity == registry.constEnd()) continue;
        std::shared_ptr<EntityRun>& entityRun = runs[rule.entityKey];
        if (!entityRun) {
            entityRun = std::make_shared<EntityRun>();
            entityRun->table = std::make_unique<ResourceBookingTable>(m_repo.executor(), *entity);
        }
        EntityRun* run = entityRun.get();
        if (!run->table->hasKeyAnd(rule.startField)) continue;
        if (run->intervals.empty()) {
            run->rows =
                m_repo.executor().rawQuery(QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity->tableName));
            for (const ResourceRuleMeta& other : rules)
                if (other.entityKey == rule.entityKey) run->rules.append(other);
            EntitySweep(*run, registry).checkAll();
        }
        qsizetype ruleIndex = 0;
        while (run->rules.at(ruleIndex).id != rule.id) ++ruleIndex;
        const std::vector<std::optional<Interval>>& intervals = run->intervals[static_cast<size_t>(ruleIndex)];

        // The columns of the items whose resource field has a safe name.
        std::vector<int> safeColumns;
        for (const ResourceRuleItemMeta& item : rule.items)
            if (ResourceRuleRepo::isSafeIdent(item.resourceField)) safeColumns.push_back(run->columnOf(item.resourceField));
        const bool hasSafeItem = !safeColumns.empty();
        const int startColumn = run->columnOf(rule.startField);
        for (size_t row = 0; row < run->rows.size(); ++row) {
            const SqlRow& values = run->rows[row];
            if (period.isBounded()) {
                const std::optional<DateTimeValue> start =
                    ResourceBookingValues::dateFromValue(diagnosticsCell(values, startColumn));
                if (!start) continue;
                const qint64 at = start->microsecondsSinceEpoch();
                if (at < from || at >= to) continue;
            }
            const bool hasResource = std::any_of(safeColumns.cbegin(), safeColumns.cend(), [&](int column) {
                return !ResourceBookingValues::isMissing(diagnosticsCell(values, column));
            });
            if (!hasResource && hasSafeItem) ++result.skippedWithoutResource;
            if (hasResource && !intervals[row]) ++result.skippedWithoutInterval;
            for (const ResourceBookingViolation& violation : run->violations[row]) {
                const QString key = diagnosticViolationKey(violation);
                if (seen.contains(key)) continue;
                seen.insert(key);
                result.violations.append(violation);
            }
            ++result.checkedRecords;
        }
        ++result.checkedRules;
    }
    return result;
}

QCoro::Task<ResourceBookingDiagnosticsResult> ResourceBookingDiagnostics::runOnReader(
    RecordReader& reader, DbExecutor& main, ResourceBookingDiagnosticsPeriod period,
    std::shared_ptr<const MetaRegistry> registry) {
    // Not a coroutine itself: the main connection's part runs now, the
    // rest is the reader's task.
    const bool hasSchema = ResourceRuleRepo(main).hasSchema();
    if (hasSchema) ResourceRuleRepo(main).ensureSchema();
    return reader.readExecutor<ResourceBookingDiagnosticsResult>(
        [period = std::move(period), registry = std::move(registry), hasSchema](DbExecutor& db) {
            if (!hasSchema) return ResourceBookingDiagnosticsResult{};
            ResourceRuleRepo store(db);
            store.assumeSchemaEnsured();
            return ResourceBookingDiagnostics(store).run(period, *registry);
        });
}
