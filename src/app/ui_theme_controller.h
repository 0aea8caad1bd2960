#pragma once

#include "app/ui_theme_state.h"
#include "core/state/observable.h"

class PreferenceStore;

// The app-wide appearance (uiThemeProvider). Starts as auto mode with the
// palettes of the default base, then takes the stored appearance at once.
// Each change replaces the state first and stores it afterwards; only the
// light palette's colours are stored, as 32-bit ARGB numbers.
class UiThemeController : public Observable<UiThemeState> {
public:
    explicit UiThemeController(PreferenceStore& prefs, QObject* parent = nullptr);

    void setMode(UiThemeMode mode);
    // Derives both palettes from a new base colour.
    void setThemeBase(QColor base);

private:
    using Observable<UiThemeState>::set;
    void _load();
    void _persist(const UiThemeState& state);

    PreferenceStore& m_prefs;
};
