#include "presentation/features/builder/builder_rules_tab.h"

BuilderRulesTab::BuilderRulesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderRulesTab"));
}

void BuilderRulesTab::setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
