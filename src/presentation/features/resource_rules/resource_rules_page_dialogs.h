#pragma once

#include "presentation/features/resource_rules/resource_rules_dialogs.h"

#include <QPointer>
#include <QWidget>

// The resource rules page's real dialogs, shown modally over the page, and
// its messages as logged snack bars on the page's window.
class ResourceRulesPageDialogs : public ResourceRulesDialogs {
public:
    explicit ResourceRulesPageDialogs(QWidget* page) : m_page(page) {}

    QCoro::Task<std::optional<RuleDraft>> rule(std::shared_ptr<const MetaRegistry> registry,
                                               std::optional<ResourceRuleMeta> rule) override;
    QCoro::Task<std::optional<ItemDraft>> item(std::shared_ptr<const MetaRegistry> registry, QString ruleEntityKey,
                                               std::optional<ResourceRuleItemMeta> item) override;
    QCoro::Task<bool> confirmDeleteRule(ResourceRuleMeta rule) override;
    QCoro::Task<std::optional<DiagnosticsPeriodDraft>> diagnosticsPeriod() override;
    QCoro::Task<> diagnosticsResult(ResourceDiagnosticsView view) override;
    void showMessage(const QString& text) override;

private:
    QPointer<QWidget> m_page;
};
