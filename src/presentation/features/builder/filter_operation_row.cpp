/*
 * Builds one line of editors for a filter rule and reports changes through two callbacks. The row
 * keeps no rule of its own to read back: an edit hands the caller a changed copy, with a flag
 * telling whether the row has to be built anew. The operation decides at construction whether a
 * value box exists at all.
 */
#include "presentation/features/builder/filter_operation_row.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using namespace builder;

FilterOperationRow::FilterOperationRow(const FilterSeed& rule, bool narrow,
                                       std::function<void(const FilterSeed&, bool)> onChanged,
                                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("filterOperationRow"));
    m_operation = new QComboBox(this);
    m_operation->setObjectName(QStringLiteral("filterOperation"));
    m_operation->setToolTip(tr("Operation"));
    const QList<std::pair<QString, QString>> operations{{tr("Equals"), QStringLiteral("eq")},
                                                        {tr("Not equals"), QStringLiteral("ne")},
                                                        {tr("Contains"), QStringLiteral("like")},
                                                        {tr("Empty"), QStringLiteral("isNull")},
                                                        {tr("Not empty"), QStringLiteral("isNotNull")}};
    for (const auto& [text, op] : operations) m_operation->addItem(text, op);
    const QString op = rule.op.value_or(QString());
    // An operation outside the five stays as it is until another is picked.
    m_operation->setCurrentIndex(m_operation->findData(op));
    // activated fires only for a choice by the user, so the setCurrentIndex above reports nothing.
    // The flag is true because the new operation may need the value box to appear or go.
    connect(m_operation, &QComboBox::activated, this, [this, rule, onChanged](int index) {
        FilterSeed changed = rule;
        changed.op = m_operation->itemData(index).toString();
        if (onChanged) onChanged(changed, true);
    });

    // A rule without an operation has the empty string here and so gets a value box, as "like"
    // does; "isNull" gets none. m_value then stays null, and callers of valueBox() have to check
    // for that.
    const bool withValue = op != QLatin1String("isNull") && op != QLatin1String("isNotNull");
    if (withValue) {
        m_value = new QLineEdit(rule.value.value_or(QString()), this);
        m_value->setObjectName(QStringLiteral("filterValue"));
        m_value->setPlaceholderText(tr("Value"));
        // The flag is false because a rebuild would replace the box the user is typing in, and
        // focus and cursor would be lost.
        connect(m_value, &QLineEdit::textEdited, this, [rule, onChanged](const QString& text) {
            FilterSeed changed = rule;
            changed.value = text;
            if (onChanged) onChanged(changed, false);
        });
    }
    m_delete = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString(), this);
    m_delete->setObjectName(QStringLiteral("filterDelete"));
    m_delete->setToolTip(tr("Delete condition"));
    connect(m_delete, &QPushButton::clicked, this, [onDelete] {
        if (onDelete) onDelete();
    });

    // Narrow rows stack the editors and put the button at the right edge. Wide rows give the
    // operation 160 pixels and the rest to the value, or to a stretch in its place, so the button
    // ends up at the right either way.
    auto* box = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    if (!narrow) m_operation->setFixedWidth(160);
    box->addWidget(m_operation);
    if (m_value)
        box->addWidget(m_value, 1);
    else if (!narrow)
        box->addStretch(1);
    box->addWidget(m_delete, 0, narrow ? Qt::Alignment(Qt::AlignRight) : Qt::Alignment());
}
