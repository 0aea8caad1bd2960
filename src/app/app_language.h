#pragma once

#include "app/app_localizations.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QTranslator>

#include <functional>
#include <memory>

class AppLocaleController;

// Applies the language setting to the whole app: installs the app's Russian
// catalogue and the toolkit's own Russian texts (or removes them for
// English), makes the language the default locale and the current
// AppLocalizations. Installing or removing a catalogue sends every widget a
// LanguageChange event, on which it sets its texts again.
class AppLanguage : public QObject {
    Q_OBJECT
public:
    using DeviceLocales = std::function<QList<QLocale>()>;

    // Follows the controller from now on; the device's locales are asked
    // whenever the setting is System (the system's UI languages by default).
    // The toolkit's catalogues come from `toolkitTranslations` (Qt's own
    // translations folder when empty); without them the toolkit's texts stay
    // English.
    explicit AppLanguage(AppLocaleController& controller, DeviceLocales deviceLocales = {},
                         QString toolkitTranslations = {}, QObject* parent = nullptr);
    ~AppLanguage() override;

    // The language currently applied ("en" or "ru").
    QLocale locale() const { return m_locale; }

    // The system's preferred UI languages, in order.
    static QList<QLocale> systemLocales();

private:
    void apply();

    AppLocaleController& m_controller;
    DeviceLocales m_deviceLocales;
    QString m_toolkitTranslations;
    QLocale m_locale{QLocale::English};
    bool m_russian = false;
    std::unique_ptr<QTranslator> m_appTranslator;
    std::unique_ptr<QTranslator> m_toolkitTranslator;
};
