/*
 * Builds a list with one checkable row per offered field and keeps the chosen names in step with
 * the ticks. The constructor fills the rows from the given selection, and each later change of a
 * row edits that selection directly. "Save" copies it into the result before the dialog closes,
 * and the static entry point runs the dialog modally and hands that result back.
 */
#include "presentation/features/builder/multi_field_picker_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QListWidget>
#include <QPushButton>

MultiFieldPickerDialog::MultiFieldPickerDialog(const QList<builder::FieldRow>& fields, const QStringList& selected,
                                               const QString& title, QWidget* parent)
    : DialogFrame(parent), m_selected(selected) {
    setObjectName(QStringLiteral("multiFieldPickerDialog"));
    setTitle(title);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("multiFieldPickerList"));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const builder::FieldRow& field : fields) {
        auto* item = new QListWidgetItem(field.label + QLatin1Char('\n') + field.name, m_list);
        item->setData(Qt::UserRole, field.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_selected.contains(field.name) ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the rows are filled, because setCheckState() on a listed item emits
    // itemChanged too. Connected earlier, a given selection of {a} would become {a, a}, and
    // unticking the row once would still leave one a behind.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const QString name = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked) {
            m_selected << name;
        } else {
            m_selected.removeOne(name);
        }
    });
    setBody(m_list, 420, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this, [this] {
        m_result = m_selected;
        accept();
    });
}

std::optional<QStringList> MultiFieldPickerDialog::pick(QWidget* parent, const QList<builder::FieldRow>& fields,
                                                        const QStringList& selected, const QString& title) {
    return ModalRun::ask(new MultiFieldPickerDialog(fields, selected, title, parent),
                         [](MultiFieldPickerDialog& dialog) { return dialog.result(); });
}
