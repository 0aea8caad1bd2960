/*
 * Puts the page's questions and messages on screen by handing each call to a dialog class, or to
 * the snack bar, with the page as parent. The methods share one guarded pointer to the page, which
 * Qt clears when the page is destroyed. Each method tests it first, so a call arriving after that
 * ends as if the user had cancelled, or does nothing.
 */
#include "presentation/features/resource_rules/resource_rules_page_dialogs.h"

#include "presentation/features/resource_rules/diagnostics_period_dialog.h"
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"
#include "presentation/features/resource_rules/resource_item_dialog.h"
#include "presentation/features/resource_rules/resource_rule_dialog.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QCoreApplication>

// The arguments are taken by value so that they live in the coroutine's own frame across the wait.
QCoro::Task<std::optional<RuleDraft>> ResourceRulesPageDialogs::rule(std::shared_ptr<const MetaRegistry> registry,
                                                                     std::optional<ResourceRuleMeta> rule) {
    if (!m_page) co_return std::nullopt;
    co_return co_await ResourceRuleDialog::ask(m_page, std::move(registry), std::move(rule));
}

QCoro::Task<std::optional<ItemDraft>> ResourceRulesPageDialogs::item(std::shared_ptr<const MetaRegistry> registry,
                                                                     QString ruleEntityKey,
                                                                     std::optional<ResourceRuleItemMeta> item) {
    if (!m_page) co_return std::nullopt;
    co_return co_await ResourceItemDialog::ask(m_page, std::move(registry), std::move(ruleEntityKey), std::move(item));
}

// A vanished page counts as a refusal, so the caller is not told to delete.
QCoro::Task<bool> ResourceRulesPageDialogs::confirmDeleteRule(ResourceRuleMeta rule) {
    if (!m_page) co_return false;
    co_return co_await ResourceRulesDialog::confirm(
        m_page, QCoreApplication::translate("ResourceRulesPage", "Delete the rule?"), rule.name,
        QCoreApplication::translate("ResourceRulesPage", "Delete"));
}

QCoro::Task<std::optional<DiagnosticsPeriodDraft>> ResourceRulesPageDialogs::diagnosticsPeriod() {
    if (!m_page) co_return std::nullopt;
    co_return co_await DiagnosticsPeriodDialog::ask(m_page);
}

QCoro::Task<> ResourceRulesPageDialogs::diagnosticsResult(ResourceDiagnosticsView view) {
    if (!m_page) co_return;
    co_await ResourceDiagnosticsDialog::present(m_page, std::move(view));
}

void ResourceRulesPageDialogs::showMessage(const QString& text) {
    if (m_page) showLoggedSnackBar(m_page, SnackBar(text));
}
