#pragma once

#include <QLocale>
#include <QString>

// The interface language the app currently shows. Carries no texts: each
// place writes its English text in tr() and takes the Russian one from the
// translation catalogue exactly when the current localisation is Russian.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual QString languageCode() const = 0;
    bool isRussian() const { return languageCode() == QLatin1String("ru"); }

    // The localisation in effect: Russian while the default locale is
    // Russian (AppLanguage sets it), else English.
    static const AppLocalizations& current();

    // True for locales whose language is English or Russian.
    static bool isSupported(const QLocale& locale);

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("en"); }
};

class AppLocalizationsRu final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("ru"); }
};

// The localisation of a supported locale; an unsupported one is a
// programming error (ArgumentError).
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);
