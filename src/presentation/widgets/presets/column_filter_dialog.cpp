/*
 * Lets the user edit the filter of one column and leaves parsing and validation to
 * ColumnFilterRules. editFilter gathers the column's stored filters, opens the dialog on the start
 * state made from them and waits for it to close. Inside, m_rangeMode and m_op decide which inputs
 * are visible and which are read; chooseEntry changes them and updateMode brings the widgets in
 * line. apply validates first and only then builds m_result, which editFilter returns after an
 * accepted close.
 */
#include "presentation/widgets/presets/column_filter_dialog.h"

#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <algorithm>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Also the order in the combo box. Eq stands first and is therefore the entry chosen when the
// start operator is not found.
constexpr FilterOp kOperators[] = {FilterOp::Eq,        FilterOp::Ne,     FilterOp::Lt,       FilterOp::Lte,
                                   FilterOp::Gt,        FilterOp::Gte,    FilterOp::Like,     FilterOp::InList,
                                   FilterOp::NotInList, FilterOp::IsNull, FilterOp::IsNotNull};

// Starts hidden, and showError later decides which label appears.
QLabel* errorLabel() {
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setProperty("textRole", QStringLiteral("error"));
    label->setStyleSheet(QStringLiteral("color: #B3261E;"));
    label->hide();
    return label;
}

QLineEdit* input(const QString& label, QVBoxLayout* layout) {
    layout->addWidget(new QLabel(label));
    auto* edit = new QLineEdit;
    layout->addWidget(edit);
    return edit;
}

}  // namespace

// Takes over the start state as it is: the range flag, the operator and the three texts should
// come from ColumnFilterRules::startState for the same type, so that they match the entries
// offered here.
ColumnFilterDialog::ColumnFilterDialog(const QString& column, const QString& label, FieldType type,
                                       const ColumnFilterRules::StartState& start, DisplayDateContext context,
                                       QWidget* parent)
    : QDialog(parent), m_column(column), m_type(type), m_context(std::move(context)), m_rangeMode(start.rangeMode),
      m_op(start.op) {
    setObjectName(QStringLiteral("columnFilterDialog"));
    setWindowTitle(PresetTexts::filterTitle(label));
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(PresetTexts::filterTitle(label));
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(8);

    layout->addWidget(new QLabel(PresetTexts::operatorLabel()));
    m_operator = new QComboBox;
    for (const FilterOp op : kOperators) m_operator->addItem(ColumnFilterRules::opLabel(op), static_cast<int>(op));
    if (ColumnFilterRules::isRangeCapable(type)) m_operator->addItem(PresetTexts::between(), kBetween);
    // findData gives -1 for an entry that is not in the list, which the next line turns into index
    // 0.
    const int startIndex = m_operator->findData(m_rangeMode ? kBetween : static_cast<int>(m_op));
    m_operator->setCurrentIndex(std::max(0, startIndex));
    layout->addWidget(m_operator);

    m_single = new QWidget;
    auto* single = new QVBoxLayout(m_single);
    single->setContentsMargins(0, 0, 0, 0);
    m_value = input(PresetTexts::value(), single);
    m_value->setText(start.value);
    m_valueError = errorLabel();
    single->addWidget(m_valueError);
    layout->addWidget(m_single);

    m_range = new QWidget;
    auto* range = new QVBoxLayout(m_range);
    range->setContentsMargins(0, 0, 0, 0);
    m_from = input(PresetTexts::from(), range);
    m_from->setText(start.from);
    m_fromError = errorLabel();
    range->addWidget(m_fromError);
    m_to = input(PresetTexts::to(), range);
    m_to->setText(start.to);
    // Gte and Lte are the operators the two bounds are later stored with. Number types have no
    // hint, so their placeholders stay empty.
    m_from->setPlaceholderText(ColumnFilterRules::filterHintText(m_context, type, FilterOp::Gte).value_or(QString()));
    m_to->setPlaceholderText(ColumnFilterRules::filterHintText(m_context, type, FilterOp::Lte).value_or(QString()));
    layout->addWidget(m_range);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(PresetTexts::cancel());
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    m_apply = new QPushButton(PresetTexts::apply());
    m_apply->setProperty("buttonStyle", QStringLiteral("filled"));
    m_apply->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addSpacing(16);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &ColumnFilterDialog::apply);
    // activated fires on the user's choice only, so setting the index above does not run
    // chooseEntry. textEdited below likewise ignores setText and clear.
    connect(m_operator, &QComboBox::activated, this, &ColumnFilterDialog::chooseEntry);
    for (QLineEdit* edit : {m_value, m_from, m_to})
        connect(edit, &QLineEdit::textEdited, this, [this] { showError(std::nullopt); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this));
    // Has to run before the sizes are taken, because the hidden pane must not count in the size
    // hints.
    updateMode();
    // Opens at the frame's width; a narrow window makes it narrower.
    body->setMinimumWidth(std::min(kPreferredWidth, body->minimumSizeHint().width() + 120));
    // The width adds the outer margins to the frame: 360 + 24 + 24 = 408.
    resize(kPreferredWidth + outer->contentsMargins().left() + outer->contentsMargins().right(), sizeHint().height());
}

// Asks isHidden rather than isVisible, since a label also counts as not visible while the dialog
// itself is not shown.
QString ColumnFilterDialog::errorText() const {
    const QLabel* label = m_rangeMode ? m_fromError : m_valueError;
    return label->isHidden() ? QString() : label->text();
}

void ColumnFilterDialog::chooseEntry(int index) {
    const int data = m_operator->itemData(index).toInt();
    m_rangeMode = data == kBetween;
    // m_op keeps its last value while Between is chosen, as kBetween is no FilterOp and must not
    // be cast to one.
    if (!m_rangeMode) m_op = static_cast<FilterOp>(data);
    showError(std::nullopt);
    // An empty or not-empty test takes no value. The text is dropped for good: going on from there
    // to Eq shows a blank input.
    if (!m_rangeMode && isNullOp(m_op)) m_value->clear();
    updateMode();
}

// The pane's state depends on both m_rangeMode and m_op, so this has to follow each change of
// either.
void ColumnFilterDialog::updateMode() {
    m_single->setVisible(!m_rangeMode);
    m_range->setVisible(m_rangeMode);
    m_value->setEnabled(!isNullOp(m_op));
    m_value->setPlaceholderText(ColumnFilterRules::filterHintText(m_context, m_type, m_op).value_or(QString()));
}

// Both labels are reset on every call, so a message cannot linger in the pane that was left. Range
// errors appear under From, even when To is the bound at fault.
void ColumnFilterDialog::showError(const std::optional<QString>& error) {
    for (QLabel* label : {m_valueError, m_fromError}) {
        label->setText(error.value_or(QString()));
        label->setVisible(error.has_value() && label == (m_rangeMode ? m_fromError : m_valueError));
    }
    // Grows the dialog when the message needs room and never shrinks it, so a height set by the
    // user survives.
    if (error) resize(width(), std::max(height(), sizeHint().height()));
}

// Validation and result read the same three texts. A blank single value passes validation but
// gives no result, so the dialog closes as accepted with m_result empty and the stored filters
// stay.
void ColumnFilterDialog::apply() {
    const auto error = ColumnFilterRules::applyError(m_context, m_type, m_rangeMode, m_op, m_value->text(),
                                                     m_from->text(), m_to->text());
    if (error) {
        showError(error);
        return;
    }
    m_result = ColumnFilterRules::result(m_context, m_column, m_type, m_rangeMode, m_op, m_value->text(),
                                         m_from->text(), m_to->text());
    accept();
}

// The arguments are taken by value because the coroutine uses them in its own frame and the
// caller's objects may be gone while it waits.
QCoro::Task<std::optional<QList<PresetFilter>>> ColumnFilterDialog::editFilter(QWidget* parent, EntityMeta entity,
                                                                               ViewPreset preset, QString column) {
    QList<PresetFilter> existing;
    for (const PresetFilter& f : preset.filters())
        if (f.field == column) existing << f;
    const bool known = entity.hasField(column);
    // A column the entity does not know is treated as text and titled with its own key; a known
    // one with an empty label also falls back to the key.
    const FieldType type = known ? entity.field(column).type : FieldType::Text;
    const QString label = known ? entity.field(column).label : column;
    const DisplayDateContext context = DisplayDateContext::current();
    auto* dialog = new ColumnFilterDialog(column, label.isEmpty() ? column : label, type,
                                          ColumnFilterRules::startState(context, type, existing), context, parent);
    // The parent may be destroyed during the wait and take the dialog with it, so the raw pointer
    // is not used after the co_await.
    const QPointer<ColumnFilterDialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    if (!closed || !watched) co_return std::nullopt;
    const bool applied = watched->result() == QDialog::Accepted;
    // Copied out before the dialog is scheduled for deletion. deleteLater waits for the event
    // loop, so the dialog still exists while handlers of its own signals are unwinding.
    std::optional<QList<PresetFilter>> filters = applied ? watched->filters() : std::nullopt;
    watched->deleteLater();
    co_return filters;
}
