/*
 * Publishes through the fixture's fake server with the Russian catalogue installed and compares
 * the texts that come out. One test goes through a linked publish, a full one and two that fail,
 * passing the localized messages to each call; the steps share dbFile, prefs and the server's
 * request list, so their order matters.
 */
#include "application/cloud/localized_cloud_schema_publish_messages.h"
#include "support/cloud/cloud_publish_fixture.h"

#include <QTranslator>

namespace {

// The publisher's texts under the app's Russian catalogue: the maintenance
// note the server is sent and the failure shown to the user.
class CloudSchemaPublishRussianTest : public CloudPublishFixture {
protected:
    void SetUp() override {
        CloudPublishFixture::SetUp();
        // Stops the test if the catalogue is not in the resources, rather than comparing against
        // untranslated texts.
        ASSERT_TRUE(m_russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&m_russian);
    }
    // A translator applies to the whole application, so it must not stay installed for later
    // tests.
    void TearDown() override { QCoreApplication::removeTranslator(&m_russian); }

    static CloudSchemaPublishService::Messages russian() {
        return std::make_shared<const LocalizedCloudSchemaPublishMessages>();
    }

private:
    QTranslator m_russian;
};

TEST_F(CloudSchemaPublishRussianTest, NoteAndFailuresAreRussian) {
    // Links the file to "shop", the target of the linked publish.
    runSql(dbFile, QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
    const auto linked = runToEnd(service.publishLinkedDbStructure(dbFile, std::nullopt, russian()));
    ASSERT_FALSE(linked.error) << failureText(linked.error).toStdString();
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/maintenance")).first().json()["note"],
              "Идет обновление структуры");

    const auto full = publish(QStringLiteral("shop"), false, std::nullopt, false, russian());
    ASSERT_FALSE(full.error) << failureText(full.error).toStdString();
    // The list still holds the linked publish's requests, so the full upload's note is read at
    // index 2.
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/maintenance"))[2].json()["note"], "Идет выгрузка БД");

    dbFile = makeDb(QStringLiteral("bare.bq"), QStringLiteral("CREATE TABLE t (a);"));
    EXPECT_EQ(failureText(publish(QStringLiteral("shop"), false, std::nullopt, false, russian()).error),
              QStringLiteral("Валидация выгрузки не пройдена: meta_entity is missing"));

    // dbFile is still the bare file, yet the settings error is expected: the settings are checked
    // before the file is validated.
    prefs.remove(QStringLiteral("cloud_email"));
    EXPECT_EQ(failureText(publish(QStringLiteral("shop"), false, std::nullopt, false, russian()).error),
              QStringLiteral("Заполните облачные настройки."));
    // These texts are read directly, without provoking the failures they describe.
    const LocalizedCloudSchemaPublishMessages m;
    EXPECT_EQ(m.targetCloudDbMissing(), QStringLiteral("Не указана целевая облачная БД."));
    EXPECT_EQ(m.serverTimeout(), QStringLiteral("Таймаут ответа сервера"));
    EXPECT_EQ(m.storageLimit(), QStringLiteral("Достигнут лимит облачного хранилища. Удалите ненужные облачные БД или "
                                               "обратитесь в поддержку."));
}

}  // namespace
