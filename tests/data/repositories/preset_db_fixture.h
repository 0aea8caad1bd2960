/*
 * Gives tests a PresetDbRepo over a fresh database with preset tables made by hand. SetUp opens
 * the database, creates the tables and then builds the repo on the executor; TearDown drops the
 * repo before the executor goes. A test that reopens the file gets a new executor and must build a
 * new repo on it.
 */
#pragma once

#include "data/repositories/plain_db_fixture.h"
#include "data/repositories/preset_db_repo.h"

#include <memory>

// The preset tables of a new database (with the optional time columns) and
// an entity "task" with a hidden field, a narrow width and real widths.
class PresetDbTest : public PlainDbTest {
protected:
    void SetUp() override {
        PlainDbTest::SetUp();
        // The template and log tables are not created here, so a test should call the repo before
        // it reads them.
        run(QStringLiteral(
            "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT NOT "
            "NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, filters_json TEXT, "
            "group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, is_template INTEGER NOT NULL "
            "DEFAULT 0, created_at TEXT, updated_at TEXT);"
            "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"));
        m_repo = std::make_unique<PresetDbRepo>(exec());
    }
    void TearDown() override {
        m_repo.reset();
        PlainDbTest::TearDown();
    }

    static EntityMeta task() {
        EntityMeta e;
        e.entityKey = QStringLiteral("task");
        e.tableName = QStringLiteral("task");
        // A Base preset made from this shows title, status and note, and keeps only the width 150:
        // 1.5 is too narrow and note has none.
        const std::tuple<const char*, std::optional<double>, bool> fields[] = {
            {"id", 60.0, false},    {"title", 150.0, false},       {"status", 1.5, false},
            {"secret", 90.0, true}, {"note", std::nullopt, false},
        };
        for (const auto& [name, width, hidden] : fields) {
            FieldMeta f;
            f.name = QLatin1String(name);
            f.width = width;
            f.isHidden = hidden;
            e.fields.append(f);
        }
        return e;
    }

    PresetDbRepo& repo() { return *m_repo; }
    QStringList names(const QList<ViewPreset>& presets) {
        QStringList out;
        for (const ViewPreset& p : presets) out << p.name();
        return out;
    }
    // Gives -1 when the key has no active row.
    qint64 activeId(const QString& key = QStringLiteral("task")) {
        return scalar(QStringLiteral("SELECT preset_id FROM view_preset_active WHERE entity_key = ?"), {key})
            .toInteger()
            .value_or(-1);
    }

    const EntityMeta m_task = task();
    std::unique_ptr<PresetDbRepo> m_repo;
};
