/*
 * Loads and changes booking rules through short-lived repos on the session's connection; the
 * session is all that is kept between calls. Updates and deletes pass through writeRules, which
 * clears leftover indexes, while creates go straight to the repo because a new rule or resource
 * cannot make an index unneeded. Index building takes three calls: missingBookingIndexes lists the
 * statements, buildIndexes runs them, and dropUnneededIndexes takes the same list afterwards.
 */
#include "application/resource_booking/resource_rules_store.h"

#include "application/db/db_session.h"
#include "application/db/index_builder.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/meta_repo.h"

ResourceRulesStore::ResourceRulesStore(std::shared_ptr<const DbSession> session) : m_session(std::move(session)) {}

// The registry is shared and const, so the loaded object can be handed to diagnose without a copy.
ResourceRulesStore::Loaded ResourceRulesStore::load() {
    Sqlite3Executor exec(*m_session->db());
    Loaded loaded;
    loaded.registry = std::make_shared<const MetaRegistry>(MetaRepo(exec).loadRegistry());
    ResourceRuleRepo repo(exec);
    loaded.rules = repo.listRules();
    return loaded;
}

QStringList ResourceRulesStore::missingBookingIndexes(const MetaRegistry& registry) {
    Sqlite3Executor exec(*m_session->db());
    return ResourceRuleRepo(exec).missingBookingIndexStatements(registry);
}

QCoro::Task<> ResourceRulesStore::buildIndexes(QStringList statements) const {
    // Not a coroutine itself: the builder's task owns what it needs.
    return m_session->indexBuilder()->build(std::move(statements));
}

void ResourceRulesStore::dropUnneededIndexes(const QStringList& built) {
    Sqlite3Executor exec(*m_session->db());
    ResourceRuleRepo repo(exec);
    QSet<QString> made;
    // The built list holds SQL statements, while the repo drops by index name, so each statement
    // is turned back into the name it creates.
    for (const QString& statement : built) made.insert(ResourceRuleRepo::createdIndexName(statement));
    // Takes out an empty name, so that it is not offered as an index to drop.
    made.remove(QString());
    // The registry is loaded inside the transaction, so the choice of what to drop rests on the
    // tables as they are now, not as they were when the build began.
    withTransaction(exec, [&] { repo.dropUnneededBookingIndexes(MetaRepo(exec).loadRegistry(), made); });
}

void ResourceRulesStore::writeRules(const std::function<void(ResourceRuleRepo&)>& write) {
    Sqlite3Executor exec(*m_session->db());
    ResourceRuleRepo repo(exec);
    const MetaRegistry registry = MetaRepo(exec).loadRegistry();
    withTransaction(exec, [&] {
        repo.ensureSchema();
        // Taken before the write, because afterwards the rule that explains an index may be gone.
        // If a rule's start moves from field A to field B, the index for A is in this set and is
        // dropped below, unless another enabled rule still needs it.
        const QSet<QString> before = repo.bookingIndexNames(registry, false);
        write(repo);
        repo.dropUnneededBookingIndexes(registry, before);
    });
}

qint64 ResourceRulesStore::createRule(const RuleDraft& draft) {
    Sqlite3Executor exec(*m_session->db());
    return ResourceRuleRepo(exec).createRule(draft.name, draft.entityKey, draft.startField, draft.endField,
                                             draft.durationField, draft.enabled, draft.conflictPolicy);
}

void ResourceRulesStore::updateRule(qint64 id, const RuleDraft& draft) {
    writeRules([&](ResourceRuleRepo& repo) {
        repo.updateRule(id, draft.name, draft.entityKey, draft.startField, draft.endField, draft.durationField,
                        draft.enabled, draft.conflictPolicy);
    });
}

void ResourceRulesStore::deleteRule(qint64 id) {
    writeRules([&](ResourceRuleRepo& repo) { repo.deleteRule(id); });
}

namespace {

// Joins the draft with the id, rule and sort order, which the caller has to supply.
ResourceRuleItemMeta storedItemOf(qint64 id, qint64 ruleId, const ItemDraft& draft, qint64 sortOrder) {
    ResourceRuleItemMeta item;
    item.id = id;
    item.ruleId = ruleId;
    item.resourceEntityKey = draft.resourceEntityKey;
    item.resourceField = draft.resourceField;
    item.required = draft.required;
    item.preventDelete = draft.preventDelete;
    item.capacity = draft.capacity;
    item.capacityField = draft.capacityField;
    item.usageQuantityField = draft.usageQuantityField;
    item.sortOrder = sortOrder;
    return item;
}

}  // namespace

qint64 ResourceRulesStore::createItem(qint64 ruleId, const ItemDraft& draft, qint64 sortOrder) {
    Sqlite3Executor exec(*m_session->db());
    // The id is 0 because the row does not exist yet.
    return ResourceRuleRepo(exec).createRuleItem(storedItemOf(0, ruleId, draft, sortOrder));
}

void ResourceRulesStore::updateItem(const ResourceRuleItemMeta& item, const ItemDraft& draft) {
    writeRules([&](ResourceRuleRepo& repo) {
        // The rule and sort order come from the item passed in and are not read again.
        repo.updateRuleItem(item.id, storedItemOf(item.id, item.ruleId, draft, item.sortOrder));
    });
}

void ResourceRulesStore::deleteItem(qint64 id) {
    writeRules([&](ResourceRuleRepo& repo) { repo.deleteRuleItem(id); });
}

QCoro::Task<ResourceBookingDiagnosticsResult> ResourceRulesStore::diagnose(
    ResourceBookingDiagnosticsPeriod period, std::shared_ptr<const MetaRegistry> registry) {
    const std::shared_ptr<RecordReader> reader = m_session->recordReader();
    Sqlite3Executor main(*m_session->db());
    // Awaited here rather than returned as a task: the run holds references to the reader and the
    // executor, which live in this coroutine's frame.
    co_return co_await ResourceBookingDiagnostics::runOnReader(*reader, main, std::move(period), std::move(registry));
}

QList<DiagnosticViolationLine> ResourceRulesStore::violationLines(const QList<ResourceBookingViolation>& violations,
                                                                  const MetaRegistry& registry,
                                                                  const QList<ResourceRuleMeta>& rules,
                                                                  const QString& languageCode) {
    Sqlite3Executor exec(*m_session->db());
    return DiagnosticViolationLines(exec, registry, rules, languageCode).violationLines(violations);
}
