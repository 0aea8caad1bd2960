/*
 * Lays out a field chooser beside or above a button that builds a source expression, and reports
 * both choices through the callbacks in Args. The row does not store the outcome itself; the owner
 * learns of it from onField and onSource, either of which may be left unset.
 */
#include "presentation/features/builder/delete_condition_source_row.h"

#include "presentation/features/builder/formula_builder_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

DeleteConditionSourceRow::DeleteConditionSourceRow(Args args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("deleteConditionSourceRow"));
    auto* row = new QBoxLayout(m_args.compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->addWidget(new QLabel(tr("Deleted table field"), this));
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("deleteConditionField"));
    for (const builder::FieldRow& field : m_args.deletedFields) m_field->addItem(field.label, field.name);
    // No field, or one that is not among the deleted table's fields, gives -1 and the combo shows
    // no choice.
    m_field->setCurrentIndex(m_args.field ? m_field->findData(*m_args.field) : -1);
    // activated fires only for the user's choice, so the preselection above is not reported.
    connect(m_field, &QComboBox::activated, this, [this](int index) {
        if (m_args.onField) m_args.onField(m_field->itemData(index).toString());
    });
    fieldColumn->addWidget(m_field);
    row->addLayout(fieldColumn, 1);
    m_source = new QPushButton(tr("Select source field"), this);
    m_source->setObjectName(QStringLiteral("deleteConditionSource"));
    connect(m_source, &QPushButton::clicked, this, [this] {
        const std::optional<QString> built =
            FormulaBuilderDialog::build(this, FormulaBuilderArgs{m_args.currentFields, std::nullopt, m_args.nodes, {}});
        // A builder closed without an expression reports nothing.
        if (built && m_args.onSource) m_args.onSource(*built);
    });
    row->addWidget(m_source, 0, m_args.compact ? Qt::AlignLeft : Qt::AlignBottom);
}
