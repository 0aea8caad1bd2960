/*
 * Compares the template update messages with a table of expected English and Russian texts. An
 * entry pairs a small function, which calls one message method, with both wordings, so one table
 * serves the localised class, the built-in class and the translated run. The English round runs
 * without a translator. For the Russian round the translator is installed, the texts are collected
 * in table order, and it is removed before they are compared by index.
 */
#include "presentation/features/templates/localized_template_update_messages.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One message and its expected wordings. The function takes the built-in class by const reference,
// so the same entry can be run on the localised object too.
struct UpdateMessageCase {
    std::function<QString(const TemplateUpdateMessages&)> text;
    // Both wordings are UTF-8 literals, so the test converts them with fromUtf8 before comparing.
    const char* english;
    const char* russian;
};

// Returns one shared table, built on the first call. Its fixed order matters, as the Russian round
// matches the text at index i with the case at index i.
const std::vector<UpdateMessageCase>& updateMessageCases() {
    using M = const TemplateUpdateMessages&;
    // Sample arguments such as 3, 12 or "disk full" must turn up in the expected texts. The field
    // names t%2 and f%1 guard the way arguments are filled in: on a pattern "%1.%2", arg("t%2")
    // gives "t%2.%2", and a following arg("f%1") would give "tf%1.f%1". Filling both places in one
    // arg() call keeps "t%2.f%1".
    static const std::vector<UpdateMessageCase> cases = {
        {[](M m) { return m.differentProduct(); }, "This DB belongs to another product.",
         "Эта БД относится к другому продукту."},
        {[](M m) { return m.differentTemplate(); }, "This DB was created from another template.",
         "Эта БД создана из другого шаблона."},
        {[](M m) { return m.versionNotNewer(); },
         "Selected template version is not newer than the installed DB version.",
         "Выбранная версия шаблона не новее установленной в БД."},
        {[](M m) { return m.safeLineMissing(); }, "This template version has no safe update line.",
         "Для этой версии шаблона не задана безопасная линия обновления."},
        {[](M m) { return m.localFingerprintMissing(); },
         "Current DB has no template line fingerprint. Use expert mode.",
         "Текущая БД не содержит fingerprint линии шаблона. Используйте экспертный режим."},
        {[](M m) { return m.structureDiverged(); }, "DB structure diverged from the expected template version.",
         "Структура БД ушла от ожидаемой версии шаблона."},
        {[](M m) { return m.sameVersionRestore(); },
         "The same template version is selected. Metadata will be restored over the current DB.",
         "Выбрана та же версия шаблона. Будет выполнено восстановление меты поверх текущей БД."},
        {[](M m) { return m.familyMismatchExpert(); },
         "Template family does not match. Expert Override will be allowed only after additional confirmation.",
         "Template family не совпадает. Expert Override будет разрешен только после дополнительного подтверждения."},
        {[](M m) { return m.fingerprintMismatchExpert(); },
         "Fingerprint line does not match. Template-owned metadata will be forcibly overwritten.",
         "Fingerprint линии не совпадает. Будет выполнена принудительная перезапись template-owned meta."},
        {[](M m) { return m.expertMayOverwriteMeta(); }, "Expert mode may overwrite manual changes in metadata tables.",
         "Экспертный режим может перезаписать ручные изменения в мета-таблицах."},
        {[](M m) { return m.oldPublisherPayload(); },
         "Template was published by an older app version: replaceable metadata payload completeness is not confirmed.",
         "Шаблон опубликован старой версией приложения: не подтверждена полнота replaceable meta payload."},
        {[](M m) { return m.extraTablesKept(3); }, "The DB has extra tables: 3. They will be kept.",
         "В БД есть дополнительные таблицы: 3. Они будут сохранены."},
        {[](M m) { return m.extraColumnsKept(12); }, "The DB has extra fields: 12. They will be kept.",
         "В БД есть дополнительные поля: 12. Они будут сохранены."},
        {[](M m) { return m.incompleteMetaPayload(QStringLiteral("meta_rule, view_template")); },
         "Template metadata payload is incomplete. Missing sections: meta_rule, view_template.",
         "Шаблонный meta payload неполный. Отсутствуют разделы: meta_rule, view_template."},
        {[](M m) { return m.undeclaredMetaPayloadSections(QStringLiteral("calendar_view")); },
         "Payload contains extra replaceable metadata sections outside manifest: calendar_view.",
         "В payload есть лишние replaceable meta разделы вне manifest: calendar_view."},
        // Names holding "%1"/"%2" stay as they are.
        {[](M m) { return m.incompatibleFieldType(QStringLiteral("t%2"), QStringLiteral("f%1")); },
         "Field \"t%2.f%1\" type is incompatible with the template.", "Тип поля \"t%2.f%1\" несовместим с шаблоном."},
        {[](M m) { return m.missingEntityTable(QStringLiteral("orders"), QStringLiteral("order")); },
         "Table \"orders\" for entity \"order\" is missing in the DB and in the template.",
         "Таблица \"orders\" для сущности \"order\" отсутствует в БД и в шаблоне."},
        {[](M m) { return m.missingRequiredMetaField(QStringLiteral("people"), QStringLiteral("phone")); },
         "Field \"people.phone\" required by template metadata is missing in the DB.",
         "В БД отсутствует поле \"people.phone\", обязательное для шаблонной меты."},
        {[](M m) { return m.cannotAddRequiredFieldWithoutDefault(QStringLiteral("people"), QStringLiteral("email")); },
         "Cannot add required field \"people.email\" without default to a non-empty table.",
         "Нельзя добавить обязательное поле \"people.email\" без default в непустую таблицу."},
        {[](M m) { return m.updateLogNotWritten(QStringLiteral("disk full")); },
         "The update log could not be written: disk full", "Журнал обновления не удалось записать: disk full"},
    };
    return cases;
}

// The English round checks both classes against the same wording, so a text changed in one of them
// has to be changed in the other and in the table. The Russian round uses the localised class
// alone.
TEST(LocalizedTemplateUpdateMessagesTest, EveryTextInEnglishAndRussian) {
    const LocalizedTemplateUpdateMessages localized;
    const TemplateUpdateMessages builtIn;
    for (const UpdateMessageCase& c : updateMessageCases()) {
        // This has to run before the translator is installed, since the localised texts would come
        // out in Russian afterwards.
        EXPECT_EQ(c.text(localized), QString::fromUtf8(c.english));
        EXPECT_EQ(c.text(builtIn), QString::fromUtf8(c.english));
    }

    QTranslator russian;
    // An ASSERT, because without the translation the loop below would compare English texts with
    // the Russian wordings and bury the real cause under many failures.
    ASSERT_TRUE(russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&russian);
    QStringList texts;
    // The texts are finished strings by now, so removing the translator on the next line does not
    // change them.
    for (const UpdateMessageCase& c : updateMessageCases()) texts.append(c.text(localized));
    QCoreApplication::removeTranslator(&russian);
    for (size_t i = 0; i < updateMessageCases().size(); ++i) {
        // Qt lists are indexed with the signed qsizetype and the vector with size_t, hence the
        // cast.
        EXPECT_EQ(texts[qsizetype(i)], QString::fromUtf8(updateMessageCases()[i].russian));
    }
}

}  // namespace
