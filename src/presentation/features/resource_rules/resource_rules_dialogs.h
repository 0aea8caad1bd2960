#pragma once

#include "application/resource_booking/diagnostic_violation_lines.h"
#include "application/resource_booking/diagnostics_period_draft.h"
#include "application/resource_booking/resource_booking_diagnostics_result.h"
#include "application/resource_booking/resource_rule_drafts.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the diagnostics result dialog shows.
struct ResourceDiagnosticsView {
    ResourceBookingDiagnosticsResult result;
    QString periodLabel;
    // The lines of `count` violations from the `first` one on, read when
    // the dialog is shown; throws when a read fails.
    std::function<QList<DiagnosticViolationLine>(qsizetype first, qsizetype count)> lines;
    // Opens the violation's record; called after the dialog has closed.
    std::function<void(const ResourceBookingViolation&)> openRecord;
};

// The dialogs and messages of the resource rules page, as its controller
// asks for them. Every dialog is modal; each answers none (or false) when
// it is closed without an answer.
class ResourceRulesDialogs {
public:
    virtual ~ResourceRulesDialogs() = default;

    // The rule dialog; a new rule when `rule` is none.
    virtual QCoro::Task<std::optional<RuleDraft>> rule(std::shared_ptr<const MetaRegistry> registry,
                                                       std::optional<ResourceRuleMeta> rule) = 0;
    // The resource dialog of a rule over `ruleEntityKey`; a new resource
    // when `item` is none.
    virtual QCoro::Task<std::optional<ItemDraft>> item(std::shared_ptr<const MetaRegistry> registry,
                                                       QString ruleEntityKey,
                                                       std::optional<ResourceRuleItemMeta> item) = 0;
    // True only when the user confirms deleting the rule.
    virtual QCoro::Task<bool> confirmDeleteRule(ResourceRuleMeta rule) = 0;
    virtual QCoro::Task<std::optional<DiagnosticsPeriodDraft>> diagnosticsPeriod() = 0;
    // Ends when the result dialog has closed.
    virtual QCoro::Task<> diagnosticsResult(ResourceDiagnosticsView view) = 0;
    // A message in a logged snack bar.
    virtual void showMessage(const QString& text) = 0;
};
