/*
 * Holds the chosen language mode, reads and writes it through the preference store, and turns it
 * into a concrete locale. A fixed mode decides by itself; the system mode passes the device's list
 * to resolveAppLocaleList.
 */
#include "app/app_locale_controller.h"

#include "core/prefs/preference_store.h"

namespace {

const QString kLocaleKey = QStringLiteral("app_locale");

AppLocaleMode _modeFromRaw(const std::optional<QString>& raw) {
    // Case and outer spaces do not matter, so " RU " gives ru; a missing value or an unknown one
    // such as "de" falls back to system.
    const QString v = raw.value_or(QString()).trimmed().toLower();
    if (v == QLatin1String("en")) return AppLocaleMode::en;
    if (v == QLatin1String("ru")) return AppLocaleMode::ru;
    return AppLocaleMode::system;
}

QString rawFromMode(AppLocaleMode mode) {
    switch (mode) {
    case AppLocaleMode::en: return QStringLiteral("en");
    case AppLocaleMode::ru: return QStringLiteral("ru");
    case AppLocaleMode::system: break;
    }
    return QStringLiteral("system");
}

}  // namespace

QLocale resolveAppLocaleList(const QList<QLocale>& deviceLocales) {
    // The order of the list decides: German, Russian, English gives Russian, and German alone or
    // an empty list gives English.
    for (const QLocale& locale : deviceLocales) {
        if (locale.language() == QLocale::English) return QLocale(QLocale::English);
        if (locale.language() == QLocale::Russian) return QLocale(QLocale::Russian);
    }
    return QLocale(QLocale::English);
}

AppLocaleController::AppLocaleController(PreferenceStore& prefs, QObject* parent)
    : Observable<AppLocaleState>(AppLocaleState{}, parent), m_prefs(prefs) {
    _load();
}

void AppLocaleController::_load() { set(AppLocaleState{_modeFromRaw(m_prefs.getString(kLocaleKey))}); }

void AppLocaleController::setMode(AppLocaleMode mode) {
    set(AppLocaleState{mode});
    // Observers see the new mode before it is stored.
    m_prefs.setString(kLocaleKey, rawFromMode(mode));
}

QLocale AppLocaleController::resolvedLocale(const QList<QLocale>& deviceLocales) const {
    switch (value().mode) {
    case AppLocaleMode::en: return QLocale(QLocale::English);
    case AppLocaleMode::ru: return QLocale(QLocale::Russian);
    case AppLocaleMode::system: break;
    }
    return resolveAppLocaleList(deviceLocales);
}
