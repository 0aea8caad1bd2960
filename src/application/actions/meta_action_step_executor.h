#pragma once

#include "application/actions/meta_action_sql.h"
#include "domain/meta/action_step.h"

#include <QList>

#include <functional>

class EntityRepo;
struct AutoFillRule;
struct EntityMeta;
struct FieldMeta;

// Runs one stored action step: binds its named values, works out which
// records it updates or deletes, checks the edit rules of the records it
// updates, runs the SQL, logs the changes for cloud sync and hands every
// deleted record to the delete cascade. Steps that create records insert
// them through the repository with defaults, stamps and auto-fill.
//
// The step never writes while the cloud write block of a linked database is
// set: that is checked before the step does anything.
class MetaActionStepExecutor {
public:
    // Runs the delete rules of a record a step removed, with its row as it
    // was before the delete.
    using DeleteCascade =
        std::function<void(const EntityMeta& entity, const SqlValue& id, const SqlRow& snapshot, CascadeGuard& guard)>;

    // More records than this from one create step is taken for a mistake in
    // the repeat expression rather than an intent, and fails the step.
    static constexpr qint64 kMaxRepeatCount = 1000;

    MetaActionStepExecutor(EntityRepo& repo, DeleteCascade onDeleted);

    // The ids of the records the step created (empty for other steps).
    // Errors of the statement, of expressions, of inserts and of selecting
    // the records an update or delete targets reach the caller.
    QList<SqlValue> execStepSql(const ActionStep& step, const ActionContext& context, CascadeGuard& guard);
    // Primary keys of the entity's records matching the WHERE text.
    QList<SqlValue> selectIds(const EntityMeta& entity, const QString& where, const ActionContext& context);

    QList<SqlValue> execCreateStepViaRepo(const ActionStep& step, const ActionContext& context);
    qint64 resolveRepeatCount(const std::optional<QString>& expr, const ActionContext& context);
    SqlValue evalInsertExpr(const QString& expr, const ActionContext& context, qint64 i, qint64 n);

    // Defaults, create stamps and auto-fill of a new record, into `values`.
    // The value maps keep their column order (it is the order of the insert).
    void applyCreateDefaults(const EntityMeta& entity, SqlRow& values);
    SqlRow applyDefaults(const EntityMeta& entity, const SqlRow& values);
    // The defaults of the fields `values` misses, in field order: a default
    // expression through `evaluate` (seeing the values and the defaults of
    // earlier fields; a failure or a missing result gives no default), else
    // the default value converted by the field's type.
    using DefaultEvaluator = std::function<SqlValue(const QString& expression, const ActionContext& context)>;
    static SqlRow defaultsWith(const EntityMeta& entity, const SqlRow& values, const DefaultEvaluator& evaluate);
    static SqlValue castDefault(const FieldMeta& field, const QString& text);
    // Each rule reads only `values`, never what an earlier rule filled.
    SqlRow applyAutoFillAll(const EntityMeta& entity, const SqlRow& values);
    // One year after the date, less one calendar day, as a storage date.
    static std::optional<QString> datePlusYearMinusDay(const SqlValue& source);
    // The auto-now stamp of `name` at this moment: the zoned form with the
    // local offset for a field of type datetimeTz, else nowIso() (also for a
    // name that is no field of the entity).
    static SqlValue autoNowStamp(const EntityMeta& entity, const QString& name);

private:
    // A step's statement that inserts records of `entity` (none: of no
    // entity), run as it stands and confined by what it changed: existing
    // records it replaces, updates or deletes on conflict pass the edit rules
    // first (StoredWriteConfinement). Every record written is logged.
    QList<SqlValue> _execRawInsert(const EntityMeta* entity, const PreparedActionSql& sql);
    // The lookup field's value of the record `id`; a dotted field walks the
    // entity's lookups one record at a time.
    SqlValue _lookupValue(const AutoFillRule& rule, const SqlValue& id);
    const EntityMeta* _entity(const std::optional<QString>& key) const;

    EntityRepo& m_repo;
    DeleteCascade m_onDeleted;
};

// Empty as the action engine means it: null, or a text blank after trimming.
bool isEmptyActionValue(const SqlValue& value);
