#pragma once

#include "application/resource_booking/diagnostic_violation_lines.h"
#include "application/resource_booking/resource_booking_diagnostics_result.h"
#include "application/resource_booking/resource_rule_drafts.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

class DbSession;

// The resource rules page's work on one open database: loading the tables
// and every rule, the rule and resource writes, and the diagnostics run with
// the lines of its result. Each call makes its own ResourceRuleRepo over a
// new executor on the session's connection; each write is one statement or
// one transaction, so a failure stores nothing. SQL errors reach the caller.
class ResourceRulesStore {
public:
    explicit ResourceRulesStore(std::shared_ptr<const DbSession> session);

    struct Loaded {
        std::shared_ptr<const MetaRegistry> registry;
        // Every rule, enabled or not, by name (case-blind) then id.
        QList<ResourceRuleMeta> rules;
    };
    // The registry and the rules; ensures the indexes of the booking
    // checks (which may take a while on a large booking table).
    Loaded load();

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
    std::shared_ptr<const DbSession> m_session;
};
