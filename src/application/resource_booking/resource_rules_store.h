#pragma once

#include "application/resource_booking/diagnostic_violation_lines.h"
#include "application/resource_booking/resource_booking_diagnostics_result.h"
#include "application/resource_booking/resource_rule_drafts.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class DbSession;
class ResourceRuleRepo;

// The resource rules page's work on one open database: loading the tables
// and every rule, the rule and resource writes, and the diagnostics run with
// the lines of its result. Each call makes its own ResourceRuleRepo over a
// new executor on the session's connection; each write is one statement or
// one transaction, so a failure stores nothing. SQL errors reach the caller.
//
// A write that changes the rules also drops, in its own transaction, the
// booking window indexes that were made for a rule and that no enabled rule
// needs afterwards (a rule deleted, disabled, or its fields changed).
class ResourceRulesStore {
public:
    explicit ResourceRulesStore(std::shared_ptr<const DbSession> session);

    struct Loaded {
        std::shared_ptr<const MetaRegistry> registry;
        // Every rule, enabled or not, by name (case-blind) then id.
        QList<ResourceRuleMeta> rules;
    };
    // The registry and the rules; builds no index.
    Loaded load();
    // The booking window indexes the enabled rules need and the file lacks
    // (ResourceRuleRepo::missingBookingIndexStatements).
    QStringList missingBookingIndexes(const MetaRegistry& registry);
    // Runs them on the database's index builder, off the calling thread;
    // the task ends once they are built and fails with the first failure
    // (IndexBuildCancelled when the database closes meanwhile). The store
    // may go before the task ends.
    QCoro::Task<> buildIndexes(QStringList statements) const;
    // Drops the indexes of `built` that no enabled rule needs any more (a
    // rule changed while they were being built).
    void dropUnneededIndexes(const QStringList& built);

    qint64 createRule(const RuleDraft& draft);
    void updateRule(qint64 id, const RuleDraft& draft);
    // The rule and its resources.
    void deleteRule(qint64 id);
    qint64 createItem(qint64 ruleId, const ItemDraft& draft, qint64 sortOrder);
    // Keeps the resource's id, rule and sort order.
    void updateItem(const ResourceRuleItemMeta& item, const ItemDraft& draft);
    void deleteItem(qint64 id);

    // The diagnostics run over the period on the session's worker read
    // connection; the rule tables are completed on the main connection
    // first. Keeps the reader alive until the run ends.
    QCoro::Task<ResourceBookingDiagnosticsResult> diagnose(ResourceBookingDiagnosticsPeriod period,
                                                           std::shared_ptr<const MetaRegistry> registry);
    // The lines of the first violations (DiagnosticViolationLines), read
    // on the main connection.
    QList<DiagnosticViolationLine> violationLines(const QList<ResourceBookingViolation>& violations,
                                                  const MetaRegistry& registry, const QList<ResourceRuleMeta>& rules,
                                                  const QString& languageCode);

private:
    // Runs the write in one transaction with the index upkeep above.
    void writeRules(const std::function<void(ResourceRuleRepo&)>& write);

    std::shared_ptr<const DbSession> m_session;
};
