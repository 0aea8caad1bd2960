/*
 * Picks between two constant text sets, either by the current default locale or by a locale passed
 * in.
 */
#include "app/app_localizations.h"

#include "core/errors/app_exception.h"

namespace {
const AppLocalizationsEn kEnglish;
const AppLocalizationsRu kRussian;
}  // namespace

const AppLocalizations& AppLocalizations::current() {
    // AppLanguage makes the applied language the default locale.
    return QLocale().language() == QLocale::Russian ? static_cast<const AppLocalizations&>(kRussian) : kEnglish;
}

bool AppLocalizations::isSupported(const QLocale& locale) {
    return locale.language() == QLocale::English || locale.language() == QLocale::Russian;
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale) {
    if (locale.language() == QLocale::English) return kEnglish;
    if (locale.language() == QLocale::Russian) return kRussian;
    // Unlike current(), which falls back to English, this lookup rejects other languages, so
    // callers can test with isSupported first.
    throw ArgumentError(QStringLiteral("Unsupported interface language: ") + locale.name());
}
