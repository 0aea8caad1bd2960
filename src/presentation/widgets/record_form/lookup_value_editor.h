#pragma once

#include "presentation/widgets/record_form/field_editor.h"

class QLineEdit;

// A lookup field's stored value, shown read-only, for as long as the form
// has no lookup editor of its own.
class LookupValueEditor : public FieldEditor {
    Q_OBJECT
public:
    explicit LookupValueEditor(const FieldMeta& field, QString scope, QWidget* parent = nullptr);

    void showStoredValue(const SqlValue& value) override;
    void setEffectiveReadOnly(bool readOnly) override;
    QWidget* focusTarget() const override { return nullptr; }

    QLineEdit* display() const { return m_display; }

private:
    QLineEdit* m_display;
};
