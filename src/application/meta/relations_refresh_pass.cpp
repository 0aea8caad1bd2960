#include "application/meta/relations_refresh_pass.h"

#include "application/actions/meta_action_step_executor.h"
#include "core/utils/date_helpers.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"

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

RelationsRefreshPass::RelationsRefreshPass(Sqlite3Executor executor, PreferenceStore& prefs,
                                           RelationsRefreshProgress& progress, int loggedErrorsLeft)
    : m_executor(std::move(executor)), m_prefs(prefs), m_progress(progress), m_loggedErrorsLeft(loggedErrorsLeft) {}

RelationsRefreshPass::~RelationsRefreshPass() = default;

void RelationsRefreshPass::start() {
    m_started = true;
    m_registry = std::make_shared<const MetaRegistry>(MetaRepo(m_executor).loadRegistry());
    m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    m_steps = std::make_unique<RelationsRefreshSteps>(m_executor, *m_executor.connection());
    m_entity = m_registry->constBegin();
}

bool RelationsRefreshPass::advance(const QDeadlineTimer& deadline) {
    if (!m_started) start();
    while (!m_done) {
        if (!m_inEntity)
            startEntity();
        else
            runRecords(deadline);
        if (!m_done && deadline.hasExpired()) return false;
    }
    return true;
}

void RelationsRefreshPass::startEntity() {
    if (m_entity == m_registry->constEnd()) {
        m_done = true;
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
    m_readSql = m_repo->getByIdSql(entity.entityKey);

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
    m_inEntity = true;
}

bool RelationsRefreshPass::loadKeys() {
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

bool RelationsRefreshPass::runRecords(const QDeadlineTimer& deadline) {
    do {
        if (m_keyIndex >= m_keys.size() && (m_withoutRowid ? true : !loadKeys())) {
            ++m_entity;
            m_inEntity = false;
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

void RelationsRefreshPass::processRecord(const SqlValue& id) {
    const EntityMeta& entity = *m_entity;
    if (!m_readSql) return;
    const std::optional<SqlRow> record = m_repo->getByIdWith(*m_readSql, id);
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
    m_result += counts;
}

void RelationsRefreshPass::recordFailed(const SqlValue& id, const QString& error) {
    ++m_result.errors;
    // The repository keeps what it made or learned (the change log's table,
    // column lists); the record's rollback may have undone that.
    m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    if (m_loggedErrorsLeft <= 0) return;
    --m_loggedErrorsLeft;
    qWarning().noquote() << "Refresh relations:" << m_entity->entityKey << id.toText() << error;
}

