#pragma once

#include "application/builder/builder_field_edit_dialogs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

// The real dialogs of the field operations, modal over the page.
class BuilderFieldEditDialogBox : public builder::BuilderFieldEditDialogs {
    Q_DECLARE_TR_FUNCTIONS(BuilderFieldEditDialogBox)
public:
    explicit BuilderFieldEditDialogBox(QWidget* parent) : m_parent(parent) {}

    std::optional<builder::EditFieldResult> askEditField(const builder::EditFieldInputs& inputs,
                                                         const Check& check) override;
    bool confirmDeleteField(const QString& label, const BuilderFieldDeleteImpact& impact) override;

    // The paragraphs of "Delete field?".
    static QStringList deleteFieldText(const QString& label, const BuilderFieldDeleteImpact& impact);

private:
    QPointer<QWidget> m_parent;
};
