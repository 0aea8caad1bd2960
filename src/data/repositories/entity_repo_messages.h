#pragma once

#include <QString>

// The user-visible texts of the record repository, in plain English. Pages
// pass a subclass that answers in the current language.
class EntityRepoMessages {
public:
    virtual ~EntityRepoMessages() = default;

    // Shown when an edit rule without a message of its own blocks a change.
    virtual QString editBlockedByRule() const { return QStringLiteral("Editing is blocked by a rule."); }
};
