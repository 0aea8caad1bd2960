#include "application/records/browser_record_store.h"

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

FieldMeta field(const char* name) {
    FieldMeta f;
    f.name = QLatin1String(name);
    return f;
}

LookupFieldMeta lookup(const char* fieldName, const char* labelField) {
    return LookupFieldMeta{QLatin1String(fieldName), QStringLiteral("city"), QLatin1String(labelField), std::nullopt,
                           false};
}

}  // namespace

// An encrypted file with "city" (a name with spaces around it, a blank name)
// and "trip", whose two lookups point at "city" with different label fields.
class BrowserRecordStoreTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        for (const char* sql : {
                 "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT, code TEXT)",
                 "CREATE TABLE trip (id INTEGER PRIMARY KEY, title TEXT, from_id INTEGER, to_id INTEGER, note TEXT)",
                 "INSERT INTO city VALUES (1, '  Москва ', 'MOW'), (2, '   ', 'OSL'), (3, NULL, 'RIX')",
                 "INSERT INTO trip VALUES (10, 'North', 1, 2, 'n'), (11, 'South', NULL, 3, 's')",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        EntityMeta city;
        city.entityKey = city.tableName = QStringLiteral("city");
        city.keyField = QStringLiteral("name");
        city.fields = {field("id"), field("name"), field("code")};
        EntityMeta trip;
        trip.entityKey = trip.tableName = QStringLiteral("trip");
        trip.keyField = QStringLiteral("title");
        trip.fields = {field("id"), field("title"), field("from_id"), field("to_id"), field("note")};
        trip.lookups = {lookup("from_id", "name"), lookup("to_id", "code")};
        m_registry = std::make_shared<const MetaRegistry>(MetaRegistry{{city.entityKey, city}, {trip.entityKey, trip}});
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
    }
    void TearDown() override {
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    const EntityMeta& trip() const { return *m_registry->constFind(QStringLiteral("trip")); }
    static std::optional<SqlValue> labelOf(const BrowserRecordStore::GridRow& row, const char* field,
                                           const SqlValue& id) {
        const auto labels = row.labels.value(QLatin1String(field));
        if (!labels) return std::nullopt;
        const auto it = labels->find(id);
        if (it == labels->end()) return std::nullopt;
        return it->second;
    }

    MemoryPreferenceStore m_prefs;
    std::shared_ptr<const MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_repo;
};

// The row a save patches into the grid is the one a row load would read:
// the key, the key field and the preset's columns, and a label for each
// filled lookup, every lookup to a table labelled by its first label field.
TEST_F(BrowserRecordStoreTest, GridRowReadsTheRecordAsTheGridShowsIt) {
    BrowserRecordStore store(*m_repo);
    const ViewPreset preset(1, QStringLiteral("trip"), QStringLiteral("Base"), {"from_id", "to_id"});

    const auto north = store.gridRow(trip(), preset, SqlValue(10));
    ASSERT_TRUE(north);
    EXPECT_EQ(north->values.keys(), QStringList({"id", "title", "from_id", "to_id"}));
    EXPECT_EQ(north->values.value(QStringLiteral("title")), SqlValue(QStringLiteral("North")));
    EXPECT_EQ(labelOf(*north, "from_id", SqlValue(1)), SqlValue(QStringLiteral("  Москва ")));
    EXPECT_EQ(labelOf(*north, "to_id", SqlValue(2)), SqlValue(QStringLiteral("   ")));

    const auto south = store.gridRow(trip(), preset, SqlValue(11));
    ASSERT_TRUE(south);
    EXPECT_FALSE(south->labels.contains(QStringLiteral("from_id")));
    EXPECT_TRUE(south->labels.contains(QStringLiteral("to_id")));

    // A key given as text finds the record as the grid's filter does.
    EXPECT_TRUE(store.gridRow(trip(), preset, SqlValue(QStringLiteral("10"))));
    EXPECT_FALSE(store.gridRow(trip(), preset, SqlValue(12)));
}

TEST_F(BrowserRecordStoreTest, RecordLabelIsTrimmedAndNoneWhenItCannotNameTheRecord) {
    BrowserRecordStore store(*m_repo);
    const struct {
        const char* entity;
        qint64 id;
        const char* labelField;
        std::optional<QString> label;
    } cases[] = {
        {"city", 1, "name", QStringLiteral("Москва")},
        {"city", 1, "code", QStringLiteral("MOW")},
        {"city", 2, "name", std::nullopt},     // blank
        {"city", 3, "name", std::nullopt},     // null
        {"city", 9, "name", std::nullopt},     // no such record
        {"harbour", 1, "name", std::nullopt},  // no such table: the read fails
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.recordLabel(QLatin1String(c.entity), SqlValue(c.id), QLatin1String(c.labelField)), c.label)
            << c.entity << " " << c.id << " " << c.labelField;
    }
}
