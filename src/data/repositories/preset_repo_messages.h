#pragma once

#include <QString>

// The user-visible texts of the view preset store, in plain English. Pages
// pass a subclass that answers in the current language.
class PresetRepoMessages {
public:
    virtual ~PresetRepoMessages() = default;

    virtual QString presetTablesMissing() const {
        return QStringLiteral("Preset tables are missing in DB. Update the template DB.");
    }
    virtual QString baseTemplateCannotDelete() const { return QStringLiteral("The Base template cannot be deleted."); }
};
