/*
 * Words the refusals of a record edit, looked up by tr() at each call.
 */
#pragma once

#include "data/repositories/entity_repo_messages.h"

#include <QCoreApplication>

// The record repository's texts in the current language.
class LocalizedEntityRepoMessages : public EntityRepoMessages {
    Q_DECLARE_TR_FUNCTIONS(LocalizedEntityRepoMessages)
public:
    QString editBlockedByRule() const override { return tr("Editing is blocked by a rule."); }
    // The reason is inserted as it comes; only the sentence around it is translated.
    QString editRuleNotChecked(const QString& reason) const override {
        return tr("An edit rule could not be checked, so the change was not saved: %1").arg(reason);
    }
};
