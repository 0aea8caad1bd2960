/*
 * Puts translated texts behind the BuilderRepoMessages interface, so that code holding only the
 * interface needs no translation calls.
 */
#pragma once

#include "application/builder/builder_repo_messages.h"

#include <QCoreApplication>

// BuilderRepo's texts in the language of the page that made it.
class LocalizedBuilderRepoMessages : public BuilderRepoMessages {
    // Supplies tr() without Q_OBJECT and uses the class name as translation context; after a
    // rename, existing translations would no longer be found.
    Q_DECLARE_TR_FUNCTIONS(LocalizedBuilderRepoMessages)
public:
    QString invalidFieldName(const QString& name) const override;
    QString fieldAlreadyExists(const QString& name) const override;
    QString tableInUse(const QString& name) const override;
    QString leftoverColumnBlocksRename(const QString& name) const override;
    QString invalidExpression(const QString& error) const override;
    QString pathCountLabel() const override;
    QString pathSumPrefix() const override;
};
