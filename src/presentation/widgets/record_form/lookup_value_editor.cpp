/*
 * Shows a lookup field's stored value in a line edit that takes neither typing nor focus. The
 * read-only look is applied at construction and again after each change of the form's read-only
 * state, whichever way it goes.
 */
#include "presentation/widgets/record_form/lookup_value_editor.h"

#include <QHBoxLayout>
#include <QLineEdit>

LookupValueEditor::LookupValueEditor(const FieldMeta& field, QString scope, QWidget* parent)
    : FieldEditor(field, std::move(scope), parent) {
    m_display = new QLineEdit;
    m_display->setObjectName(QStringLiteral("editor:") + field.name);
    m_display->setReadOnly(true);
    m_display->setFocusPolicy(Qt::NoFocus);
    controlRow()->addWidget(m_display, 1);
    applyTextAreaLook(m_display, true);
}

void LookupValueEditor::showStoredValue(const SqlValue& value) {
    const QString text = value.toText();
    if (m_display->text() != text) m_display->setText(text);
    // Setting text leaves the cursor at the end; moving it back shows the start of a long value.
    m_display->setCursorPosition(0);
}

void LookupValueEditor::setEffectiveReadOnly(bool readOnly) {
    FieldEditor::setEffectiveReadOnly(readOnly);
    applyTextAreaLook(m_display, true);
}
