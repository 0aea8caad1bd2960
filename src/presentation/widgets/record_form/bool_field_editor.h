#pragma once

#include "presentation/widgets/record_form/field_editor.h"

class QCheckBox;

// The switch of a bool field in a labelled frame: on when the stored value
// reads as true. Only a user's toggle is reported.
class BoolFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    explicit BoolFieldEditor(const FieldMeta& field, QString scope, QWidget* parent = nullptr);

    void showStoredValue(const SqlValue& value) override;
    void setEffectiveReadOnly(bool readOnly) override;
    QWidget* focusTarget() const override;

    QCheckBox* switchButton() const { return m_switch; }

signals:
    void toggledByUser(bool on);

private:
    QCheckBox* m_switch;
};
