#pragma once

#include "core/state/observable.h"

#include <QList>
#include <QLocale>

class PreferenceStore;

// The interface language setting, stored under app_locale as "system", "en"
// or "ru".
enum class AppLocaleMode { system = 0, en = 1, ru = 2 };

struct AppLocaleState {
    AppLocaleMode mode = AppLocaleMode::system;
    bool operator==(const AppLocaleState&) const = default;
};

// The language for the System setting: the first device locale whose
// language is English or Russian (region and script ignored), else English.
QLocale resolveAppLocaleList(const QList<QLocale>& deviceLocales);

// The app-wide language setting (appLocaleProvider). Starts as system, then
// takes the stored mode at once; each change replaces the state, then stores.
class AppLocaleController : public Observable<AppLocaleState> {
public:
    explicit AppLocaleController(PreferenceStore& prefs, QObject* parent = nullptr);

    void setMode(AppLocaleMode mode);

    // The language this setting chooses on a device with the given locales.
    QLocale resolvedLocale(const QList<QLocale>& deviceLocales) const;

private:
    using Observable<AppLocaleState>::set;
    void _load();

    PreferenceStore& m_prefs;
};
