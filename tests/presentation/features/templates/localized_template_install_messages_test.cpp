/*
 * Checks that the two validation messages put the given detail after their text, first in the
 * built-in English and then in Russian from the app's translation resource.
 */
#include "presentation/features/templates/localized_template_install_messages.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(LocalizedTemplateInstallMessagesTest, WrapsTheDetailsInTheCurrentLanguage) {
    const LocalizedTemplateInstallMessages messages;
    EXPECT_EQ(messages.manifestValidationFailed(QStringLiteral("x")), "Template validation failed: x");
    EXPECT_EQ(messages.metaSchemaValidationFailed(QStringLiteral("y")), "Meta/schema validation failed: y");

    QTranslator russian;
    ASSERT_TRUE(russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&russian);
    // Fetched while the translator is installed and compared after its removal, so a failed check
    // does not run under it.
    const QString manifest = messages.manifestValidationFailed(QStringLiteral("x"));
    const QString meta = messages.metaSchemaValidationFailed(QStringLiteral("y"));
    QCoreApplication::removeTranslator(&russian);
    EXPECT_EQ(manifest, "Валидация шаблона не пройдена: x");
    EXPECT_EQ(meta, "Проверка meta/schema не пройдена: y");
}
