/*
 * Implements the dialog interface of the field and relation operations with widgets. The methods
 * override those of builder::BuilderFieldsDialogs, so callers can hold that type and stay free of
 * widgets; the one piece of state is the parent widget.
 */
#pragma once

#include "application/builder/builder_fields_dialogs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

// The real dialogs of the Fields and Relations tabs' operations, modal over
// the page.
class BuilderFieldsDialogBox : public builder::BuilderFieldsDialogs {
    // Supplies tr() with this class's name as translation context, without Q_OBJECT.
    Q_DECLARE_TR_FUNCTIONS(BuilderFieldsDialogBox)
public:
    explicit BuilderFieldsDialogBox(QWidget* parent) : m_parent(parent) {}

    std::optional<builder::NewFieldResult> askNewField(const builder::NewFieldRequest& request) override;
    std::optional<builder::NewFormulaResult> askNewFormula(const builder::NewFormulaRequest& request) override;
    std::optional<builder::LayoutItemResult> askLayoutItem(const QString& kind, const std::optional<QString>& label,
                                                           bool isHidden) override;
    std::optional<builder::RelationResult> askRelation(
        const QList<builder::EntityRow>& entities,
        const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity) override;
    std::optional<QString> askRelationName(const QString& current) override;
    std::optional<QStringList> pickDisplayFields(const QList<builder::FieldRow>& fields,
                                                 const QStringList& selected) override;

private:
    // Not owned. QPointer turns null when the widget is destroyed, so a later dialog gets a null
    // parent and not a dangling one.
    QPointer<QWidget> m_parent;
};
