#include "application/meta/relations_refresh_job.h"

#include "application/actions/meta_action_step_executor.h"
#include "application/meta/meta_reference_maintenance_service.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/db_content_hasher.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"

#include <QtDebug>

#include <limits>

namespace {

const QString kRowidColumn = QStringLiteral("bq_rowid");
const QString kIdColumn = QStringLiteral("id");

// The values auto-fill computes for a record, each rule reading the record
// as it was read (a later rule with the same target wins).
SqlRow autoFillValues(EntityRepo& repo, const EntityMeta& entity, const SqlRow& record) {
    SqlRow filled;
    for (const AutoFillRule& rule : entity.autoFills) {
        if (rule.onlyIfEmpty && !isEmptyActionValue(record.value(rule.targetField))) continue;
        const SqlValue& trigger = record.value(rule.triggerField);
        if (isEmptyActionValue(trigger)) continue;
        if (rule.kind == AutoFillKind::DatePlusYearMinusDay) {
            if (!rule.sourceField) continue;
            if (const auto date = MetaActionStepExecutor::_datePlusYearMinusDay(record.value(*rule.sourceField)))
                filled.set(rule.targetField, *date);
            continue;
        }
        if (!rule.lookupEntity || !rule.lookupField || !repo.registry().contains(*rule.lookupEntity)) continue;
        SqlValue value = repo.getFieldValue(*rule.lookupEntity, trigger, *rule.lookupField);
        if (!isEmptyActionValue(value)) filled.set(rule.targetField, std::move(value));
    }
    return filled;
}

}  // namespace

RelationsRefreshJob::RelationsRefreshJob(Sqlite3Executor executor) : m_executor(std::move(executor)) {}

RelationsRefreshJob::~RelationsRefreshJob() { rollBack(); }

void RelationsRefreshJob::rollBack() {
    m_hasher.reset();
    if (!m_inTransaction) return;
    m_inTransaction = false;
    try {
        m_executor.rawUpdate(QStringLiteral("ROLLBACK;"));
    } catch (const std::exception& e) {
        qWarning() << "Refresh relations: rollback failed:" << e.what();
    }
}

void RelationsRefreshJob::cancel() {
    if (m_stage == Stage::Finished) return;
    rollBack();
    m_stage = Stage::Cancelled;
}

std::pair<qint64, qint64> RelationsRefreshJob::changeMark() {
    const SqlValue version = m_executor.rawQuery(QStringLiteral("PRAGMA schema_version")).front().at(0);
    return {m_executor.connection()->totalChanges(), version.toInteger().value_or(0)};
}

void RelationsRefreshJob::begin() {
    SqliteConnection& connection = *m_executor.connection();
    // A savepoint inside someone else's transaction would keep its journal
    // in memory for the whole job, and their rollback would undo it.
    if (connection.inTransaction())
        throw StateError(QStringLiteral("The refresh cannot start while another write is in progress"));
    {
        // The block's reason, before anything is written.
        EntityRepo probe(m_executor, std::make_shared<const MetaRegistry>(), m_prefs);
        probe._ensureCloudWritable();
    }
    m_executor.rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
    m_inTransaction = true;
    const MetaReferenceRepairResult repair = MetaReferenceMaintenanceService(m_executor).repairAll();
    m_totals.repairedReferences =
        repair.updatedRows() + repair.removedReferences() + repair.renamedReferences() + repair.removedWidthHints();
    startHash();
}

void RelationsRefreshJob::startHash() {
    m_hasher = std::make_unique<DbContentHasher>(m_executor.connection());
    m_progress.phase = RelationsRefreshProgress::Phase::Comparing;
    m_stage = Stage::Hash;
}

void RelationsRefreshJob::finishHash(std::optional<QString> hash, bool reused) {
    m_hasher.reset();
    if (!reused) {
        m_markAtHash = changeMark();
        m_markHash = hash;
    }
    if (m_firstHash) {
        m_firstHash = false;
        m_hashBefore = hash;
        m_stage = Stage::PassStart;
        return;
    }
    if (m_hashBefore && hash && *m_hashBefore == *hash) {
        m_totals.converged = true;
        finish();
        return;
    }
    // A failed hash keeps the one before.
    if (hash) m_hashBefore = hash;
    if (m_totals.passes >= kMaxPasses)
        finish();
    else
        m_stage = Stage::PassStart;
}

void RelationsRefreshJob::startPass() {
    m_pass = {};
    m_registry = std::make_shared<const MetaRegistry>(MetaRepo(m_executor).loadRegistry());
    m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    m_steps = std::make_unique<RelationsRefreshSteps>(m_executor, *m_executor.connection());
    m_entity = m_registry->constBegin();
    m_progress.pass = static_cast<int>(m_totals.passes) + 1;
    m_stage = Stage::EntityStart;
}

void RelationsRefreshJob::startEntity() {
    if (m_entity == m_registry->constEnd()) {
        endPass();
        return;
    }
    const EntityMeta& entity = *m_entity;
    const QList<ActionRuleLite> fieldActions =
        RelationsRefreshSteps::_loadActionRules(m_executor, entity.entityKey, ActionEvent::FieldChange);
    QList<ActionRuleLite> updateActions =
        RelationsRefreshSteps::_loadActionRules(m_executor, entity.entityKey, ActionEvent::Update);
    // The bodies of form and field buttons run when the user presses them,
    // not for every record of a refresh.
    const QSet<QString> buttons = RelationsRefreshSteps::_buttonActionIds(m_executor, entity.entityKey);
    updateActions.removeIf([&](const ActionRuleLite& action) { return buttons.contains(action.actionId); });

    m_groups = RelationsRefreshSteps::_fieldChangeGroups(entity, fieldActions);
    m_groupSteps.clear();
    for (const FieldChangeGroup& group : m_groups) m_groupSteps.append(m_steps->prepare(group.actions));
    m_updateSteps = m_steps->prepare(updateActions);

    m_keys.clear();
    m_keyIndex = 0;
    m_pastFirstChunk = false;
    m_keysExhausted = false;
    m_withoutRowid = false;
    const QString table = quoteIdentifier(entity.tableName);
    try {
        const SqlRows bounds =
            m_executor.rawQuery(QStringLiteral("SELECT max(rowid), count(*) FROM ") + table);
        const SqlValue& max = bounds.front().at(0);
        m_maxRowid = max.toInteger().value_or(0);
        m_keysExhausted = max.isNull();
        m_progress.total = bounds.front().at(1).toInteger().value_or(0);
    } catch (const std::exception&) {
        // A table without rowid: every key at once, in the table's order.
        const SqlRows rows = m_executor.rawQuery(QStringLiteral("SELECT ") + quoteIdentifier(entity.primaryKey) +
                                                 QStringLiteral(" AS id FROM ") + table);
        for (const SqlRow& row : rows) m_keys.push_back(row.at(0));
        m_withoutRowid = true;
        m_keysExhausted = true;
        m_progress.total = static_cast<qint64>(m_keys.size());
    }
    m_progress.phase = RelationsRefreshProgress::Phase::Refreshing;
    m_progress.entity = entity.title.isEmpty() ? entity.entityKey : entity.title;
    m_progress.done = 0;
    m_stage = Stage::Records;
}

bool RelationsRefreshJob::loadKeys() {
    m_keys.clear();
    m_keyIndex = 0;
    if (m_keysExhausted) return false;
    const EntityMeta& entity = *m_entity;
    const SqlTable rows = m_executor.rawQueryTable(
        QStringLiteral("SELECT rowid AS ") + kRowidColumn + QStringLiteral(", ") + quoteIdentifier(entity.primaryKey) +
            QStringLiteral(" AS ") + kIdColumn + QStringLiteral(" FROM ") + quoteIdentifier(entity.tableName) +
            QStringLiteral(" WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ") + QString::number(kKeyChunk),
        {m_pastFirstChunk ? SqlValue(m_lastRowid) : SqlValue(std::numeric_limits<qint64>::min()), m_maxRowid});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_keys.push_back(rows.value(i, 1));
        m_lastRowid = rows.value(i, 0).toInteger().value_or(m_lastRowid);
    }
    m_pastFirstChunk = true;
    if (rows.size() < kKeyChunk) m_keysExhausted = true;
    return !m_keys.empty();
}

bool RelationsRefreshJob::runRecords(const QDeadlineTimer& deadline) {
    do {
        if (m_keyIndex >= m_keys.size() && (m_withoutRowid ? true : !loadKeys())) {
            ++m_entity;
            m_stage = Stage::EntityStart;
            return true;
        }
        const SqlValue id = m_keys[m_keyIndex++];
        ++m_progress.done;
        if (id.isNull()) continue;
        try {
            withTransaction(m_executor, [&] { processRecord(id); });
        } catch (const std::exception& e) {
            recordFailed(id, QString::fromUtf8(e.what()));
        }
    } while (!deadline.hasExpired());
    return false;
}

void RelationsRefreshJob::processRecord(const SqlValue& id) {
    const EntityMeta& entity = *m_entity;
    const std::optional<SqlRow> record = m_repo->getById(entity.entityKey, id);
    if (!record) return;

    // Only values that differ are written; a record counts when the update
    // changed a row (an edit rule may block it, and then the steps below
    // see the stored values).
    const SqlRow filled = autoFillValues(*m_repo, entity, *record);
    SqlRow changes;
    for (int i = 0; i < filled.size(); ++i) {
        const QString& name = filled.keys().at(i);
        if (!EntityRepoValueCompare::_sameFieldValue(record->value(name), filled.at(i))) changes.set(name, filled.at(i));
    }
    bool applied = false;
    if (!changes.isEmpty()) applied = m_repo->update(entity.entityKey, id, changes) > 0;
    const auto merged = [&](const QString& name) -> const SqlValue& {
        if (applied && changes.contains(name)) return changes.value(name);
        return record->value(name);
    };

    std::optional<QString> nowIsoText;
    SqlValue oldValue;
    SqlValue newValue;
    const auto context = [&](const QString& name) -> SqlValue {
        if (name.startsWith(QLatin1Char('_'))) {
            if (name == QLatin1String("_id")) return id;
            if (name == QLatin1String("_old")) return oldValue;
            if (name == QLatin1String("_new")) return newValue;
            if (name == QLatin1String("_now_iso")) {
                if (!nowIsoText) nowIsoText = nowIso();
                return *nowIsoText;
            }
            if (name == QLatin1String("_now_date")) return formatStorageDate(DateTimeValue::nowLocal());
        }
        return merged(name);
    };

    RefreshPassResult counts;
    counts.autoFillUpdates = applied ? 1 : 0;
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        const QString& field = m_groups.at(g).fieldName;
        const SqlValue& value = merged(field);
        if (isEmptyActionValue(value)) continue;
        oldValue = record->value(field);
        newValue = value;
        counts.ruleSteps += m_steps->_runSafeRules(m_groupSteps.at(g), context);
    }
    oldValue = {};
    newValue = {};
    counts.ruleSteps += m_steps->_runSafeRules(m_updateSteps, context);
    // Counted once the record's savepoint is sure to be kept.
    m_pass += counts;
}

void RelationsRefreshJob::recordFailed(const SqlValue& id, const QString& error) {
    ++m_pass.errors;
    if (m_loggedErrors >= kLoggedErrors) return;
    ++m_loggedErrors;
    qWarning().noquote() << "Refresh relations:" << m_entity->entityKey << id.toText() << error;
}

void RelationsRefreshJob::endPass() {
    ++m_totals.passes;
    m_totals.autoFillUpdates += m_pass.autoFillUpdates;
    m_totals.ruleSteps += m_pass.ruleSteps;
    m_totals.errors += m_pass.errors;
    m_repo.reset();
    m_steps.reset();
    m_registry.reset();
    if (m_markAtHash && changeMark() == *m_markAtHash) {
        // Nothing was written since the last hash: the content is the same.
        finishHash(m_markHash, true);
        return;
    }
    startHash();
}

void RelationsRefreshJob::finish() {
    if (m_hashBefore) MetaRepo(m_executor).setAppMeta(QStringLiteral("db_refresh_hash"), *m_hashBefore + QLatin1Char('|') + nowIso());
    m_executor.rawUpdate(QStringLiteral("COMMIT;"));
    m_inTransaction = false;
    m_result = m_totals;
    m_progress.phase = RelationsRefreshProgress::Phase::Done;
    m_stage = Stage::Finished;
}

bool RelationsRefreshJob::advance(const QDeadlineTimer& deadline) {
    if (m_stage == Stage::Cancelled) throw StateError(QStringLiteral("The refresh was cancelled"));
    try {
        while (m_stage != Stage::Finished) {
            switch (m_stage) {
            case Stage::Start: begin(); break;
            case Stage::Hash:
                if (m_hasher->advance(deadline)) finishHash(m_hasher->result(), false);
                break;
            case Stage::PassStart: startPass(); break;
            case Stage::EntityStart: startEntity(); break;
            case Stage::Records: runRecords(deadline); break;
            default: break;
            }
            if (deadline.hasExpired()) break;
        }
    } catch (...) {
        rollBack();
        m_stage = Stage::Cancelled;
        throw;
    }
    return m_stage == Stage::Finished;
}
