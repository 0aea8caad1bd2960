/*
 * Recomputes auto-filled values and reruns action steps for the records of each entity in the
 * registry, as a state machine that advance() resumes where the last slice stopped. For each
 * entity, startEntity prepares statements and resolves names to indexes, countKeys sizes the
 * progress display, and runRecords takes keys chunk by chunk and hands them to runGroup. Each
 * record then goes through processRecord, which works by position on what resolveNames and
 * bindHeader set up, so those must come first. Counts gather in m_result, which is wound back
 * together with a group's savepoint.
 */
#include "application/meta/relations_refresh_pass.h"

#include "application/actions/meta_action_step_executor.h"
#include "application/application_log_category.h"
#include "core/utils/date_helpers.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sql_quote.h"

#include <QtDebug>

#include <limits>

namespace {

const QString kRowidColumn = QStringLiteral("bq_rowid");
const QString kIdColumn = QStringLiteral("id");

// stored() hands out references, so a field that is no column of the record needs an object that
// outlives the call.
const SqlValue kNoValue;

// Has the connection tell `watch` of row writes while it lives.
class RowWatching {
public:
    RowWatching(SqliteConnection& connection, RowWatch& watch) : m_connection(connection), m_watch(watch) {
        m_connection.beginRowWatch(&m_watch);
    }
    // As a destructor this also ends the watch when the record's processing throws, so the
    // connection is not left with a pointer to it.
    ~RowWatching() { m_connection.endRowWatch(&m_watch); }
    RowWatching(const RowWatching&) = delete;
    RowWatching& operator=(const RowWatching&) = delete;

private:
    SqliteConnection& m_connection;
    RowWatch& m_watch;
};

}  // namespace

// `prefs` and `progress` are held by reference and must outlive the pass. Nothing is read here:
// the registry is loaded by the first advance(), so its errors surface there.
RelationsRefreshPass::RelationsRefreshPass(Sqlite3Executor executor, PreferenceStore& prefs,
                                           RelationsRefreshProgress& progress, int loggedErrorsLeft)
    : m_executor(std::move(executor)), m_prefs(prefs), m_progress(progress), m_loggedErrorsLeft(loggedErrorsLeft) {}

// Defined here because the header only forward-declares EntityRepo, and the unique_ptr needs the
// complete type to delete it.
RelationsRefreshPass::~RelationsRefreshPass() = default;

void RelationsRefreshPass::start() {
    m_started = true;
    // The registry comes first: the repository shares it, and m_entity is an iterator into it.
    // m_registry must therefore stay the same object until the pass ends.
    m_registry = std::make_shared<const MetaRegistry>(MetaRepo(m_executor).loadRegistry());
    m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    m_steps = std::make_unique<RelationsRefreshSteps>(m_executor, *m_executor.connection());
    m_entity = m_registry->constBegin();
}

// Each turn does one kind of work for the current entity and then looks at the deadline. An
// expired deadline thus still gets one step done, so repeated calls make progress. After the last
// entity, m_done makes further calls return true at once.
bool RelationsRefreshPass::advance(const QDeadlineTimer& deadline) {
    if (!m_started) start();
    while (!m_done) {
        if (!m_inEntity)
            startEntity();
        else if (m_counting)
            countKeys(deadline);
        else
            runRecords(deadline);
        if (!m_done && deadline.hasExpired()) return false;
    }
    return true;
}

// Sets up all per-entity state, or ends the pass when no entity is left. The order matters: the
// groups and their prepared steps must exist before resolveNames turns their names into slots and
// before canReadInChunks searches their SQL.
void RelationsRefreshPass::startEntity() {
    if (m_entity == m_registry->constEnd()) {
        m_done = true;
        return;
    }
    const EntityMeta& entity = *m_entity;
    const QList<ActionRuleLite> fieldActions =
        RelationsRefreshSteps::loadActionRules(m_executor, entity.entityKey, ActionEvent::FieldChange);
    QList<ActionRuleLite> updateActions =
        RelationsRefreshSteps::loadActionRules(m_executor, entity.entityKey, ActionEvent::Update);
    // The bodies of form and field buttons run when the user presses them,
    // not for every record of a refresh.
    const QSet<QString> buttons = RelationsRefreshSteps::buttonActionIds(m_executor, entity.entityKey);
    updateActions.removeIf([&](const ActionRuleLite& action) { return buttons.contains(action.actionId); });

    m_groups = RelationsRefreshSteps::fieldChangeGroups(entity, fieldActions);
    m_groupSteps.clear();
    // Keeps m_groupSteps parallel to m_groups; processRecord uses one index for the steps, fields
    // and parameters of a group.
    for (const FieldChangeGroup& group : m_groups) m_groupSteps.append(m_steps->prepare(group.actions));
    m_updateSteps = m_steps->prepare(updateActions);
    m_readSql = m_repo->getByIdSql(entity.entityKey);
    resolveNames(entity);

    m_keys.clear();
    m_rows.clear();
    m_rowsValid = false;
    m_chunkReadSql.reset();
    m_keyIndex = 0;
    m_pastFirstChunk = false;
    m_keysExhausted = false;
    m_withoutRowid = false;
    const QString table = quoteIdentifier(entity.tableName);
    m_inEntity = true;
    try {
        // The largest rowid is fixed now, so rows that the refresh itself adds above it are not
        // visited in this pass and cannot keep it running.
        const SqlRows bounds = m_executor.rawQuery(QStringLiteral("SELECT max(rowid) FROM ") + table);
        const SqlValue& max = bounds.front().at(0);
        m_maxRowid = max.toInteger().value_or(0);
        // max() over an empty table gives one row holding null. With the keys marked exhausted,
        // counting is skipped and the first loadKeys() ends the entity.
        m_keysExhausted = max.isNull();
    } catch (const std::exception&) {
        // A table without rowid: every key at once, in the table's order.
        const SqlRows rows = m_executor.rawQuery(QStringLiteral("SELECT ") + quoteIdentifier(entity.primaryKey) +
                                                 QStringLiteral(" AS id FROM ") + table);
        for (const SqlRow& row : rows) m_keys.push_back(row.at(0));
        // Keeps runRecords from calling loadKeys(), which would clear the keys just read.
        m_withoutRowid = true;
        m_keysExhausted = true;
        showEntity(static_cast<qint64>(m_keys.size()));
        return;
    }
    m_watch.table = entity.tableName.toUtf8();
    if (canReadInChunks(entity))
        m_chunkReadSql =
            EntityRepoQueryBuilder::buildGetByKeyRange(entity, m_repo->syncColumns(entity.tableName), kKeyChunk);
    // The keys are counted in chunks (countKeys): one count(*) of a large
    // table reads all of it in one go.
    m_counted = 0;
    // The bound is exclusive and starts at the lowest integer rather than 0, because rowids can be
    // negative.
    m_countedTo = std::numeric_limits<qint64>::min();
    // The LIMIT sits in the inner query, so max(r) is the last rowid of this chunk and not of the
    // table; countKeys goes on from there.
    m_countSql = QStringLiteral("SELECT count(*), max(r) FROM (SELECT rowid AS r FROM ") + table +
                 QStringLiteral(" WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ") +
                 QString::number(kCountChunk) + QLatin1Char(')');
    m_counting = !m_keysExhausted;
    if (!m_counting) showEntity(0);
}

void RelationsRefreshPass::showEntity(qint64 total) {
    const EntityMeta& entity = *m_entity;
    m_progress.phase = RelationsRefreshProgress::Phase::Refreshing;
    m_progress.entity = entity.title.isEmpty() ? entity.entityKey : entity.title;
    m_progress.done = 0;
    m_progress.total = total;
}

// Adds up chunks until one comes back short. With 150,000 rows the queries count 65,536, 65,536
// and 18,928, and the third ends the count. With exactly 131,072 rows a third query counts 0 and
// ends it in the same way.
void RelationsRefreshPass::countKeys(const QDeadlineTimer& deadline) {
    do {
        const SqlRows rows = m_executor.rawQuery(m_countSql, {m_countedTo, m_maxRowid});
        const qint64 counted = rows.front().at(0).toInteger().value_or(0);
        m_counted += counted;
        if (counted < kCountChunk) {
            m_counting = false;
            showEntity(m_counted);
            return;
        }
        m_countedTo = rows.front().at(1).toInteger().value_or(m_maxRowid);
    } while (!deadline.hasExpired());
}

// One failed condition is enough to say no, which costs speed only: the records are then read one
// at a time by processRecord. A new way for one record to change another unseen by the row watch
// needs a check here.
bool RelationsRefreshPass::canReadInChunks(const EntityMeta& entity) {
    // The key is the rowid.
    const std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(entity.tableName);
    // An empty alias is refused separately, since it would compare equal to an empty primary key
    // name.
    if (schema->rowidAlias().compare(entity.primaryKey, Qt::CaseInsensitive) != 0 || schema->rowidAlias().isEmpty())
        return false;
    // Actions such as CASCADE or SET NULL change rows of this table when a parent row changes, so
    // a row read ahead could be out of date by its turn.
    for (const TableForeignKey& key : schema->foreignKeys()) {
        for (const QString& action : {key.onUpdate, key.onDelete})
            if (action != QLatin1String("NO ACTION") && action != QLatin1String("RESTRICT")) return false;
    }
    // A trigger on any table may be fired by the refresh's writes.
    if (!m_executor
             .rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' UNION ALL "
                                      "SELECT 1 FROM sqlite_temp_master WHERE type = 'trigger' LIMIT 1"))
             .empty())
        return false;
    // A plain text search that errs towards no: a call of the SQL function replace() or a column
    // called "replacement" also turns chunk reading off.
    const auto holdsReplace = [](const QString& sql) {
        return sql.contains(QLatin1String("replace"), Qt::CaseInsensitive);
    };
    for (const QList<RefreshStepSql>& steps : m_groupSteps)
        for (const RefreshStepSql& step : steps)
            if (holdsReplace(step.sql)) return false;
    for (const RefreshStepSql& step : m_updateSteps)
        if (holdsReplace(step.sql)) return false;
    // tbl_name matches the table's own definition and those of its indexes, so a conflict clause
    // in a column or constraint is found. Indexes that SQLite creates by itself have null sql and
    // are left out.
    for (const SqlRow& definition : m_executor.rawQuery(
             QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL"),
             {entity.tableName}))
        if (holdsReplace(definition.at(0).toText())) return false;
    return true;
}

// Replaces the current chunk with the next one by rowid; false means the entity has no more keys.
// It continues after the last rowid instead of using an offset, so rows deleted meanwhile do not
// shift the next chunk.
bool RelationsRefreshPass::loadKeys() {
    m_keys.clear();
    m_rows.clear();
    m_rowsValid = false;
    m_keyIndex = 0;
    if (m_keysExhausted) return false;
    const EntityMeta& entity = *m_entity;
    // A flag marks the first chunk because m_lastRowid still holds the previous entity's value
    // then, and no rowid could serve as a marker.
    const SqlValue after = m_pastFirstChunk ? SqlValue(m_lastRowid) : SqlValue(std::numeric_limits<qint64>::min());
    if (m_chunkReadSql) {
        // The key (the rowid) is the first column read.
        m_rows = m_executor.storedQuery(*m_chunkReadSql, {after, m_maxRowid});
        for (const SqlRow& row : m_rows) m_keys.push_back(row.at(0));
        if (!m_keys.empty()) m_lastRowid = m_keys.back().toInteger().value_or(m_lastRowid);
        // The chunk was read after all earlier records were processed, so its rows are current
        // even if the previous chunk had lost that state.
        m_rowsValid = true;
    } else {
        const SqlTable rows = m_executor.rawQueryTable(
            QStringLiteral("SELECT rowid AS ") + kRowidColumn + QStringLiteral(", ") +
                quoteIdentifier(entity.primaryKey) + QStringLiteral(" AS ") + kIdColumn + QStringLiteral(" FROM ") +
                quoteIdentifier(entity.tableName) +
                QStringLiteral(" WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ") + QString::number(kKeyChunk),
            {after, m_maxRowid});
        for (qsizetype i = 0; i < rows.size(); ++i) {
            m_keys.push_back(rows.value(i, 1));
            m_lastRowid = rows.value(i, 0).toInteger().value_or(m_lastRowid);
        }
    }
    m_pastFirstChunk = true;
    // A short chunk is the last one and saves a query: 1,000 rows give 512 and 488 keys, and the
    // second sets the flag. With 1,024 rows both chunks are full, and a third, empty read ends the
    // entity.
    if (m_keys.size() < static_cast<size_t>(kKeyChunk)) m_keysExhausted = true;
    return !m_keys.empty();
}

// Runs groups until the deadline and fetches a chunk when the current one is used up. Clearing
// m_inEntity makes advance() open the next entity.
bool RelationsRefreshPass::runRecords(const QDeadlineTimer& deadline) {
    do {
        if (m_keyIndex >= m_keys.size() && (m_withoutRowid ? true : !loadKeys())) {
            ++m_entity;
            m_inEntity = false;
            return true;
        }
        runGroup(deadline);
    } while (!deadline.hasExpired());
    return false;
}

void RelationsRefreshPass::runGroup(const QDeadlineTimer& deadline) {
    // The records of a group share one savepoint: a savepoint per record
    // copies every page the record writes into the savepoint's journal
    // again. When a record fails, the group is undone and run again record
    // by record, each in its own savepoint, which gives what a savepoint per
    // record gives.
    const size_t first = m_keyIndex;
    size_t end = first;
    // Records add to m_result while the savepoint is still open, so the counts from before the
    // group are needed if it is undone.
    const RefreshPassResult before = m_result;
    try {
        withTransaction(m_executor, [&] {
            do {
                // `end` moves past the record before it runs, so a failing record lies inside the
                // range to repeat. If a group starts at 32 and record 35 throws, `end` is 36:
                // records 32 to 35 run again singly, and 36 begins the next group.
                const size_t at = end++;
                if (!m_keys[at].isNull()) runRecord(at);
            } while (end < m_keys.size() && end - first < static_cast<size_t>(kRecordGroup) && !deadline.hasExpired());
        });
        m_keyIndex = end;
        // Progress moves only once the group's savepoint has succeeded; the retry below counts its
        // records itself, so none is counted twice.
        m_progress.done += static_cast<qint64>(end - first);
        return;
    } catch (const std::exception&) {
        m_result = before;
        // The retry below writes without a row watch, so the rows read ahead can't be relied on
        // for the rest of the chunk.
        m_rowsValid = false;
        // The repository keeps what it made or learned (the change log's
        // table, column lists); the rollback may have undone that.
        m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    }
    for (; m_keyIndex < end; ++m_keyIndex) {
        const SqlValue& id = m_keys[m_keyIndex];
        ++m_progress.done;
        if (id.isNull()) continue;
        try {
            // The null row makes processRecord read the record afresh, including what the records
            // before it in this loop wrote.
            withTransaction(m_executor, [&] { processRecord(id, nullptr); });
        } catch (const std::exception& e) {
            recordFailed(id, QString::fromUtf8(e.what()));
        }
    }
}

// Gives each distinct name one index, its position in m_fieldNames, so a field used by several
// rules and steps is looked up once per header.
int RelationsRefreshPass::fieldId(const QString& name) {
    const auto known = m_fieldIds.constFind(name);
    if (known != m_fieldIds.constEnd()) return *known;
    const int id = static_cast<int>(m_fieldNames.size());
    m_fieldIds.insert(name, id);
    m_fieldNames.append(name);
    return id;
}

// Looks the name up in m_targets, so that list must be complete before the first call. Other names
// with a leading underscore are treated as fields.
RelationsRefreshPass::NameSlot RelationsRefreshPass::nameSlot(const QString& name) {
    using Kind = NameSlot::Kind;
    if (name.startsWith(QLatin1Char('_'))) {
        if (name == QLatin1String("_id")) return {Kind::Id};
        if (name == QLatin1String("_old")) return {Kind::Old};
        if (name == QLatin1String("_new")) return {Kind::New};
        if (name == QLatin1String("_now_iso")) return {Kind::NowIso};
        if (name == QLatin1String("_now_date")) return {Kind::NowDate};
    }
    return {Kind::Field, fieldId(name), static_cast<int>(m_targets.indexOf(name))};
}

RelationsRefreshPass::StepParams RelationsRefreshPass::paramsOf(const QList<RefreshStepSql>& steps) {
    StepParams params;
    params.reserve(static_cast<size_t>(steps.size()));
    for (const RefreshStepSql& step : steps) {
        std::vector<NameSlot>& names = params.emplace_back();
        for (const QString& name : step.names) names.push_back(nameSlot(name));
    }
    return params;
}

// Indexes hold for one entity only, so everything built from them is dropped first, the bound
// header included.
void RelationsRefreshPass::resolveNames(const EntityMeta& entity) {
    m_fieldNames.clear();
    m_fieldIds.clear();
    m_targets.clear();
    m_targetFields.clear();
    m_fillRules.clear();
    m_header.reset();
    m_columnOf.clear();
    // Targets are listed once each, in rule order: rules that fill a, b and a give the targets a
    // and b, and their FillRules get target 0, 1 and 0.
    for (const AutoFillRule& rule : entity.autoFills) {
        if (!m_targets.contains(rule.targetField)) {
            m_targets.append(rule.targetField);
            m_targetFields.push_back(fieldId(rule.targetField));
        }
    }
    for (const AutoFillRule& rule : entity.autoFills) {
        FillRule fill;
        // Points into the registry's entity, which m_registry keeps alive for the whole pass.
        fill.rule = &rule;
        fill.target = static_cast<int>(m_targets.indexOf(rule.targetField));
        fill.targetField = fieldId(rule.targetField);
        fill.triggerField = fieldId(rule.triggerField);
        if (rule.sourceField) fill.sourceField = fieldId(*rule.sourceField);
        fill.lookupUsable = rule.lookupEntity && rule.lookupField && m_registry->contains(*rule.lookupEntity);
        m_fillRules.push_back(std::move(fill));
    }
    m_groupFields.clear();
    m_groupParams.clear();
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        m_groupFields.push_back(nameSlot(m_groups.at(g).fieldName));
        m_groupParams.push_back(paramsOf(m_groupSteps.at(g)));
    }
    m_updateParams = paramsOf(m_updateSteps);
}

void RelationsRefreshPass::bindHeader(const std::shared_ptr<const SqlColumns>& header) {
    // Comparing addresses is enough because m_header shares ownership: while it is held, no other
    // header can take the same address.
    if (header == m_header) return;
    m_header = header;
    m_columnOf.resize(static_cast<size_t>(m_fieldNames.size()));
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i)
        m_columnOf[static_cast<size_t>(i)] = header->indexOf(m_fieldNames.at(i));
}

void RelationsRefreshPass::runRecord(size_t at) {
    const SqlValue& id = m_keys[at];
    if (!m_rowsValid) {
        processRecord(id, nullptr);
        return;
    }
    // Rows are valid only after a chunk read, where the key is the rowid, so the id can serve as
    // the row to expect writes on.
    m_watch.rowId = id.toInteger().value_or(0);
    m_watch.otherWrite = false;
    const RowWatching watching(*m_executor.connection(), m_watch);
    processRecord(id, &m_rows[at]);
    // Not reached when processing throws; runGroup then clears the flag itself.
    if (m_watch.otherWrite) m_rowsValid = false;
}

// Computes the auto-fills, writes those that differ, then runs the field-change steps and the
// update steps. The record is not read again after the update, so stored() keeps giving the values
// from before it, and merged() adds what was written.
void RelationsRefreshPass::processRecord(const SqlValue& id, const SqlRow* record) {
    const EntityMeta& entity = *m_entity;
    if (!m_readSql) return;
    std::optional<SqlRow> readHere;
    if (!record) {
        readHere = m_repo->getByIdWith(*m_readSql, id);
        // The row may be gone since its key was read; it is then passed over without counting as
        // an error.
        if (!readHere) return;
        record = &*readHere;
    }
    bindHeader(record->columns());
    const auto stored = [&](int field) -> const SqlValue& {
        const int column = m_columnOf[static_cast<size_t>(field)];
        return column < 0 ? kNoValue : record->at(column);
    };

    // The values auto-fill computes, each rule reading the record as it was
    // read (a later rule with the same target wins), in the order their
    // targets were first filled.
    std::vector<std::pair<int, SqlValue>> filled;
    const auto fill = [&](int target, SqlValue value) {
        for (auto& [t, v] : filled) {
            if (t == target) {
                v = std::move(value);
                return;
            }
        }
        filled.emplace_back(target, std::move(value));
    };
    for (FillRule& rule : m_fillRules) {
        // Tests the stored value, not one filled by an earlier rule. Two such rules on the same
        // empty target therefore both run, and the later one that finds a value wins.
        if (rule.rule->onlyIfEmpty && !isEmptyActionValue(stored(rule.targetField))) continue;
        const SqlValue& trigger = stored(rule.triggerField);
        if (isEmptyActionValue(trigger)) continue;
        if (rule.rule->kind == AutoFillKind::DatePlusYearMinusDay) {
            if (rule.sourceField < 0) continue;
            if (auto date = MetaActionStepExecutor::datePlusYearMinusDay(stored(rule.sourceField)))
                fill(rule.target, std::move(*date));
            continue;
        }
        if (!rule.lookupUsable) continue;
        if (!rule.lookupSql)
            rule.lookupSql = m_repo->getFieldValueSql(*rule.rule->lookupEntity, *rule.rule->lookupField);
        if (!*rule.lookupSql) continue;
        SqlValue value = m_repo->getFieldValueWith(**rule.lookupSql, trigger);
        // A lookup that finds nothing leaves the target alone, so it does not blank a stored
        // value.
        if (!isEmptyActionValue(value)) fill(rule.target, std::move(value));
    }

    // Only values that differ are written; a record counts when the update
    // changed a row (an edit rule may block it, and then the steps below
    // see the stored values).
    QStringList changedNames;
    std::vector<SqlValue> changedValues;
    std::vector<int> changedTargets;
    for (auto& [target, value] : filled) {
        if (EntityRepoValueCompare::sameFieldValue(stored(m_targetFields[static_cast<size_t>(target)]), value))
            continue;
        changedNames.append(m_targets.at(target));
        changedValues.push_back(std::move(value));
        changedTargets.push_back(target);
    }
    bool applied = false;
    if (!changedTargets.empty()) {
        if (!m_changeHeader || m_changeHeader->names() != changedNames)
            m_changeHeader = std::make_shared<const SqlColumns>(changedNames);
        // The values are not moved into the row, because merged() still reads them after the
        // update.
        const SqlRow changes(m_changeHeader, changedValues);
        applied = m_repo->update(entity.entityKey, id, changes) > 0;
    }
    // The record's value as the steps should see it. If 5 is stored and 7 was filled, a successful
    // update gives _old 5 and _new 7; when the update changed no row, both are 5.
    const auto merged = [&](const NameSlot& name) -> const SqlValue& {
        if (applied && name.target >= 0) {
            for (size_t i = 0; i < changedTargets.size(); ++i)
                if (changedTargets[i] == name.target) return changedValues[i];
        }
        return stored(name.field);
    };

    // Made on first use and kept, so all steps of one record that ask for it get the same
    // timestamp.
    std::optional<QString> nowIsoText;
    SqlValue oldValue;
    SqlValue newValue;
    const auto context = [&](const NameSlot& name) -> SqlValue {
        switch (name.kind) {
        case NameSlot::Kind::Id: return id;
        case NameSlot::Kind::Old: return oldValue;
        case NameSlot::Kind::New: return newValue;
        case NameSlot::Kind::NowIso:
            if (!nowIsoText) nowIsoText = nowIso();
            return *nowIsoText;
        case NameSlot::Kind::NowDate: return formatStorageDate(DateTimeValue::nowLocal());
        case NameSlot::Kind::Field: break;
        }
        return merged(name);
    };

    RefreshPassResult counts;
    counts.autoFillUpdates = applied ? 1 : 0;
    for (size_t g = 0; g < m_groupFields.size(); ++g) {
        const NameSlot& field = m_groupFields[g];
        const SqlValue& value = merged(field);
        if (isEmptyActionValue(value)) continue;
        // Set before the steps run, since context() reads both variables at the time a parameter
        // is asked for.
        oldValue = stored(field.field);
        newValue = value;
        const StepParams& params = m_groupParams[g];
        counts.ruleSteps +=
            m_steps->runSafeRules(m_groupSteps.at(static_cast<qsizetype>(g)), [&](qsizetype step, qsizetype param) {
                return context(params[static_cast<size_t>(step)][static_cast<size_t>(param)]);
            }, *m_repo, entity.entityKey, id);
    }
    // Update actions belong to no single field, so the values left by the last group must not
    // reach their _old and _new.
    oldValue = {};
    newValue = {};
    counts.ruleSteps += m_steps->runSafeRules(m_updateSteps, [&](qsizetype step, qsizetype param) {
        return context(m_updateParams[static_cast<size_t>(step)][static_cast<size_t>(param)]);
    }, *m_repo, entity.entityKey, id);
    // Counted once the record's writes are sure to be kept (its group
    // undoes the counts with the writes).
    m_result += counts;
}

// Called after the record's own savepoint was rolled back, so the new repository starts from the
// state that was kept. The error is counted even when the log allowance is used up;
// loggedErrorsLeft() reports what remains of it.
void RelationsRefreshPass::recordFailed(const SqlValue& id, const QString& error) {
    ++m_result.errors;
    // The repository keeps what it made or learned (the change log's table,
    // column lists); the record's rollback may have undone that.
    m_repo = std::make_unique<EntityRepo>(m_executor, m_registry, m_prefs);
    if (m_loggedErrorsLeft <= 0) return;
    --m_loggedErrorsLeft;
    qCWarning(lcApplication).noquote() << "Refresh relations:" << m_entity->entityKey << id.toText() << error;
}
