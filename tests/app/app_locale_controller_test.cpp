/*
 * Checks how the language mode and the logging switch are read from and written to the preference
 * store, and how a mode and the device's locales combine into one language. Each test starts from
 * an empty in-memory store. Building a second controller on the same store shows what a restart
 * would read.
 */
#include "app/app_locale_controller.h"
#include "app/app_logging_settings_controller.h"

#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

TEST(AppLocaleControllerTest, StoredValues) {
    struct Case {
        std::optional<QString> stored;
        AppLocaleMode mode;
    };
    // Case and surrounding spaces are ignored, so " RU " means Russian; an absent or unsupported
    // value falls back to the system mode.
    for (const Case& c :
         {Case{std::nullopt, AppLocaleMode::system}, Case{" RU ", AppLocaleMode::ru}, Case{"en", AppLocaleMode::en},
          Case{"de", AppLocaleMode::system}, Case{"system", AppLocaleMode::system}}) {
        MemoryPreferenceStore prefs;
        if (c.stored) prefs.setString("app_locale", *c.stored);
        EXPECT_EQ(AppLocaleController(prefs).value().mode, c.mode) << c.stored.value_or("(none)").toStdString();
    }
}

TEST(AppLocaleControllerTest, SetModeStoresTheText) {
    MemoryPreferenceStore prefs;
    AppLocaleController controller(prefs);
    // Attached after construction, so the count covers the setMode call alone.
    QSignalSpy spy(&controller, &ObservableBase::changed);
    controller.setMode(AppLocaleMode::ru);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(prefs.getString("app_locale"), "ru");
    controller.setMode(AppLocaleMode::system);
    EXPECT_EQ(prefs.getString("app_locale"), "system");
    EXPECT_EQ(AppLocaleController(prefs).value().mode, AppLocaleMode::system);
}

TEST(AppLocaleControllerTest, ResolveDeviceLocales) {
    const auto resolve = [](QStringList names) {
        QList<QLocale> locales;
        for (const QString& n : names) locales.append(QLocale(n));
        return resolveAppLocaleList(locales).language();
    };
    // The first supported locale in the device's order wins: de-DE is skipped and ru-RU is taken
    // before en-US. With no match or an empty list the result is English.
    EXPECT_EQ(resolve({"de-DE", "ru-RU", "en-US"}), QLocale::Russian);
    EXPECT_EQ(resolve({"fr-FR"}), QLocale::English);
    EXPECT_EQ(resolve({}), QLocale::English);
    EXPECT_EQ(resolve({"en-GB", "ru"}), QLocale::English);

    MemoryPreferenceStore prefs;
    AppLocaleController controller(prefs);
    EXPECT_EQ(controller.resolvedLocale({QLocale("ru-RU")}).language(), QLocale::Russian);
    controller.setMode(AppLocaleMode::en);
    // The same device list now gives English, because an explicit mode outranks it.
    EXPECT_EQ(controller.resolvedLocale({QLocale("ru-RU")}).language(), QLocale::English);
}

TEST(AppLoggingSettingsTest, OffByDefaultStoredAndReadAtEveryCall) {
    MemoryPreferenceStore prefs;
    EXPECT_FALSE(AppLoggingSettings::isEnabled(prefs));
    AppLoggingSettingsController controller(prefs);
    EXPECT_FALSE(controller.value());

    controller.setEnabled(true);
    EXPECT_TRUE(controller.value());
    EXPECT_EQ(prefs.getBool("runtime_logging_enabled"), true);
    EXPECT_TRUE(AppLoggingSettings::isEnabled(prefs));

    // A stored text that is no boolean reads as off. The static isEnabled sees the change although
    // no controller was told of it.
    prefs.setString("runtime_logging_enabled", "maybe");
    EXPECT_FALSE(AppLoggingSettings::isEnabled(prefs));
    prefs.setBool("runtime_logging_enabled", true);
    EXPECT_TRUE(AppLoggingSettingsController(prefs).value());
}

}  // namespace
