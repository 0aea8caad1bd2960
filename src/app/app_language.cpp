/*
 * Keeps Qt's default locale and installed translators in step with the language setting. The
 * constructor subscribes apply to the controller and then runs it once; from there each change of
 * the setting leads back to apply, which resolves the locale and swaps catalogues only when
 * Russian is switched on or off.
 */
#include "app/app_language.h"

#include "app/app_locale_controller.h"
#include "app/app_log_category.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

std::unique_ptr<QTranslator> loadTranslator(const QString& name, const QString& directory) {
    auto translator = std::make_unique<QTranslator>();
    // A missing or unreadable catalogue yields null, which callers take as nothing to install.
    if (!translator->load(name, directory)) return nullptr;
    return translator;
}

}  // namespace

AppLanguage::AppLanguage(AppLocaleController& controller, DeviceLocales deviceLocales, QString toolkitTranslations,
                         QObject* parent)
    : QObject(parent), m_controller(controller), m_deviceLocales(std::move(deviceLocales)),
      m_toolkitTranslations(std::move(toolkitTranslations)) {
    if (!m_deviceLocales) m_deviceLocales = &AppLanguage::systemLocales;
    if (m_toolkitTranslations.isEmpty()) m_toolkitTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    connect(&m_controller, &ObservableBase::changed, this, &AppLanguage::apply);
    apply();
}

AppLanguage::~AppLanguage() {
    if (m_appTranslator) QCoreApplication::removeTranslator(m_appTranslator.get());
    if (m_toolkitTranslator) QCoreApplication::removeTranslator(m_toolkitTranslator.get());
}

QList<QLocale> AppLanguage::systemLocales() {
    QList<QLocale> out;
    for (const QString& name : QLocale::system().uiLanguages()) out.append(QLocale(name));
    return out;
}

void AppLanguage::apply() {
    const QLocale locale = m_controller.resolvedLocale(m_deviceLocales());
    const bool russian = locale.language() == QLocale::Russian;
    m_locale = locale;
    // The default locale is set before any translator changes, because widgets reacting to
    // LanguageChange read their texts through AppLocalizations::current, which looks at it.
    QLocale::setDefault(locale);
    // The flag starts false, so a first run in English stops here with nothing to remove.
    if (russian == m_russian) return;
    m_russian = russian;

    if (russian) {
        m_appTranslator = loadTranslator(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n"));
        if (!m_appTranslator) qCWarning(lcApp, "The Russian catalogue is missing from the app's resources");
        m_toolkitTranslator = loadTranslator(QStringLiteral("qtbase_ru"), m_toolkitTranslations);
        // Each install sends every widget a LanguageChange event.
        if (m_toolkitTranslator) QCoreApplication::installTranslator(m_toolkitTranslator.get());
        // Qt asks the translator installed last first, so the app's own texts win over the
        // toolkit's.
        if (m_appTranslator) QCoreApplication::installTranslator(m_appTranslator.get());
    } else {
        if (m_appTranslator) QCoreApplication::removeTranslator(m_appTranslator.get());
        if (m_toolkitTranslator) QCoreApplication::removeTranslator(m_toolkitTranslator.get());
        m_appTranslator.reset();
        m_toolkitTranslator.reset();
    }
}
