#pragma once

#include "application/actions/meta_action_sql.h"
#include "domain/meta/action_event.h"
#include "domain/meta/action_step.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DbExecutor;
class EntityRepo;
class SqliteConnection;
struct EntityMeta;

// A stored action as the refresh reads it (one meta_action row).
struct ActionRuleLite {
    QString actionId;
    std::optional<QString> fieldName;
    QList<ActionStep> steps;
};

// The field-change actions of one field, in loading order.
struct FieldChangeGroup {
    QString fieldName;
    QList<ActionRuleLite> actions;
};

// One step ready to run over many records: its SQL rewritten once, its
// parameters bound per record.
struct RefreshStepSql {
    QString sql;
    QStringList names;
};

// The stored action steps as the whole-database refresh runs them: through
// StoredWriteConfinement like every stored write, confined to the one record
// each runs for (a change to any other record, of its entity or another, and
// any delete, a REPLACE conflict's too, undoes the step and fails it), but
// without edit rules, change-log entries, targets or repeats; steps that
// insert or delete rows are left out, as SQLite prepares them (so a script,
// a comment, WITH or REPLACE cannot hide one).
class RelationsRefreshSteps {
public:
    // The value of one parameter of a step, for one record: parameter
    // `param` of steps[step], named steps[step].names[param].
    using ContextLookup = std::function<SqlValue(qsizetype step, qsizetype param)>;

    // The entity's actions of one event, in the table's own row order (rowid,
    // not sort_order): rows with at least one decodable step.
    static QList<ActionRuleLite> loadActionRules(DbExecutor& executor, const QString& entityKey, ActionEvent event);
    // The steps of an actions_json text: each object of a JSON array that
    // ActionStep::fromJson accepts; nothing for anything else.
    static QList<ActionStep> decodeActionSteps(const QString& text);
    // Action ids that a form or field button of the entity runs.
    static QSet<QString> buttonActionIds(DbExecutor& executor, const QString& entityKey);
    // Field-change actions grouped by field, in order of first appearance:
    // only actions whose field name is not blank and is no bool field.
    static QList<FieldChangeGroup> fieldChangeGroups(const EntityMeta& entity, const QList<ActionRuleLite>& actions);

    // {t}."name", (t)."name" and t."name" (t in either case, a whole word)
    // become :name; quoted text, quoted names and comments stay as they are.
    static QString rewriteTableRefs(const QString& sql);
    // The rewritten SQL with every :name turned into "?", and the names.
    static RefreshStepSql stepSql(const QString& sql);
    // The step SQL with the context's values bound (none for absent names).
    static PreparedActionSql prepareSql(const QString& sql, const ActionContext& context);

    explicit RelationsRefreshSteps(DbExecutor& executor, SqliteConnection& connection);

    // Makes the steps of the actions ready for this pass; a step that names
    // an insert entity or inserts or deletes rows is dropped. A step that
    // cannot even be prepared is kept: it fails on each record it runs for.
    QList<RefreshStepSql> prepare(const QList<ActionRuleLite>& actions);
    // Runs the steps in order for the record `recordId` of `entityKey`; the
    // number executed. The first error (a refusal too) ends the run and
    // reaches the caller; a refused step has changed nothing.
    qint64 runSafeRules(const QList<RefreshStepSql>& steps, const ContextLookup& context, EntityRepo& repo,
                        const QString& entityKey, const SqlValue& recordId);

private:
    DbExecutor& m_executor;
    SqliteConnection& m_connection;
};
