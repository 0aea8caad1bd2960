#pragma once

#include "data/repositories/entity_repo_messages.h"

#include <QCoreApplication>

// The record repository's texts in the current language.
class LocalizedEntityRepoMessages : public EntityRepoMessages {
    Q_DECLARE_TR_FUNCTIONS(LocalizedEntityRepoMessages)
public:
    QString editBlockedByRule() const override { return tr("Editing is blocked by a rule."); }
};
