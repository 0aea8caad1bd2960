#include "presentation/features/builder/builder_fields_tab.h"

BuilderFieldsTab::BuilderFieldsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderFieldsTab"));
}

void BuilderFieldsTab::setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
