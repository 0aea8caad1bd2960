#pragma once

#include "application/builder/builder_field_edit_dialogs.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The lookup part of the edit-field dialog's Settings pane: the display
// fields, the search flag, the base filter and the relation filter. It
// writes into the dialog's settings and asks for a rebuild after every
// change but typing.
class LookupSettingsSection : public QWidget {
    Q_OBJECT
public:
    LookupSettingsSection(builder::EditFieldSettings& settings, const builder::EditFieldInputs& inputs, bool narrow,
                          std::function<void()> rebuild, QWidget* parent = nullptr);

    QLineEdit* labelFieldsBox() const { return m_labelFields; }
    QPushButton* addFieldButton() const { return m_addField; }
    QCheckBox* searchBox() const { return m_search; }
    QPushButton* addConditionButton() const { return m_addCondition; }
    QPushButton* addPairButton() const { return m_addPair; }

private:
    void addBaseFilter(QVBoxLayout* column);
    void addRelationFilter(QVBoxLayout* column);

    builder::EditFieldSettings& m_settings;
    const builder::EditFieldInputs& m_inputs;
    bool m_narrow;
    std::function<void()> m_rebuild;
    QLineEdit* m_labelFields = nullptr;
    QPushButton* m_addField = nullptr;
    QCheckBox* m_search = nullptr;
    QPushButton* m_addCondition = nullptr;
    QPushButton* m_addPair = nullptr;
};
