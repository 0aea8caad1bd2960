/*
 * Tests how templates are saved, listed, imported, applied, overwritten and deleted, and what each
 * step leaves in sync_log. The tests start from the Base preset, whose creation also makes a Base
 * template and its log entry, so the counts and name clashes below include that one. Results are
 * checked both through the repo and by reading the tables, because a returned preset can differ
 * from the stored row.
 */
#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/preset_db_fixture.h"
#include "data/sqlite/sqlite_exception.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Records a failure and returns an empty preset instead of stopping, so the caller's later checks
// still run and may fail as well.
ViewPreset templateNamed(const QList<ViewPreset>& templates, const QString& name) {
    for (const ViewPreset& t : templates)
        if (t.name() == name) return t;
    ADD_FAILURE() << "no template " << name.toStdString();
    return {};
}

}  // namespace

TEST_F(PresetDbTest, NewTemplatesGetTrimmedUniqueNamesAndLoggedRows) {
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    // Taken only as a sample of the UTC form, for comparison with the log's time format at the
    // end.
    const QString before = EntityRepo::syncNowUtcIso();
    // Names are trimmed before they are compared: " Weekly  " becomes "Weekly", which is taken
    // twice by then, and so ends as "Weekly (3)".
    for (const char* name : {"Weekly", "Weekly", " Weekly  ", "  Daily "})
        repo().saveTemplateFromPreset(m_task, base, QLatin1String(name));
    QStringList listed;
    for (const ViewPreset& t : repo().listTemplates(m_task)) {
        EXPECT_TRUE(t.isTemplate());
        listed << t.name();
    }
    // The list is sorted by name, not by time of saving: "Daily" was saved last but comes before
    // "Weekly".
    EXPECT_EQ(listed, (QStringList{"Base", "Daily", "Weekly", "Weekly (2)", "Weekly (3)"}));

    const SqlRows log =
        rows(QStringLiteral("SELECT table_name, record_id, op, data_json, ts, sent FROM sync_log "
                            "ORDER BY id"));
    // One entry for the Base template and four for the saves above.
    ASSERT_EQ(log.size(), 5u);
    const SqlRow& last = log.back();
    EXPECT_EQ(last.value("table_name"), SqlValue("view_template"));
    EXPECT_EQ(last.value("op"), SqlValue("upsert"));
    EXPECT_EQ(last.value("record_id"),
              scalar(QStringLiteral("SELECT template_uid FROM view_template WHERE name = 'Daily'")));
    const auto data = MetaJson::parse(last.value("data_json").toText());
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)["name"], "Daily");
    // The column list is itself JSON text inside the JSON of the entry, so it is compared as a
    // string and not as an array.
    EXPECT_EQ((*data)["columns_json"], R"(["title","status","note"])");
    EXPECT_EQ(last.value("sent"), SqlValue(0));
    // Template changes carry local time without a zone; record changes UTC with "Z".
    EXPECT_FALSE(last.value("ts").toText().endsWith(QLatin1Char('Z')));
    // The fraction of a second has three or six digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                    .match(last.value("ts").toText())
                    .hasMatch());
    EXPECT_TRUE(before.endsWith(QLatin1Char('Z')));
}

TEST_F(PresetDbTest, GroupSortsTravelWithTheTemplateRowButNotIntoImports) {
    const ViewPreset source =
        repo().getOrCreateBasePreset(m_task).copyWith({.groupBy = QStringList{"status"},
                                                       .sort = SortSpec{"title", false},
                                                       .groupSorts = QMap<QString, bool>{{"status", false}}});
    const ViewPreset saved = repo().saveTemplateFromPreset(m_task, source, QStringLiteral("Grouped"));
    // The returned preset lacks the group directions although the row has them; they appear once
    // the template is read back through the list.
    EXPECT_TRUE(saved.groupSorts().isEmpty());
    const ViewPreset listed = templateNamed(repo().listTemplates(m_task), QStringLiteral("Grouped"));
    EXPECT_EQ(listed.groupSorts(), source.groupSorts());
    EXPECT_EQ(listed.sort(), source.sort());

    const ViewPreset imported = repo().importTemplate(m_task, listed);
    EXPECT_EQ(imported.name(), QStringLiteral("Grouped"));
    EXPECT_TRUE(imported.groupSorts().isEmpty());
    EXPECT_FALSE(imported.isTemplate());
    EXPECT_EQ(imported.groupBy(), QStringList{"status"});
    EXPECT_EQ(activeId(), imported.id());

    // A preset named "Base" exists already, so the import is numbered, and it becomes the active
    // preset like the import before it.
    const ViewPreset baseTemplate = templateNamed(repo().listTemplates(m_task), QStringLiteral("Base"));
    const ViewPreset second = repo().importTemplate(m_task, baseTemplate);
    EXPECT_EQ(second.name(), QStringLiteral("Base (2)"));
    EXPECT_EQ(repo().getActivePreset(m_task), second);

    // Applying a template changes only a preset, so the number of log entries must be the same
    // afterwards.
    const qint64 logged = count(QStringLiteral("sync_log"));
    const ViewPreset target = imported.copyWith({.groupSorts = QMap<QString, bool>{{"note", true}}});
    // The target keeps its name and group directions. Sort and grouping come from the template,
    // which has neither, so the target's own are cleared.
    const ViewPreset applied = repo().applyTemplateToPreset(baseTemplate, target);
    EXPECT_EQ(applied.groupSorts(), target.groupSorts());
    EXPECT_EQ(applied.name(), QStringLiteral("Grouped"));
    EXPECT_FALSE(applied.sort());
    EXPECT_TRUE(applied.groupBy().isEmpty());
    QList<ViewPreset> stored = repo().listPresets(m_task);
    EXPECT_TRUE(stored.contains(applied));
    EXPECT_EQ(count(QStringLiteral("sync_log")), logged);
}

TEST_F(PresetDbTest, OverwriteKeepsIdentityAndFailsOnATakenName) {
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    const ViewPreset weekly = repo().saveTemplateFromPreset(m_task, base, QStringLiteral("Weekly"));
    const ViewPreset changedPreset = base.copyWith({.columns = QStringList{"note"}});
    // Without a new name the template keeps its old one; the id stays in any case.
    const ViewPreset overwritten = repo().saveTemplateFromPreset(m_task, changedPreset, std::nullopt, weekly);
    EXPECT_EQ(overwritten.id(), weekly.id());
    EXPECT_EQ(overwritten.name(), QStringLiteral("Weekly"));
    EXPECT_EQ(templateNamed(repo().listTemplates(m_task), QStringLiteral("Weekly")).columns(), QStringList{"note"});
    // Overwriting does not number a taken name as saving a new template does: the database refuses
    // it and the exception reaches the caller.
    EXPECT_THROW(repo().saveTemplateFromPreset(m_task, base, QStringLiteral("Base"), weekly), SqliteException);

    // A row stored without uid gets "tpl_" + id, and its entries carry it.
    run(QStringLiteral(
        "INSERT INTO view_template(id, template_uid, entity_key, name) VALUES (40, ' ', 'task', 'Bare')"));
    const ViewPreset bare = templateNamed(repo().listTemplates(m_task), QStringLiteral("Bare"));
    repo().saveTemplateFromPreset(m_task, base, QStringLiteral(" Renamed "), bare);
    EXPECT_EQ(scalar(QStringLiteral("SELECT template_uid || '/' || name FROM view_template WHERE id = 40")),
              SqlValue("tpl_40/Renamed"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT record_id FROM sync_log ORDER BY id DESC LIMIT 1")), SqlValue("tpl_40"));
}

TEST_F(PresetDbTest, OnlyTheExactBaseTemplateIsProtectedFromDeletion) {
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    const ViewPreset baseTemplate = templateNamed(repo().listTemplates(m_task), QStringLiteral("Base"));
    try {
        repo().deleteTemplate(baseTemplate);
        ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The Base template cannot be deleted."));
    }
    EXPECT_EQ(count(QStringLiteral("view_template")), 1);

    // The protected name is matched with its capital letter, so this one can be deleted.
    const ViewPreset lower = repo().saveTemplateFromPreset(m_task, base, QStringLiteral("base"));
    // Read before the deletion, since the row that holds the uid is gone afterwards.
    const QString uid =
        scalar(QStringLiteral("SELECT template_uid FROM view_template WHERE id = ?"), {lower.id()}).toText();
    repo().deleteTemplate(lower);
    EXPECT_EQ(count(QStringLiteral("view_template")), 1);
    const SqlRow entry =
        rows(QStringLiteral("SELECT record_id, op, data_json FROM sync_log ORDER BY id DESC LIMIT 1")).front();
    EXPECT_EQ(entry.value("record_id"), SqlValue(uid));
    EXPECT_EQ(entry.value("op"), SqlValue("delete"));
    // A delete entry names the record only by its uid and carries no data.
    EXPECT_TRUE(entry.value("data_json").isNull());

    // A deleted Base template comes back from the Base preset.
    run(QStringLiteral("DELETE FROM view_template"));
    // Listing presets is enough to restore the template, because the Base preset itself was not
    // deleted.
    repo().listPresets(m_task);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM view_template")), SqlValue("Base"));
}
