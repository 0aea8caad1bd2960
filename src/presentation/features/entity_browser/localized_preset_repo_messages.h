/*
 * Words two preset store failures behind the PresetRepoMessages interface.
 */
#pragma once

#include "data/repositories/preset_repo_messages.h"

#include <QCoreApplication>

// The view preset store's texts in the current language.
class LocalizedPresetRepoMessages : public PresetRepoMessages {
    // The class name becomes the translation context, so translation files have to follow a
    // rename.
    Q_DECLARE_TR_FUNCTIONS(LocalizedPresetRepoMessages)
public:
    QString presetTablesMissing() const override {
        return tr("Preset tables are missing in DB. Update the template DB.");
    }
    QString baseTemplateCannotDelete() const override { return tr("The Base template cannot be deleted."); }
};
