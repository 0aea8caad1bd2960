/*
 * Tests how creating, deleting and applying presets changes the one that is active for a table.
 * The service changes presets through the repository, and the tests read the active preset back
 * from that same repository instead of relying on the returned object alone. What one call leaves
 * behind is therefore visible to the next through the database.
 */
#include "application/presets/preset_service.h"

#include "data/repositories/preset_db_repo.h"
#include "support/db_test_support.h"
#include "support/preset_tables.h"

#include <gtest/gtest.h>

#include <memory>

// An encrypted file with the preset tables and a table "task" (id, title,
// status); the service over its preset store.
class PresetServiceTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        createPresetTables(exec());
        m_repo = std::make_unique<PresetDbRepo>(exec());
        m_task.entityKey = m_task.tableName = QStringLiteral("task");
        for (const char* name : {"id", "title", "status"}) {
            FieldMeta f;
            f.name = QLatin1String(name);
            m_task.fields.append(f);
        }
    }
    void TearDown() override {
        // The repository works on the connection of the base fixture, so it has to go before the
        // base tears that down.
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    // A new service for each call: a result that outlasts the call must have been stored by the
    // repository.
    PresetService service() { return PresetService(*m_repo); }
    qint64 activeId() { return m_repo->getActivePreset(m_task).id(); }

    std::unique_ptr<PresetDbRepo> m_repo;
    EntityMeta m_task;
};

TEST_F(PresetServiceTest, CreatedPresetBecomesTheActiveOne) {
    // The base preset exists first, so the new preset has to take over from another one and is not
    // active merely for want of a choice.
    const qint64 base = m_repo->getOrCreateBasePreset(m_task).id();
    const ViewPreset created = service().createPreset(m_task, QStringLiteral("Open"), {"title", "status"});
    EXPECT_NE(created.id(), base);
    EXPECT_EQ(activeId(), created.id());
    EXPECT_EQ(m_repo->getActivePreset(m_task).columns(), QStringList({"title", "status"}));
}

// Deleting tells which preset the table shows afterwards: the active one
// when another was deleted, a new base preset when the base itself was.
TEST_F(PresetServiceTest, DeleteReturnsThePresetActiveAfterwards) {
    const qint64 base = m_repo->getOrCreateBasePreset(m_task).id();
    const ViewPreset open = service().createPreset(m_task, QStringLiteral("Open"), {"title"});
    const ViewPreset done = service().createPreset(m_task, QStringLiteral("Done"), {"status"});
    // Done was created last and is active. Deleting Open must not disturb that, so the id of Done
    // comes back.
    EXPECT_EQ(service().deletePreset(m_task, open.id()), done.id());

    // Now the base itself is active and gets deleted. Although Done still exists, the table gets a
    // new base preset with another id and not Done.
    m_repo->setActivePreset(m_task, base);
    const qint64 after = service().deletePreset(m_task, base);
    EXPECT_NE(after, base);
    EXPECT_EQ(after, activeId());
    EXPECT_EQ(m_repo->getActivePreset(m_task).name(), PresetService::baseName());
}

TEST_F(PresetServiceTest, AppliedTemplateBecomesTheActivePreset) {
    const ViewPreset base = m_repo->getOrCreateBasePreset(m_task);
    const ViewPreset source = service().createPreset(m_task, QStringLiteral("Source"), {"status"});
    const ViewPreset templ = service().saveTemplateFromPreset(m_task, source, QStringLiteral("Shared"));

    // Without a target preset the template is imported as a new one, which leaves the preset it
    // was saved from alone.
    const ViewPreset imported = service().applyTemplate(m_task, templ, std::nullopt);
    EXPECT_NE(imported.id(), source.id());
    EXPECT_EQ(imported.columns(), QStringList{"status"});
    EXPECT_EQ(activeId(), imported.id());

    // With a target the template overwrites that preset's columns. Its id and name stay, so the
    // name Shared does not reach the base preset.
    const ViewPreset applied = service().applyTemplate(m_task, templ, base);
    EXPECT_EQ(applied.id(), base.id());
    EXPECT_EQ(applied.name(), base.name());
    EXPECT_EQ(m_repo->getActivePreset(m_task).columns(), QStringList{"status"});
    EXPECT_EQ(activeId(), base.id());
}
