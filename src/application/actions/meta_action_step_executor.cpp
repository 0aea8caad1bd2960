/*
 * Carries out one stored action step through the repository. A step is either an insert built
 * field by field, an insert run as written, or an update or delete whose records are selected
 * first and to which the statement is then narrowed. Inserts return the ids they wrote; updates
 * and deletes return none, but each removed record is handed with its former row to the delete
 * callback. Insert values, repeat counts and default expressions are all computed by SQLite
 * through evalInsertExpr. A record built field by field takes the step's values first, then
 * defaults and timestamps, then auto-fills, each stage seeing the results of the one before.
 */
#include "application/actions/meta_action_step_executor.h"

#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/stored_write_confinement.h"
#include "data/repositories/user_sql_forms.h"
#include "domain/meta/entity_meta.h"

#include <QDate>
#include <QSet>

#include <cmath>

namespace {

// Reported as the changed field when an update target names no field.
const QString kSystemField = QStringLiteral("__system__");

QString lastSegment(const QString& name) {
    // "orders.status" gives "status"; a name without a dot is returned whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

// A value that cannot be read as a date-time becomes null, never raw text
// in a date-time field.
SqlValue normalizedTz(const SqlValue& value) {
    const auto normalized = normalizeDateTimeTzStorage(value.toVariant());
    return normalized ? SqlValue(*normalized) : SqlValue();
}

}  // namespace

bool isEmptyActionValue(const SqlValue& value) {
    // Text of blanks alone counts as empty, so a default may replace it. Zero and false are values
    // and stay.
    return value.isNull() || (value.isText() && value.asText()->trimmed().isEmpty());
}

MetaActionStepExecutor::MetaActionStepExecutor(EntityRepo& repo, DeleteCascade onDeleted)
    : m_repo(repo), m_onDeleted(std::move(onDeleted)) {}

const EntityMeta* MetaActionStepExecutor::_entity(const std::optional<QString>& key) const {
    // An absent key and an unknown one both give null, so the optional keys of a step can be
    // passed in directly. The result points into the repository's registry and is not a copy.
    if (!key) return nullptr;
    const auto it = m_repo.registry().constFind(*key);
    return it == m_repo.registry().constEnd() ? nullptr : &*it;
}

QList<SqlValue> MetaActionStepExecutor::selectIds(const EntityMeta& entity, const QString& where,
                                                  const ActionContext& context) {
    const PreparedActionSql prepared = MetaActionSql::bindNamed(where, context);
    const SqlRows rows = m_repo.executor().storedQuery(
        UserSqlForms::idsWhere(entity.tableName, entity.primaryKey, prepared.sql), prepared.args);
    QList<SqlValue> ids;
    // A null id cannot address a record, so such rows are dropped.
    for (const SqlRow& row : rows)
        if (const SqlValue& id = row.value(QStringLiteral("id")); !id.isNull()) ids.append(id);
    return ids;
}

QList<SqlValue> MetaActionStepExecutor::execStepSql(const ActionStep& step, const ActionContext& context,
                                                    CascadeGuard& guard) {
    // Action SQL writes past the repository, so the block is checked here.
    m_repo.ensureCloudWritable();
    // A file made elsewhere may hold any text here: a second statement would
    // run past the targets worked out below.
    if (!MetaActionSql::isOneStatement(step.sql))
        throw StateError(QStringLiteral("A stored action step must be one SQL statement; this one holds several"));

    // An entity named by the step takes precedence over what its SQL text says. With insertFields
    // the record is built from the expressions and the statement itself is not run.
    if (step.insertEntity) {
        if (step.insertFields) return execCreateStepViaRepo(step, context);
        return _execRawInsert(_entity(step.insertEntity), MetaActionSql::prepareSql(step.sql, context));
    }

    const MetaRegistry& registry = m_repo.registry();
    // This comes before the target selection below because the rows of an insert do not exist yet
    // and cannot be selected.
    if (const auto insert = MetaActionSql::inferInsertFromSql(step.sql, registry))
        return _execRawInsert(_entity(insert->entityKey), MetaActionSql::prepareSql(step.sql, context));

    // The records a step updates or deletes must be known before it runs:
    // when selecting them fails, so does the step, rather than running
    // over every row past the edit rules and the change log. It runs
    // narrowed to them, and one that changes more rows is undone
    // (EntityRepo::runStoredWrite).
    std::optional<ActionSqlTarget> update;
    StoredWriteRequest request;
    // A target declared by the step counts only when its entity is known and its condition is not
    // blank; otherwise the target is read from the SQL text.
    if (const EntityMeta* e = _entity(step.targetEntity); e && step.where && !step.where->trimmed().isEmpty()) {
        update = ActionSqlTarget{e->entityKey, step.targetField, *step.where};
    } else {
        update = MetaActionSql::inferTargetFromSql(step.sql, registry);
    }
    // The lookup is dereferenced unchecked: the key comes from a registry entry either way, which
    // relies on an entity's entityKey being the key it is registered under.
    if (update)
        request.update =
            StoredWriteTarget{update->entityKey, selectIds(*_entity(update->entityKey), update->where, context)};
    std::optional<ActionSqlDeleteTarget> remove;
    if (update) {
        // One statement updates or deletes, never both.
    } else if (const EntityMeta* e = _entity(step.deleteEntity);
               e && step.deleteWhere && !step.deleteWhere->trimmed().isEmpty()) {
        remove = ActionSqlDeleteTarget{e->entityKey, *step.deleteWhere};
    } else {
        remove = MetaActionSql::inferDeleteFromSql(step.sql, registry);
    }
    if (remove)
        request.remove =
            StoredWriteTarget{remove->entityKey, selectIds(*_entity(remove->entityKey), remove->where, context)};

    QList<std::pair<SqlValue, SqlRow>> snapshots;
    // The rows have to be read before the write, because the delete rules need the columns of
    // records that are gone afterwards.
    if (request.remove)
        for (const SqlValue& id : request.remove->ids)
            if (auto row = m_repo.getById(remove->entityKey, id)) snapshots.append({id, std::move(*row)});

    const PreparedActionSql prepared = MetaActionSql::prepareSql(step.sql, context);
    request.sql = prepared.sql;
    request.args = prepared.args;
    if (update || remove) {
        // The field is reported without its prefix, so "orders.status" is passed on as "status".
        if (update) request.changedFields = {update->fieldName ? lastSegment(*update->fieldName) : kSystemField};
        const QString primaryKey = _entity(update ? update->entityKey : remove->entityKey)->primaryKey;
        // `prepared` is captured by reference, so the callback may only be used while this method
        // runs. It is consumed by runStoredWrite below and must not be kept longer.
        request.narrowTo = [&prepared, primaryKey](const QList<SqlValue>& ids) {
            PreparedActionSql narrowed = MetaActionSql::restrictUpdateToIds(prepared, primaryKey, ids);
            return std::pair{std::move(narrowed.sql), std::move(narrowed.args)};
        };
    }
    const StoredWriteResult written = m_repo.runStoredWrite(request);
    // The lines below dereference `remove`, so they rely on deletedIds being empty whenever no
    // delete target was set.
    if (!written.ran || written.deletedIds.isEmpty()) return {};
    const EntityMeta& entity = *_entity(remove->entityKey);
    QSet<QString> deleted;
    for (const SqlValue& id : written.deletedIds) deleted.insert(id.toText());
    // Only records the write reports as deleted start their delete rules; one that was selected
    // but kept does not. Ids are compared as text, so an integer 5 and the text "5" are the same
    // record.
    for (const auto& [id, row] : snapshots)
        if (deleted.contains(id.toText())) m_onDeleted(entity, id, row, guard);
    return {};
}

QList<SqlValue> MetaActionStepExecutor::_execRawInsert(const EntityMeta* entity, const PreparedActionSql& sql) {
    // The statement runs as it stands, whatever it is: what it changed
    // decides, REPLACE or not. It may insert records of its entity (an
    // unknown entity: none) and replace or update existing ones the edit
    // rules leave open; anything else undoes it (StoredWriteConfinement).
    ConfinedWrite write;
    write.sql = sql.sql;
    write.args = sql.args;
    if (entity) {
        write.entityKey = entity->entityKey;
        write.inserts = true;
    }
    const ConfinedWriteResult written = StoredWriteConfinement(m_repo).run(write);
    // Updated records are returned along with the inserted ones, so the caller cannot tell from
    // this list which of them are new.
    return written.inserted + written.updated;
}

QList<SqlValue> MetaActionStepExecutor::execCreateStepViaRepo(const ActionStep& step, const ActionContext& context) {
    // A blank or unknown entity creates nothing and raises no error. insertFields, in contrast,
    // must be set by the caller, since the loop below dereferences it.
    if (!step.insertEntity || step.insertEntity->trimmed().isEmpty()) return {};
    const EntityMeta* entity = _entity(step.insertEntity);
    if (!entity) return {};
    const qint64 n = resolveRepeatCount(step.repeatN, context);
    QList<SqlValue> ids;
    // Values are computed anew in each round, after the insert of the round before. With a repeat
    // count of 3, i runs 1, 2, 3 while n stays 3.
    for (qint64 i = 1; i <= n; ++i) {
        SqlRow values;
        for (const auto& [column, expr] : *step.insertFields) values.set(column, evalInsertExpr(expr, context, i, n));
        // This must follow the step's own values, because defaults fill only what those left
        // empty.
        applyCreateDefaults(*entity, values);
        // The schema's triggers run with the insert: confined as any stored
        // write, the record itself logged from what was captured.
        ConfinedWrite write;
        write.body = [&] { m_repo.insert(entity->entityKey, values); };
        write.entityKey = entity->entityKey;
        write.inserts = true;
        ids.append(StoredWriteConfinement(m_repo).run(write).inserted);
    }
    return ids;
}

// Gives a count from 1 to kMaxRepeatCount. A real 2.9 gives 2 and the text "3" gives 3; null, 0,
// -4 and the text "abc" all give 1. A count above the limit fails the step instead of being cut
// down.
qint64 MetaActionStepExecutor::resolveRepeatCount(const std::optional<QString>& expr, const ActionContext& context) {
    if (!expr || expr->trimmed().isEmpty()) return 1;
    // The count is not known yet, so its own expression sees 1 for both i and n.
    const SqlValue v = evalInsertExpr(*expr, context, 1, 1);
    qint64 n = 1;
    if (v.isInteger()) {
        n = *v.asInteger();
    } else if (v.isReal()) {
        const double d = std::trunc(*v.asReal());
        // The clamp comes before the cast because converting a double outside the integer's range
        // is undefined. Its bounds lie just outside the accepted range, so 1e30 becomes the limit
        // plus one and still fails below, and a large negative number becomes -1 and then 1.
        // Infinity and NaN count as 1.
        n = std::isfinite(d) ? static_cast<qint64>(std::clamp(d, -1.0, double(kMaxRepeatCount) + 1)) : 1;
    } else if (!v.isNull()) {
        bool ok = false;
        n = v.toText().toLongLong(&ok);
        if (!ok) n = 1;
    }
    if (n < 1) return 1;
    if (n > kMaxRepeatCount)
        throw StateError(QStringLiteral("An action may create at most %1 records in one step; its repeat count gave %2")
                             .arg(kMaxRepeatCount)
                             .arg(v.toText()));
    return n;
}

SqlValue MetaActionStepExecutor::evalInsertExpr(const QString& expr, const ActionContext& context, qint64 i, qint64 n) {
    PreparedActionSql prepared = MetaActionSql::bindNamed(MetaActionSql::normalizeInsertExpr(expr), context);
    // i and n are appended after the named values, so their placeholders have to be the last two
    // in the text that insertValue builds.
    prepared.args.push_back(SqlValue(i));
    // n is bound as a real so that a division keeps its fraction: with i = 1 and n = 4, i / n
    // gives 0.25, where two integers would give 0 in SQLite.
    prepared.args.push_back(SqlValue(static_cast<double>(n)));
    const SqlRows rows = m_repo.executor().storedQuery(UserSqlForms::insertValue(prepared.sql), prepared.args);
    return rows.empty() ? SqlValue() : rows.front().value(QStringLiteral("v"));
}

void MetaActionStepExecutor::applyCreateDefaults(const EntityMeta& entity, SqlRow& values) {
    const SqlRow defaults = applyDefaults(entity, values);
    for (int i = 0; i < defaults.size(); ++i) values.set(defaults.keys().at(i), defaults.at(i));
    // The stamps come after the defaults, so a field that already got a default keeps it.
    for (const QString& name : entity.autoNowOnCreate) {
        if (!isEmptyActionValue(values.value(name))) continue;
        values.set(name, autoNowStamp(entity, name));
    }
    // Auto-fills run last so that a default or a stamp can serve as their trigger or source. Their
    // results are written over what is there; applyAutoFillAll has already left out targets that
    // must not be replaced.
    const SqlRow filled = applyAutoFillAll(entity, values);
    for (int i = 0; i < filled.size(); ++i) values.set(filled.keys().at(i), filled.at(i));
}

SqlValue MetaActionStepExecutor::autoNowStamp(const EntityMeta& entity, const QString& name) {
    // A date-time field with a zone stores the local time together with its offset; other fields
    // get the plain ISO text.
    if (entity.hasField(name) && entity.field(name).type == FieldType::DatetimeTz) {
        const DateTimeValue now = DateTimeValue::nowLocal();
        return SqlValue(formatStorageDateTimeTz(now, now.offsetFromUtc()));
    }
    return SqlValue(nowIso());
}

SqlRow MetaActionStepExecutor::applyDefaults(const EntityMeta& entity, const SqlRow& values) {
    return defaultsWith(entity, values, [this](const QString& expr, const ActionContext& context) {
        // A default belongs to one record, so i and n are both 1.
        return evalInsertExpr(expr, context, 1, 1);
    });
}

// Returns only the values to add, not the merged row. Fields are taken in the entity's order, so a
// default can use one set before it: if price defaults to 10, a later default of :price * 2 gives
// 20, while the reverse order would find no price yet.
SqlRow MetaActionStepExecutor::defaultsWith(const EntityMeta& entity, const SqlRow& values,
                                            const DefaultEvaluator& evaluate) {
    SqlRow defaults;
    for (const FieldMeta& field : entity.fields) {
        if (!isEmptyActionValue(values.value(field.name))) continue;
        const QString expr = field.defaultExpr.value_or(QString()).trimmed();
        if (!expr.isEmpty()) {
            ActionContext context = actionContextOf(values);
            // Inserted after the given values, so a default found earlier replaces the blank it
            // was meant to fill.
            for (int i = 0; i < defaults.size(); ++i) context.insert(defaults.keys().at(i), defaults.at(i));
            SqlValue v;
            try {
                v = evaluate(expr, context);
            } catch (const std::exception&) {
                // A failing expression costs only its own field the default, and the record can
                // still be created. The field does not fall back to defaultValue, and neither does
                // one whose expression gives an empty result.
                continue;
            }
            if (isEmptyActionValue(v)) continue;
            defaults.set(field.name, field.type == FieldType::DatetimeTz ? normalizedTz(v) : v);
            continue;
        }
        const QString text = field.defaultValue.value_or(QString()).trimmed();
        if (text.isEmpty()) continue;
        // Text that does not fit the field's type gives null, and that null is recorded as the
        // field's default.
        SqlValue v = castDefault(field, text);
        if (field.type == FieldType::DatetimeTz && !v.isNull()) v = normalizedTz(v);
        defaults.set(field.name, v);
    }
    return defaults;
}

// The whole text has to fit the type: for an Int field "12" gives 12, while "12.5" gives null.
// Bool words are matched without regard to case and stored as 1 or 0. Types not listed keep the
// text as it is.
SqlValue MetaActionStepExecutor::castDefault(const FieldMeta& field, const QString& text) {
    bool ok = false;
    switch (field.type) {
    case FieldType::Int: {
        const qint64 v = text.toLongLong(&ok);
        return ok ? SqlValue(v) : SqlValue();
    }
    case FieldType::Real: {
        const double v = text.toDouble(&ok);
        return ok ? SqlValue(v) : SqlValue();
    }
    case FieldType::Bool: {
        const QString lower = text.toLower();
        if (lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QStringLiteral("да") ||
            lower == QLatin1String("yes"))
            return SqlValue(1);
        if (lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QStringLiteral("нет") ||
            lower == QLatin1String("no"))
            return SqlValue(0);
        return {};
    }
    default: return SqlValue(text);
    }
}

namespace {

// 2024-03-05, the form nearly every stored date has, read without the
// general parser (which gives the same fields for it).
std::optional<DateTimeValue> plainStorageDate(const SqlValue& source) {
    if (!source.isText()) return std::nullopt;
    const std::optional<QString> text = source.asText();
    // The length is tested first, so the fixed positions read here and below exist. Any other
    // shape returns nothing and is left to the general parsers.
    if (!text || text->size() != 10 || text->at(4) != u'-' || text->at(7) != u'-') return std::nullopt;
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = text->at(i).unicode();
            // Only the digits 0 to 9 pass; digits of other scripts, which Unicode also classes as
            // digits, are refused.
            if (c < u'0' || c > u'9') return std::nullopt;
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    return DateTimeValue::local(fields[0], fields[1], fields[2]);
}

}  // namespace

std::optional<QString> MetaActionStepExecutor::datePlusYearMinusDay(const SqlValue& source) {
    // Three readers are tried from the strictest to the loosest, each only when the one before
    // gave no date.
    std::optional<DateTimeValue> date = plainStorageDate(source);
    if (!date) {
        if (const auto temporal = temporalFromValue(source.toVariant())) date = temporal->local;
    }
    if (!date) date = parseDateFlexible(source.isNull() ? QString() : source.toText());
    if (!date) return std::nullopt;
    // Calendar days, not 24 hours: a day across a daylight-saving change is
    // 23 or 25 hours long. A day missing in the later year rolls over
    // (29 February becomes 1 March) before the day is taken off.
    const QDate start(static_cast<int>(date->year() + 1), date->month(), 1);
    if (!start.isValid()) return std::nullopt;
    // Counting from the first of the month makes the rollover work. 2024-02-29 starts at
    // 2025-02-01, 28 days on is 2025-03-01, and one day back gives 2025-02-28. 2024-01-01 gives
    // 2024-12-31.
    const QDate result = start.addDays(date->day() - 1).addDays(-1);
    const auto value = DateTimeValue::local(result.year(), result.month(), result.day());
    if (!value) return std::nullopt;
    return formatStorageDate(*value);
}

// Follows a dotted path from the record `id` of the rule's entity. For "manager.name" it reads
// that record's manager, loads the record this id points to and returns its name. A null or a
// missing record on the way ends the walk with null. The rule's lookupField must be set, which
// applyAutoFillAll checks before calling.
SqlValue MetaActionStepExecutor::_lookupValue(const AutoFillRule& rule, const SqlValue& id) {
    const EntityMeta* entity = _entity(rule.lookupEntity);
    if (!entity) return {};
    const QStringList path = rule.lookupField->split(QLatin1Char('.'));
    SqlValue current = id;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!entity || current.isNull()) return {};
        const auto row = m_repo.getById(entity->entityKey, current);
        if (!row) return {};
        current = row->value(path.at(i));
        // The last segment is the wanted value and need not be a lookup field, so the walk stops
        // before searching for a next entity.
        if (i + 1 == path.size()) break;
        const EntityMeta* next = nullptr;
        for (const LookupFieldMeta& lookup : entity->lookups)
            if (lookup.fieldName == path.at(i)) next = _entity(lookup.lookupEntity);
        // Stays null when the segment is not a lookup field or its entity is unknown; the check at
        // the top of the loop then ends the walk.
        entity = next;
    }
    return current;
}

// Rules read only the values passed in, not each other's results, so one rule cannot trigger
// another within a call. When two rules fill the same target, the later one wins.
SqlRow MetaActionStepExecutor::applyAutoFillAll(const EntityMeta& entity, const SqlRow& values) {
    SqlRow filled;
    for (const AutoFillRule& rule : entity.autoFills) {
        if (rule.onlyIfEmpty && !isEmptyActionValue(values.value(rule.targetField))) continue;
        const SqlValue& trigger = values.value(rule.triggerField);
        // An empty trigger switches the rule off. For the date rule it decides only whether to
        // run, since the date comes from sourceField; for a lookup it is the id of the record to
        // read.
        if (isEmptyActionValue(trigger)) continue;
        SqlValue result;
        if (rule.kind == AutoFillKind::DatePlusYearMinusDay) {
            if (!rule.sourceField) continue;
            const auto date = datePlusYearMinusDay(values.value(*rule.sourceField));
            if (!date) continue;
            result = *date;
        } else {
            if (!rule.lookupEntity || !rule.lookupField) continue;
            result = _lookupValue(rule, trigger);
            // A lookup that finds nothing leaves the target as it was, even when the rule may
            // overwrite it.
            if (result.isNull()) continue;
        }
        if (entity.hasField(rule.targetField) && entity.field(rule.targetField).type == FieldType::DatetimeTz)
            result = normalizedTz(result);
        filled.set(rule.targetField, result);
    }
    return filled;
}
