/*
 * Edits a list of value and unit pairs, with one row of widgets for each entry. m_rows is the data
 * and the widgets are only a view of it: typing and choosing write straight into m_rows, while
 * adding or removing an entry changes the list and then rebuilds all rows. Save copies the list
 * into m_result, and ask passes that copy through a filter before returning it.
 */
#include "presentation/features/builder/date_modifiers_dialog.h"

#include "application/builder/formula_date_math.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The font is 85% of the label's own size, for example 8.5 pt from 10 pt.
QLabel* smallLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

}  // namespace

DateModifiersDialog::DateModifiersDialog(QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("dateModifiersDialog"));
    setTitle(tr("Date modifiers"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(smallLabel(tr("Supported: number / formula / N and i"), body));
    m_rowsBox = new QWidget(body);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    column->addWidget(m_rowsBox);
    auto* add = new QPushButton(tr("Add"), body);
    add->setObjectName(QStringLiteral("dateModifiersAdd"));
    add->setProperty("buttonStyle", QStringLiteral("text"));
    // A push button in a dialog is an auto-default one, so without this Enter in a value field
    // could press "Add".
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &DateModifiersDialog::addRow);
    column->addWidget(add, 0, Qt::AlignLeft);
    setBody(body, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this, [this] {
        m_result = m_rows;
        accept();
    });
    // Comes last, as rebuild needs the rows' layout; it also ensures that the list never starts
    // empty.
    addRow();
}

void DateModifiersDialog::addRow() {
    m_rows.append(builder::DateModifier{});
    rebuild();
}

// Makes every row anew from m_rows. The handlers below capture the row's index, which stays right
// only because each insertion or removal comes through here.
void DateModifiersDialog::rebuild() {
    clearLayout(m_rowsLayout);
    const QString units[] = {QStringLiteral("day"), QStringLiteral("month"), QStringLiteral("year")};
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* row = new QWidget(m_rowsBox);
        row->setObjectName(QStringLiteral("dateModifierRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* valueColumn = new QVBoxLayout;
        valueColumn->setSpacing(2);
        auto* value = new QLineEdit(m_rows[i].value, row);
        value->setObjectName(QStringLiteral("dateModifierValue"));
        value->setPlaceholderText(tr("Value (number or expression)"));
        value->setToolTip(tr("Value (number or expression)"));
        // Only stores the text: a rebuild at each keystroke would replace the field being typed
        // in. textEdited stays silent for text set by code.
        connect(value, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_rows[i].value = text; });
        valueColumn->addWidget(value);
        valueColumn->addWidget(smallLabel(tr("number / formula / N and i"), row));
        line->addLayout(valueColumn, 1);
        auto* unit = new QComboBox(row);
        unit->setObjectName(QStringLiteral("dateModifierUnit"));
        unit->setFixedWidth(140);
        unit->setToolTip(tr("Unit"));
        unit->addItem(tr("day"), units[0]);
        unit->addItem(tr("month"), units[1]);
        unit->addItem(tr("year"), units[2]);
        // The choice is found by the stored unit, not by the translated text.
        unit->setCurrentIndex(unit->findData(m_rows[i].unit));
        connect(unit, &QComboBox::activated, this,
                [this, i, unit](int) { m_rows[i].unit = unit->currentData().toString(); });
        line->addWidget(unit, 0, Qt::AlignTop);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("dateModifierDelete"));
        remove->setText(QStringLiteral("✕"));
        remove->setAutoRaise(true);
        // The last remaining row cannot go, so its button is disabled; the handler checks the size
        // again before removing.
        remove->setEnabled(m_rows.size() > 1);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (m_rows.size() <= 1) return;
            m_rows.removeAt(i);
            // Removing row 0 of three moves the entries 1 and 2 to 0 and 1, so the captured
            // indices must be renewed.
            rebuild();
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        m_rowsLayout->addWidget(row);
    }
}

std::optional<QList<builder::DateModifier>> DateModifiersDialog::ask(QWidget* parent) {
    const auto chosen =
        ModalRun::ask(new DateModifiersDialog(parent), [](DateModifiersDialog& dialog) { return dialog.result(); });
    // A cancelled dialog gives no value, which differs from a saved list that is empty after the
    // filter.
    if (!chosen) return std::nullopt;
    return builder::FormulaDateMath::keptDateModifiers(*chosen);
}
