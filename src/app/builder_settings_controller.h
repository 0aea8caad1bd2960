#pragma once

#include "core/state/observable.h"

class PreferenceStore;

// Builder mode (builderEnabledProvider): off at every start. Creating the
// controller stores builder_enabled as false; the stored value is never read
// back. Each change replaces the state first and stores it afterwards; it
// never navigates.
class BuilderSettingsController : public Observable<bool> {
public:
    explicit BuilderSettingsController(PreferenceStore& prefs, QObject* parent = nullptr);

    void setEnabled(bool enabled);

private:
    using Observable<bool>::set;

    PreferenceStore& m_prefs;
};
