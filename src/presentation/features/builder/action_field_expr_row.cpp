/*
 * Shows one field's label and expression beside a clear and a formula button, and reports what the
 * user asks through the callbacks in its arguments. The row never changes its own expression text:
 * a new one appears when the owner builds new rows, which makeList does for a whole field list.
 * Its two callbacks reach the owner through the event loop, so the owner may delete the rows in
 * answer. The arrangement of texts and buttons follows the width, checked at the end of
 * construction and on each resize.
 */
#include "presentation/features/builder/action_field_expr_row.h"

#include "application/builder/field_expressions.h"
#include "presentation/features/builder/formula_builder_dialog.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {

// The least width the label and the expression keep beside the buttons.
constexpr int kTextsBesideButtons = 120;

}  // namespace

// The body reads m_args throughout, since args has been moved from by then.
ActionFieldExprRow::ActionFieldExprRow(Args args, QWidget* parent) : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("actionFieldExprRow"));
    auto* outer = new QBoxLayout(m_args.compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    m_outer = outer;
    outer->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new QLabel(m_args.field.label, this);
    label->setObjectName(QStringLiteral("actionFieldLabel"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setWordWrap(true);
    texts->addWidget(label);

    // A missing expression and one of blanks count the same: the expression label is hidden and
    // "Clear" is disabled.
    const QString expression = m_args.expression.value_or(QString());
    const bool hasExpression = !expression.trimmed().isEmpty();
    m_expression = new QLabel(expression, this);
    m_expression->setObjectName(QStringLiteral("actionFieldExpression"));
    m_expression->setWordWrap(true);
    m_expression->setForegroundRole(QPalette::PlaceholderText);
    // Cut after 4 lines on a small screen, 3 otherwise.
    m_expression->setMaximumHeight((m_args.compact ? 4 : 3) * QFontMetrics(m_expression->font()).lineSpacing());
    m_expression->setVisible(hasExpression);
    texts->addWidget(m_expression);
    outer->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    m_buttons = buttons;
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("actionFieldClear"));
    m_clear->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    m_clear->setToolTip(tr("Clear"));
    m_clear->setEnabled(hasExpression);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_args.onClear) m_args.onClear();
    });
    buttons->addWidget(m_clear);
    m_formula = new QPushButton(QStringLiteral("ƒ  ") + tr("Configure formula"), this);
    m_formula->setObjectName(QStringLiteral("actionFieldFormula"));
    // Without a built formula, or without an onSet callback, the click changes nothing.
    connect(m_formula, &QPushButton::clicked, this, [this] {
        const std::optional<QString> built = FormulaBuilderDialog::build(
            this, FormulaBuilderArgs{m_args.currentFields, std::nullopt, m_args.nodes, m_args.extraTokens});
        if (built && m_args.onSet) m_args.onSet(*built);
    });
    buttons->addWidget(m_formula);
    outer->addLayout(buttons);
    outer->setAlignment(buttons, Qt::AlignLeft | Qt::AlignTop);
    // The row asks only for the width of the buttons under the texts, so a
    // list narrower than the two side by side gets that arrangement instead
    // of growing past its edge.
    const QMargins margins = outer->contentsMargins();
    setMinimumWidth(std::max(buttons->sizeHint().width(), label->minimumSizeHint().width()) + margins.left() +
                    margins.right());
    // Needs m_outer and m_buttons, so it comes after both are set.
    arrange();
}

void ActionFieldExprRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// With buttons 200 wide and a spacing of 6, the texts stand beside them from a width of 326 (200 +
// 6 + 120); at 325 the buttons go under. A compact row keeps them under at any width.
void ActionFieldExprRow::arrange() {
    const bool beside =
        !m_args.compact && width() >= m_buttons->sizeHint().width() + m_outer->spacing() + kTextsBesideButtons;
    const QBoxLayout::Direction direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_outer->direction() != direction) m_outer->setDirection(direction);
}

// Returns the list without a parent, so the caller must take ownership. An empty field list gives
// a widget with no rows.
QWidget* ActionFieldExprRow::makeList(const QList<builder::FieldRow>& fields,
                                      const builder::FieldExpressions& expressions, const Args& shared,
                                      QObject* context, std::function<void(const QString&)> clear,
                                      std::function<void(const QString&, const QString&)> set) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(4, 4, 4, 4);
    for (const builder::FieldRow& field : fields) {
        // The copy keeps the shared fields, nodes, tokens and compact flag; the field, its
        // expression and both callbacks are replaced for each row.
        Args args = shared;
        args.field = field;
        args.expression = builder::fieldExpressionOf(expressions, field.name);
        // Copied because the callbacks outlive the loop and the caller's field list.
        const QString name = field.name;
        // The context must be alive when the button is clicked. If it is destroyed before the
        // queued call runs, Qt drops the call.
        args.onClear = [context, clear, name] {
            QMetaObject::invokeMethod(
                context, [clear, name] { clear(name); }, Qt::QueuedConnection);
        };
        args.onSet = [context, set, name](const QString& expression) {
            QMetaObject::invokeMethod(
                context, [set, name, expression] { set(name, expression); }, Qt::QueuedConnection);
        };
        column->addWidget(new ActionFieldExprRow(std::move(args), list));
    }
    // Takes up the spare height, so a few rows stay at the top of a tall list.
    column->addStretch();
    return list;
}
