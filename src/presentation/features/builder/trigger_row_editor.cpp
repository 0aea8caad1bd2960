/*
 * Lays out one trigger rule as a path row with a delete button, a formula button and the formula's
 * text. Everything is read from m_args once, in the constructor. User actions go out through the
 * callbacks in m_args, each of which may be empty, and do not change the shown rule.
 */
#include "presentation/features/builder/trigger_row_editor.h"

#include "presentation/features/builder/pick_path_row.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace builder;

TriggerRowEditor::TriggerRowEditor(TriggerRowEditorArgs args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("triggerRowEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_delete = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString());
    m_delete->setObjectName(QStringLiteral("triggerDelete"));
    m_delete->setToolTip(tr("Delete"));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_args.onDelete) m_args.onDelete();
    });

    // Refers to m_args, since args was moved from above. A path without a label is shown as the
    // path itself.
    const std::optional<QString>& target = m_args.rule.targetField;
    PickPathRowArgs row;
    row.narrow = m_args.narrow;
    row.label = tr("Fill field");
    row.valueText = target ? m_args.labels.value(*target, *target) : tr("Select field");
    row.isPlaceholder = !target;
    row.nodes = m_args.nodes;
    row.onPicked = [this](const QString& path) {
        // The changed rule is a copy made from m_args.rule, which stays as it was.
        if (m_args.onChanged) m_args.onChanged(m_args.rule.copyWith(std::nullopt, path));
    };
    // The button must exist before the row is built, as the row receives it in its arguments.
    row.trailing = m_delete;
    m_target = new PickPathRow(std::move(row), this);
    column->addWidget(m_target);

    m_formula = new QPushButton(this);
    m_formula->setObjectName(QStringLiteral("triggerFormula"));
    m_formula->setText(QStringLiteral("ƒ  ") + tr("Configure formula"));
    // A formula can be set up only once the rule has a field to fill.
    m_formula->setEnabled(target.has_value());
    connect(m_formula, &QPushButton::clicked, this, [this] {
        if (m_args.onConfigureFormula) m_args.onConfigureFormula();
    });
    column->addWidget(m_formula, 0, Qt::AlignLeft);

    m_expr = new QLabel(this);
    m_expr->setObjectName(QStringLiteral("triggerExpr"));
    m_expr->setWordWrap(true);
    m_expr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_expr->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    const QString expr = m_args.rule.expr.value_or(QString());
    m_expr->setText(expr);
    // A formula of blanks only hides the label, so no empty line is left under the button.
    m_expr->setVisible(!expr.trimmed().isEmpty());
    column->addWidget(m_expr);
}
