#pragma once

#include "application/builder/field_path_node.h"
#include "application/builder/field_triggers.h"

#include <QWidget>

#include <functional>

class PickPathRow;
class QLabel;
class QPushButton;

// What one trigger row shows and does.
struct TriggerRowEditorArgs {
    builder::TriggerRule rule;
    QList<builder::PathNode> nodes;
    builder::PathLabels labels;
    bool narrow = false;
    std::function<void(const builder::TriggerRule&)> onChanged;
    std::function<void()> onDelete;
    std::function<void()> onConfigureFormula;
};

// One trigger of the edit-field dialog: the field it fills with "Choose"
// and the delete button, then "Configure formula" and the formula.
class TriggerRowEditor : public QWidget {
    Q_OBJECT
public:
    explicit TriggerRowEditor(TriggerRowEditorArgs args, QWidget* parent = nullptr);

    PickPathRow* targetRow() const { return m_target; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* formulaButton() const { return m_formula; }
    QLabel* exprLabel() const { return m_expr; }

private:
    TriggerRowEditorArgs m_args;
    PickPathRow* m_target = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_formula = nullptr;
    QLabel* m_expr = nullptr;
};
