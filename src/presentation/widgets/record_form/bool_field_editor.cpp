/*
 * Shows a bool field as a checkbox inside a styled frame. The stored value sets the box silently,
 * and a user's click goes out as `toggledByUser` with the new state.
 */
#include "presentation/widgets/record_form/bool_field_editor.h"

#include "presentation/widgets/record_form/form_value_rules.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>

BoolFieldEditor::BoolFieldEditor(const FieldMeta& field, QString scope, QWidget* parent)
    : FieldEditor(field, std::move(scope), parent) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 4, 8, 4);
    m_switch = new QCheckBox;
    m_switch->setObjectName(QStringLiteral("editor:") + field.name);
    row->addWidget(m_switch);
    row->addStretch(1);
    controlRow()->addWidget(frame, 1);
    // `clicked` does not fire on setChecked, so showing a stored value is never reported as an
    // edit.
    connect(m_switch, &QCheckBox::clicked, this, &BoolFieldEditor::toggledByUser);
}

void BoolFieldEditor::showStoredValue(const SqlValue& value) {
    m_switch->setChecked(FormValueRules::boolFromValue(value));
}

void BoolFieldEditor::setEffectiveReadOnly(bool readOnly) {
    FieldEditor::setEffectiveReadOnly(readOnly);
    m_switch->setEnabled(!readOnly);
}

QWidget* BoolFieldEditor::focusTarget() const { return m_switch; }
