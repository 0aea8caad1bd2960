/*
 * Puts two preset tables into the database that the base fixture opens, builds the repository on
 * the same executor and shows a window for snack bars. SetUp needs that order: the base fixture
 * supplies exec(), and the repository then finds its tables in place. The name helpers read back
 * through the repository for m_task, while refuseWrites() adds triggers that make later statements
 * fail, so a test can see how an error is handled.
 */
#pragma once

#include "data/repositories/preset_db_repo.h"
#include "preset_test_support.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/db_test_support.h"
#include "support/file_triggers.h"

#include <QTest>

#include <memory>

// The preset tables in a fresh encrypted file, the store over them, an
// entity "task" and a window with a snack bar messenger for the screens.
class PresetStoreTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT NOT "
            "NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, filters_json TEXT, "
            "group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, is_template INTEGER NOT NULL "
            "DEFAULT 0, created_at TEXT, updated_at TEXT)"));
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL)"));
        m_repo = std::make_unique<PresetDbRepo>(exec());
        m_window.resize(1200, 800);
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override {
        // The repository was built on exec(), so it is released before the base class tears down
        // what it set up.
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    static EntityMeta task() {
        return testEntity("task", {{"id", "ID"}, {"title", "TITLE"}, {"status", "STATUS"}, {"note", "NOTE"}});
    }
    PresetDbRepo& repo() { return *m_repo; }
    QStringList presetNames() {
        QStringList out;
        for (const ViewPreset& p : repo().listPresets(m_task)) out << p.name();
        return out;
    }
    QStringList templateNames() {
        QStringList out;
        for (const ViewPreset& p : repo().listTemplates(m_task)) out << p.name();
        return out;
    }
    ViewPreset presetNamed(const QString& name) {
        for (const ViewPreset& p : repo().listPresets(m_task))
            if (p.name() == name) return p;
        // This records a failure without ending the test, so the caller goes on with a
        // default-made preset.
        ADD_FAILURE() << "no preset " << name.toStdString();
        return {};
    }
    // The text of the snack bar on screen, and every one shown since the
    // last call.
    QString takeSnack() {
        // Read before the loop, since a dismissal can bring up another message. Only this first
        // text is returned; those behind it are dismissed unread. The loop runs no events, so it
        // ends only if dismiss() itself changes current().
        QString text = m_messenger->current() ? snackBarText(m_messenger->current()->bar()) : QString();
        while (m_messenger->current()) m_messenger->current()->dismiss();
        return text;
    }
    // A write to the preset table fails from now on.
    void refuseWrites() {
        letFileTriggersRun(*exec().connection());
        exec().rawUpdate(
            QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON view_preset BEGIN SELECT "
                           "RAISE(ABORT, 'refused by trigger'); END"));
        exec().rawUpdate(
            QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON view_preset BEGIN SELECT "
                           "RAISE(ABORT, 'refused by trigger'); END"));
        // The count is taken before the new row is in: with 0 rows the insert passes, with 1 row
        // it aborts. A test can therefore still store a first preset.
        exec().rawUpdate(
            QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON view_preset WHEN "
                           "(SELECT COUNT(*) FROM view_preset) > 0 BEGIN SELECT RAISE(ABORT, 'refused by "
                           "trigger'); END"));
    }

    const EntityMeta m_task = task();
    std::unique_ptr<PresetDbRepo> m_repo;
    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
};
