#pragma once

#include <QString>

// The user-visible texts of the record repository, in plain English. Pages
// pass a subclass that answers in the current language.
class EntityRepoMessages {
public:
    virtual ~EntityRepoMessages() = default;

    // Shown when an edit rule without a message of its own blocks a change.
    virtual QString editBlockedByRule() const { return QStringLiteral("Editing is blocked by a rule."); }
    // Shown when the condition of an edit rule could not be evaluated (an
    // error, or stopped for running too long): the change is refused.
    virtual QString editRuleNotChecked(const QString& reason) const {
        return QStringLiteral("An edit rule could not be checked, so the change was not saved: %1").arg(reason);
    }
};
