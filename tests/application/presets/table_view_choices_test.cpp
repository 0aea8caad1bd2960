/*
 * Tests which view of a table is shown on opening and what is kept when the user changes it.
 * Presets and the active one live in the database file, while the search text, the selection and
 * the last preset chosen live in a per-device store. open combines the two, and a preset naming
 * columns the table lacks is fitted before it is shown. The tests look into both stores to see
 * which of them a call has written.
 */
#include "application/presets/table_view_choices.h"

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "support/db_test_support.h"
#include "support/preset_tables.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <memory>

// An encrypted file with the preset tables and a table "task" (id, title,
// status); the choices over its preset store and a UI-state store in memory.
class TableViewChoicesTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        createPresetTables(exec());
        m_presets = std::make_unique<PresetDbRepo>(exec());
        m_uiState = std::make_unique<SharedPrefsUiStateRepo>(m_prefs, dbPath());
        for (const char* name : {"id", "title", "status"}) {
            FieldMeta f;
            f.name = QLatin1String(name);
            m_task.fields.append(f);
        }
        m_task.entityKey = m_task.tableName = QStringLiteral("task");
        // The key field matters for fitting: title is the column shown when none of a preset's own
        // columns exists.
        m_task.keyField = QStringLiteral("title");
    }
    void TearDown() override {
        // The preset repository uses the database connection and goes before the base closes it.
        // The UI-state store is built over m_prefs and is left to the destructor.
        m_presets.reset();
        EncryptedDbTest::TearDown();
    }

    // Each call gets a new object, so whatever a later call still knows must have come from one of
    // the two stores.
    TableViewChoices choices() { return TableViewChoices(*m_presets, *m_uiState); }
    // Reads the table directly and so bypasses the code under test; -1 means that no preset id was
    // found.
    qint64 storedActiveId() {
        return scalar(QStringLiteral("SELECT preset_id FROM view_preset_active WHERE entity_key = 'task'"))
            .toInteger()
            .value_or(-1);
    }
    // A second preset of the table, stored with a column the table lacks.
    ViewPreset storedOther() {
        // Saved through the repository and not through the choices, so the missing column "gone"
        // gets into the file without being fitted. Base is then made active again, so that a later
        // switch to Other can be seen.
        const ViewPreset saved = m_presets->savePreset(m_task, QStringLiteral("Other"), {"title", "gone"});
        m_presets->setActivePreset(m_task, m_presets->getOrCreateBasePreset(m_task).id());
        return saved;
    }

    // Declared before m_uiState, which is built over it: members are destroyed in reverse order,
    // so the store outlives its user.
    MemoryPreferenceStore m_prefs;
    std::unique_ptr<PresetDbRepo> m_presets;
    std::unique_ptr<SharedPrefsUiStateRepo> m_uiState;
    EntityMeta m_task;
};

TEST_F(TableViewChoicesTest, OpenShowsTheBasePresetAndWhatThisDeviceKept) {
    // No preset has been created yet, so open itself has to provide the base preset and make it
    // the active one in the file.
    const TableViewChoices::Opened fresh = choices().open(m_task);
    EXPECT_EQ(fresh.preset.name(), PresetDbRepo::kBaseName);
    EXPECT_EQ(fresh.preset.id(), storedActiveId());
    EXPECT_TRUE(fresh.searchText.isEmpty());
    // Nothing selected may come back as an invalid or as a null QVariant; both are accepted.
    EXPECT_TRUE(!fresh.selectedId.isValid() || fresh.selectedId.isNull());

    choices().rememberSearch(QStringLiteral("task"), QStringLiteral("abc"));
    choices().rememberSelection(QStringLiteral("task"), QVariant(qint64(7)));
    const TableViewChoices::Opened kept = choices().open(m_task);
    EXPECT_EQ(kept.searchText, QStringLiteral("abc"));
    EXPECT_EQ(kept.selectedId.toLongLong(), 7);

    // An invalid value clears the remembered selection. The search text is checked afterwards
    // because it is kept separately and must not be lost with it.
    choices().rememberSelection(QStringLiteral("task"), QVariant());
    const TableViewChoices::Opened cleared = choices().open(m_task);
    EXPECT_TRUE(!cleared.selectedId.isValid() || cleared.selectedId.isNull());
    EXPECT_EQ(cleared.searchText, QStringLiteral("abc"));
}

// The preset chosen last on this device wins over the active one in the
// file, and a preset the grid cannot show as stored is fitted and stored so.
TEST_F(TableViewChoicesTest, ActivateRemembersThePresetAndOpenRestoresItFitted) {
    const ViewPreset other = storedOther();
    // Other is stored as title and gone. Activating it returns just title and also writes the
    // fitted columns back, as the repository shows below.
    const ViewPreset shown = choices().activate(m_task, other.id());
    EXPECT_EQ(shown.id(), other.id());
    EXPECT_EQ(shown.columns(), QStringList{"title"});
    EXPECT_EQ(m_presets->getActivePreset(m_task).columns(), QStringList{"title"});
    EXPECT_EQ(m_uiState->get(QStringLiteral("task")).lastPresetId, other.id());

    // Another device (or the preset manager) made Base active in the file.
    m_presets->setActivePreset(m_task, m_presets->getOrCreateBasePreset(m_task).id());
    // The file says Base, this device remembers Other, and Other wins. open also makes it active
    // in the file again, so the two agree afterwards.
    EXPECT_EQ(choices().open(m_task).preset.id(), other.id());
    EXPECT_EQ(storedActiveId(), other.id());
}

TEST_F(TableViewChoicesTest, OpenStoresAFittedPresetOnlyWhenFittingChangedIt) {
    const ViewPreset base = m_presets->getOrCreateBasePreset(m_task);
    // Holds the two things fitting has to remove: a repeated column and one the table lacks, the
    // latter with a width as well. What remains is status with its width of 90.
    m_presets->updatePreset(base.copyWith({.columns = QStringList{"status", "gone", "status"},
                                           .widths = QMap<QString, double>{{"gone", 80}, {"status", 90}}}));
    const ViewPreset opened = choices().open(m_task).preset;
    EXPECT_EQ(opened.columns(), QStringList{"status"});
    EXPECT_EQ(opened.widths(), (QMap<QString, double>{{"status", 90}}));
    // Compares the whole preset, so what open returned and what it stored cannot differ in some
    // other property.
    EXPECT_EQ(m_presets->getActivePreset(m_task), opened);

    // Each later write of a preset is counted.
    exec().rawUpdate(QStringLiteral("CREATE TABLE preset_writes (n INTEGER)"));
    // The trigger adds to this row and does not create it, so the counter has to start with a row
    // holding 0.
    exec().rawUpdate(QStringLiteral("INSERT INTO preset_writes VALUES (0)"));
    letFileTriggersRun(*exec().connection());
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER count_preset_writes AFTER UPDATE ON view_preset "
                       "BEGIN UPDATE preset_writes SET n = n + 1; END"));
    // The preset was fitted and stored by the first open and now needs no change, so the counter
    // must stay at 0. Without that check each opening would write to the file.
    EXPECT_EQ(choices().open(m_task).preset.columns(), QStringList{"status"});
    EXPECT_EQ(scalar(QStringLiteral("SELECT n FROM preset_writes")), SqlValue(0));
    // The first counted write is this update, the second is open storing the fitted preset, which
    // gives the 2 expected below.
    m_presets->updatePreset(opened.copyWith({.columns = QStringList{"gone"}}));
    // With its one column gone the preset would be empty; fitting puts the key field title in its
    // place.
    EXPECT_EQ(choices().open(m_task).preset.columns(), QStringList{"title"});
    EXPECT_EQ(scalar(QStringLiteral("SELECT n FROM preset_writes")), SqlValue(2));
}

// The last argument of store is the id of the preset on screen. If the stored preset has the same
// id, its content is saved and nothing else changes; a different id also means a switch, in the
// file and on this device.
TEST_F(TableViewChoicesTest, StoreActivatesAndRemembersOnlyAPresetOtherThanTheShownOne) {
    const ViewPreset base = choices().open(m_task).preset;
    const ViewPreset other = storedOther();

    const ViewPreset same = choices().store(m_task, base.copyWith({.columns = QStringList{"id", "gone"}}), base.id());
    EXPECT_EQ(same.id(), base.id());
    EXPECT_EQ(same.columns(), QStringList{"id"});
    // Still empty, which also shows that open alone does not count as choosing a preset on this
    // device.
    EXPECT_FALSE(m_uiState->get(QStringLiteral("task")).lastPresetId);

    // The shown preset is still Base, so storing Other makes it active and remembers it.
    const ViewPreset switched = choices().store(m_task, other.copyWith({.columns = QStringList{"status"}}), base.id());
    EXPECT_EQ(switched.id(), other.id());
    EXPECT_EQ(switched.columns(), QStringList{"status"});
    EXPECT_EQ(storedActiveId(), other.id());
    EXPECT_EQ(m_uiState->get(QStringLiteral("task")).lastPresetId, other.id());
}

// A scope has a preset of its own, looked up by the scope's name and not through the table's
// active preset. The columns passed in are defaults that apply while nothing is stored for the
// scope.
TEST_F(TableViewChoicesTest, ScopedPresetsAreKeptApartFromTheTablesOwn) {
    const ViewPreset base = choices().open(m_task).preset;
    const QString scope = QStringLiteral("owner.tasks");
    const ViewPreset scoped = choices().scopedPreset(scope, m_task, {"title", "status"}, {});
    EXPECT_NE(scoped.id(), base.id());
    const ViewPreset stored = choices().storeScoped(scoped.copyWith({.columns = QStringList{"status"}}));
    // The same defaults are passed again, yet the stored column comes back: defaults must not
    // overwrite what was saved.
    EXPECT_EQ(choices().scopedPreset(scope, m_task, {"title", "status"}, {}).columns(), QStringList{"status"});
    EXPECT_EQ(stored.id(), scoped.id());
    // Neither creating nor storing the scoped preset may change which preset the table itself
    // shows.
    EXPECT_EQ(storedActiveId(), base.id());

    // After the reset the defaults apply again, which shows that the stored columns are really
    // gone.
    choices().resetScoped(scope);
    EXPECT_EQ(choices().scopedPreset(scope, m_task, {"title", "status"}, {}).columns(),
              QStringList({"title", "status"}));
}
