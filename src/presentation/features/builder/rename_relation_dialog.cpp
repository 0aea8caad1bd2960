/*
 * Edits a single name: the field starts with the current text selected, so typing replaces it, and
 * saving stores the trimmed text before accepting.
 */
#include "presentation/features/builder/rename_relation_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RenameRelationDialog::RenameRelationDialog(const QString& current, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("renameRelationDialog"));
    setTitle(tr("Rename collection"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_name = addLabelledField(column, body, tr("Collection name"));
    m_name->setObjectName(QStringLiteral("renameRelationName"));
    m_name->setText(current);
    setBody(body, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this, [this] {
        // Text of blanks alone gives an empty string, which differs from the unset result left by
        // cancelling.
        m_result = m_name->text().trimmed();
        accept();
    });
    m_name->setFocus();
    m_name->selectAll();
}
