#include "builder_repo_fixture.h"

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

namespace {

// Records written through the record repository, then structure changes
// through the builder: the records and their references must come through.
class BuilderRepoDataTest : public BuilderRepoTest {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        r.createEntity(people, people, QStringLiteral("People"), false);
        r.createEntity(orders, orders, QStringLiteral("Orders"), false);
        r.createField(people, people, QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("text"), 0, false,
                      false);
        r.createField(people, people, QStringLiteral("age"), QStringLiteral("Age"), QStringLiteral("int"), 1, false,
                      false);
        r.createField(orders, orders, QStringLiteral("person_id"), QStringLiteral("Person"), QStringLiteral("int"), 0,
                      false, false);
        r.createField(orders, orders, QStringLiteral("note"), QStringLiteral("Note"), QStringLiteral("text"), 1, false,
                      false);
        r.saveLookup(orders, QStringLiteral("person_id"), people, QStringLiteral("name"));
        r.saveLookup(people, QStringLiteral("name"), orders, QStringLiteral("note"));

        EntityRepo records = entityRepo();
        records.insert(people, SqlRow{{QStringLiteral("name"), "Ann"}, {QStringLiteral("age"), 30}});
        records.insert(people, SqlRow{{QStringLiteral("name"), "Bob"}, {QStringLiteral("age"), 41}});
        records.insert(orders, SqlRow{{QStringLiteral("person_id"), 2}, {QStringLiteral("note"), "first"}});
    }

    EntityRepo entityRepo() {
        return EntityRepo(exec(), std::make_shared<const MetaRegistry>(MetaRepo(exec()).loadRegistry()), m_prefs);
    }

    const QString people = QStringLiteral("people");
    const QString orders = QStringLiteral("orders");

private:
    MemoryPreferenceStore m_prefs;
};

TEST_F(BuilderRepoDataTest, RenameKeepsEveryRecordAndReference) {
    repo().renameField(people, people, fieldId(people, QStringLiteral("name")), QStringLiteral("name"),
                       QStringLiteral("full_name"));

    const MetaRegistry registry = MetaRepo(exec()).loadRegistry();
    const EntityMeta& p = registry[people];
    EXPECT_TRUE(p.hasField(QStringLiteral("full_name")));
    EXPECT_FALSE(p.hasField(QStringLiteral("name")));
    EXPECT_EQ(p.field(QStringLiteral("full_name")).label, QStringLiteral("Name"));
    ASSERT_EQ(p.lookups.size(), 1);
    EXPECT_EQ(p.lookups.front().fieldName, QStringLiteral("full_name"));

    EntityRepo records = entityRepo();
    const std::optional<SqlRow> ann = records.getById(people, 1);
    ASSERT_TRUE(ann);
    EXPECT_EQ((*ann)[QStringLiteral("full_name")].toText(), QStringLiteral("Ann"));
    EXPECT_EQ((*ann)[QStringLiteral("age")], SqlValue(30));
    const PagedResult all =
        records.list({QStringLiteral("full_name")}, people, std::nullopt, SortSpec{QStringLiteral("full_name"), false});
    QStringList names;
    for (const SqlRow& row : all.rows) names << row[QStringLiteral("full_name")].toText();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bob"), QStringLiteral("Ann")}));
    EXPECT_EQ(records.getById(orders, 1)->value(QStringLiteral("person_id")), SqlValue(2));
}

TEST_F(BuilderRepoDataTest, DeleteRemovesOnlyWhatDescribesTheField) {
    const QStringList columnsBefore = tableColumns(people);
    repo().deleteField(people, QStringLiteral("name"), fieldId(people, QStringLiteral("name")));

    const EntityMeta p = MetaRepo(exec()).loadRegistry()[people];
    EXPECT_FALSE(p.hasField(QStringLiteral("name")));
    EXPECT_TRUE(p.hasField(QStringLiteral("age")));
    EXPECT_TRUE(p.lookups.isEmpty());
    EXPECT_EQ(MetaRepo(exec()).loadRegistry()[orders].lookups.size(), 1) << "other entities keep their lookups";
    EXPECT_EQ(tableColumns(people), columnsBefore);
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM people ORDER BY id")),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_EQ(entityRepo().getById(people, 2)->value(QStringLiteral("age")), SqlValue(41));
}

TEST_F(BuilderRepoDataTest, StructureChangesWriteNoChangeLogEntries) {
    const QStringList logBefore = column(QStringLiteral("SELECT id || ':' || table_name FROM sync_log ORDER BY id"));
    ASSERT_EQ(logBefore.size(), 3) << "the record writes were logged";

    BuilderRepo r = repo();
    r.createField(people, people, QStringLiteral("city"), {}, QStringLiteral("text"), 2, false, false);
    r.renameField(people, people, fieldId(people, QStringLiteral("age")), QStringLiteral("age"),
                  QStringLiteral("years"));
    r.deleteField(people, QStringLiteral("city"), fieldId(people, QStringLiteral("city")));
    r.createEntity(QStringLiteral("shops"), QStringLiteral("shops"), QStringLiteral("Shops"), false);
    r.cleanupEntityMeta(orders);
    r.deleteEntity(QStringLiteral("shops"));
    r.saveFormula(people, QStringLiteral("label"), QStringLiteral("{t}.name"));
    r.repairMetaReferences();

    EXPECT_EQ(column(QStringLiteral("SELECT id || ':' || table_name FROM sync_log ORDER BY id")), logBefore);
}

}  // namespace
