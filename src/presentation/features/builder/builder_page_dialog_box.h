/*
 * Declares the implementation of the page's dialog interface that opens windows; it keeps no state
 * but the widget they belong to.
 */
#pragma once

#include "application/builder/builder_page_dialogs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

// The real dialogs of the builder page's table operations, modal over the
// page.
class BuilderPageDialogBox : public builder::BuilderPageDialogs {
    // The class is no QObject, so this macro gives it tr(), with the class name as translation
    // context.
    Q_DECLARE_TR_FUNCTIONS(BuilderPageDialogBox)
public:
    explicit BuilderPageDialogBox(QWidget* parent) : m_parent(parent) {}

    std::optional<builder::NewEntityResult> askNewEntity() override;
    std::optional<builder::EditEntityResult> askEditEntity(const builder::EditEntityForm& form) override;
    bool confirmDeleteEntity(const QString& title, const BuilderEntityDeleteImpact& impact) override;
    bool confirmCleanupEntityMeta(const QString& title) override;
    std::optional<QString> askDbName() override;
    void showRepairReport(const builder::RepairReport& report) override;

    // The paragraphs of "Delete table?".
    static QStringList deleteEntityText(const QString& title, const BuilderEntityDeleteImpact& impact);

private:
    // Not owned. It turns null when the widget is destroyed, so no dialog gets a dangling parent.
    QPointer<QWidget> m_parent;
};
