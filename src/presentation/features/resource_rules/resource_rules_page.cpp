#include "presentation/features/resource_rules/resource_rules_page.h"

ResourceRulesPage::ResourceRulesPage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("resourceRulesPage")); }
