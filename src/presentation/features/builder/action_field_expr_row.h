#pragma once

#include "application/builder/action_step_json.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"
#include "application/builder/formula_token.h"

#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

// One field of the table a record is created in, with its expression: the
// field's label in bold, the expression under it in a muted colour, "Clear"
// and "Configure formula" (which opens the formula builder over the current
// table's fields without a starting expression). Compact (a small screen),
// and whenever the row is too narrow to hold the buttons beside the texts:
// the buttons in a row under the label.
class ActionFieldExprRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        builder::FieldRow field;
        std::optional<QString> expression;
        QList<builder::FieldRow> currentFields;
        QList<builder::PathNode> nodes;
        QList<builder::FormulaToken> extraTokens;
        std::function<void()> onClear;
        std::function<void(const QString&)> onSet;
        bool compact = false;
    };

    explicit ActionFieldExprRow(Args args, QWidget* parent = nullptr);

    // A list with one row per field, each with its expression and the
    // rest of `shared`. `clear` and `set` run queued on `context`, after the
    // row that asked has returned: they rebuild the list.
    static QWidget* makeList(const QList<builder::FieldRow>& fields, const builder::FieldExpressions& expressions,
                             const Args& shared, QObject* context, std::function<void(const QString& field)> clear,
                             std::function<void(const QString& field, const QString& expression)> set);

    QLabel* expressionLabel() const { return m_expression; }
    QToolButton* clearButton() const { return m_clear; }
    QPushButton* formulaButton() const { return m_formula; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Buttons beside the texts when the width holds both, else under them.
    void arrange();

    Args m_args;
    QLabel* m_expression = nullptr;
    QToolButton* m_clear = nullptr;
    QPushButton* m_formula = nullptr;
    QBoxLayout* m_outer = nullptr;
    QBoxLayout* m_buttons = nullptr;
};
