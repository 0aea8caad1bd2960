/*
 * Tests the life of presets in the database: creating the Base preset on first use, saving and
 * decoding settings, activation, ordering, scoped presets and the handling of old or incomplete
 * tables. Many repo calls create what they need, so a plain listing may insert a Base preset, an
 * active row and a template, and the expected lists depend on when that first happens. Failures
 * are provoked with renamed tables and triggers, and the stored rows are then checked for traces
 * of the failed call.
 */
#include "core/errors/app_exception.h"
#include "data/repositories/preset_db_fixture.h"
#include "data/repositories/view_preset_codec.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>

TEST_F(PresetDbTest, FirstListingCreatesOneActiveBasePresetAndItsTemplate) {
    const QList<ViewPreset> first = repo().listPresets(m_task);
    ASSERT_EQ(first.size(), 1);
    const ViewPreset& base = first.front();
    EXPECT_EQ(base.name(), QStringLiteral("Base"));
    EXPECT_EQ(base.entityKey(), QStringLiteral("task"));
    EXPECT_EQ(base.columns(), (QStringList{"title", "status", "note"}));
    // Of the widths in the entity only 150 is taken over: 1.5 for status is too narrow, note has
    // none, and id and secret are not among the columns.
    EXPECT_EQ(base.widths(), (QMap<QString, double>{{"title", 150.0}}));
    EXPECT_EQ(activeId(), base.id());

    const SqlRow row = rows(QStringLiteral("SELECT * FROM view_preset WHERE id = ?"), {base.id()}).front();
    EXPECT_EQ(row.value("columns_json"), SqlValue(R"(["title","status","note"])"));
    EXPECT_EQ(row.value("widths_json"), SqlValue(R"({"title":150.0})"));
    EXPECT_EQ(row.value("filters_json"), SqlValue("[]"));
    EXPECT_TRUE(row.value("sort_json").isNull());
    EXPECT_EQ(row.value("sort_order"), SqlValue(1));
    // The uid ends with the repo's counter, which gives 1 for the first uid of a new repo.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^p_[0-9a-f]+_1$")).match(row.value("preset_uid").toText()).hasMatch());
    EXPECT_FALSE(row.value("created_at").isNull());
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM view_template WHERE entity_key = 'task'")), SqlValue("Base"));

    // A second listing must find what the first one made and add nothing, which the counts below
    // confirm.
    EXPECT_EQ(repo().listPresets(m_task), first);
    EXPECT_EQ(repo().getActivePreset(m_task), base);
    EXPECT_EQ(count(QStringLiteral("view_preset")), 1);
    EXPECT_EQ(count(QStringLiteral("view_template")), 1);
}

TEST_F(PresetDbTest, SettingsSurviveReopeningTheFile) {
    repo().getOrCreateBasePreset(m_task);
    // The entity has no field "calc", so there is no width to take over for it. A width set for it
    // by hand is still expected to survive below.
    const ViewPreset saved = repo().savePreset(m_task, QStringLiteral("Mine"), {"note", "title", "calc"});
    EXPECT_EQ(saved.widths(), (QMap<QString, double>{{"title", 150.0}}));
    // Every part gets a value that differs from the default, so a part lost in storing shows up.
    // The "null" among the collapsed groups is ordinary text, while the IsNull filter holds a real
    // null.
    const ViewPreset changed = saved.copyWith({.name = QStringLiteral("Mine 2"),
                                               .widths = QMap<QString, double>{{"note", 80.5}, {"calc", 40}},
                                               .filters = QList<PresetFilter>{{"title", FilterOp::Like, "ab"},
                                                                              {"status", FilterOp::InList, "1, 2"},
                                                                              {"note", FilterOp::IsNull, nullptr}},
                                               .groupBy = QStringList{"status"},
                                               .totals = QStringList{"title"},
                                               .sort = SortSpec{"title", false},
                                               .groupSorts = QMap<QString, bool>{{"status", false}},
                                               .collapsedGroups = QStringList{"open", "null"}});
    repo().updatePreset(changed);
    reopen();
    // Reopening replaces the executor, and the old repo was built on the previous one, so a new
    // repo is needed before the next call.
    m_repo = std::make_unique<PresetDbRepo>(exec());
    // Mine is active without a call to setActivePreset(), because savePreset() activates what it
    // saves.
    EXPECT_EQ(repo().getActivePreset(m_task), changed);
    EXPECT_EQ(names(repo().listPresets(m_task)), (QStringList{"Base", "Mine 2"}));
}

TEST_F(PresetDbTest, SortIsStoredInItsThreeForms) {
    struct Case {
        std::optional<SortSpec> sort;
        QMap<QString, bool> groups;
        SqlValue stored;
    };
    // With nothing to sort the column is NULL. A row sort alone is a flat object, and group
    // directions alone stand under "groups". With both, the row sort moves under "row".
    const Case cases[] = {
        {std::nullopt, {}, SqlValue()},
        {SortSpec{"title", false}, {}, SqlValue(R"({"field":"title","asc":false})")},
        {std::nullopt, {{"status", true}}, SqlValue(R"({"groups":{"status":true}})")},
        {SortSpec{"note", true},
         {{"status", false}},
         SqlValue(R"({"row":{"field":"note","asc":true},"groups":{"status":false}})")},
    };
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    // Each case overwrites the same row, so settings left over from the case before would show in
    // the comparison.
    for (const Case& c : cases) {
        const ViewPreset p = base.copyWith({.sort = c.sort, .groupSorts = c.groups});
        repo().updatePreset(p);
        EXPECT_EQ(scalar(QStringLiteral("SELECT sort_json FROM view_preset WHERE id = ?"), {base.id()}), c.stored);
        EXPECT_EQ(repo().getActivePreset(m_task), p);
    }
}

TEST_F(PresetDbTest, MalformedStoredJsonReadsAsEachPartsDefault) {
    // A copy of the table without its constraints, as an old or damaged file may have.
    run(QStringLiteral("CREATE TABLE loose AS SELECT * FROM view_preset WHERE 0"));
    run(QStringLiteral(
        "INSERT INTO loose(id, entity_key, name, columns_json, widths_json, filters_json, group_by_json, "
        "totals_json, sort_json, collapsed_json, is_template) VALUES (7, 'task', NULL, '[1,null,\"x\"]', "
        "'{\"a\":1,\"b\":\"2\",\"c\":2.5,\"d\":null}', "
        "'[{\"field\":\"a\",\"op\":\"in_list\"},{\"field\":\"b\",\"op\":\"InList\"},{\"field\":null,\"op\":\"eq\"},"
        "{\"field\":\"c\",\"op\":\"notInList\",\"value\":[1]},5]', "
        "'not json', '{\"a\":1}', '{\"field\":\"t\",\"asc\":\"false\",\"groups\":{\"a\":0,\"b\":\"FALSE\","
        "\"c\":\"yes\",\"d\":null,\"e\":2,\"f\":[]}}', '', 2)"));
    // The codec is called directly, without the repo, because the row comes from a table the repo
    // does not read. The missing name turns into "Preset" and the other parts fall back one by
    // one, so one bad column does not spoil the rest.
    const ViewPreset p = ViewPresetCodec::decode(rows(QStringLiteral("SELECT * FROM loose WHERE id = 7")).front());
    EXPECT_EQ(p.id(), 7);
    EXPECT_EQ(p.name(), QStringLiteral("Preset"));
    // Entries that are not text are turned into text, even null.
    EXPECT_EQ(p.columns(), (QStringList{"1", "null", "x"}));
    // Only JSON numbers count as widths: the text "2" and the null are dropped.
    EXPECT_EQ(p.widths(), (QMap<QString, double>{{"a", 1.0}, {"c", 2.5}}));
    // One of the five entries is left, and its value stays a JSON array.
    EXPECT_EQ(p.filters(), (QList<PresetFilter>{{"c", FilterOp::NotInList, MetaJson::Json::array({1})}}));
    EXPECT_TRUE(p.groupBy().isEmpty());
    EXPECT_TRUE(p.totals().isEmpty());
    // The text "false" does not count as false for the row sort, which stays ascending.
    EXPECT_EQ(p.sort(), (SortSpec{"t", true}));
    // Group directions are read more loosely: 0 and "FALSE" give false, "yes" and 2 give true,
    // while null and the array are left out.
    EXPECT_EQ(p.groupSorts(), (QMap<QString, bool>{{"a", false}, {"b", false}, {"c", true}, {"e", true}}));
    EXPECT_TRUE(p.collapsedGroups().isEmpty());
    // The stored flag is 2, and that does not make a template.
    EXPECT_FALSE(p.isTemplate());

    struct SortCase {
        const char* json;
        std::optional<SortSpec> expected;
    };
    // A null "row" falls back to the flat form, but a "row" object without a field does not: the
    // result is then no sort, even though a flat field is present. A field that is not text and
    // JSON that is not an object give no sort either.
    const SortCase sorts[] = {
        {R"({"row":null,"field":"b","asc":false})", SortSpec{"b", false}},
        {R"({"row":{"asc":true},"field":"b"})", std::nullopt},
        {R"({"row":{"field":"r","asc":false},"field":"b"})", SortSpec{"r", false}},
        {R"({"field":3})", std::nullopt},
        {R"(["field"])", std::nullopt},
    };
    for (const SortCase& c : sorts) EXPECT_EQ(ViewPresetCodec::decodeSort(SqlValue(c.json)), c.expected) << c.json;
}

TEST_F(PresetDbTest, ActivationFollowsDeletesAndKeepsForeignActiveRows) {
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    const ViewPreset mine = repo().savePreset(m_task, QStringLiteral("Mine"), {"title"});
    EXPECT_EQ(repo().getActivePreset(m_task), mine);

    // Deleting the active preset hands the active place to the remaining one.
    repo().deletePreset(m_task, mine.id());
    EXPECT_EQ(repo().getActivePreset(m_task), base);

    EntityMeta other = m_task;
    other.entityKey = QStringLiteral("other");
    const ViewPreset foreign = repo().savePreset(other, QStringLiteral("Foreign"), {"note"});
    // The preset belongs to another entity, yet the active row that points to it is respected.
    repo().setActivePreset(m_task, foreign.id());
    EXPECT_EQ(repo().getActivePreset(m_task), foreign);

    // No preset has this id, so the repo falls back to Base instead of returning nothing.
    repo().setActivePreset(m_task, 9999);
    EXPECT_EQ(repo().getActivePreset(m_task), base);

    // Read before the deletion, to show that the new Base preset gets a uid of its own.
    const QString oldUid =
        scalar(QStringLiteral("SELECT preset_uid FROM view_preset WHERE id = ?"), {base.id()}).toText();
    repo().deletePreset(m_task, base.id());
    // No preset of this entity is left now, so asking for the active one creates and activates a
    // new Base.
    const ViewPreset newBase = repo().getActivePreset(m_task);
    EXPECT_EQ(newBase.name(), QStringLiteral("Base"));
    EXPECT_NE(newBase.id(), base.id());
    EXPECT_EQ(activeId(), newBase.id());
    EXPECT_NE(scalar(QStringLiteral("SELECT preset_uid FROM view_preset WHERE id = ?"), {newBase.id()}).toText(),
              oldUid);
}

TEST_F(PresetDbTest, ReorderIsAllOrNothing) {
    const ViewPreset base = repo().getOrCreateBasePreset(m_task);
    const ViewPreset a = repo().savePreset(m_task, QStringLiteral("A"), {});
    const ViewPreset b = repo().savePreset(m_task, QStringLiteral("B"), {});
    struct Case {
        QList<qint64> order;
        QStringList expected;
    };
    // The cases build on each other. After the first one B, Base and A hold 1, 2 and 3; the second
    // sets A to 1, level with B, and A is listed first. The unknown id 9999 in the last case is
    // tolerated.
    const Case cases[] = {
        {{b.id(), base.id(), a.id()}, {"B", "Base", "A"}},
        {{a.id()}, {"A", "B", "Base"}},  // unlisted presets keep their sort order
        {{base.id(), a.id(), b.id(), 9999}, {"Base", "A", "B"}},
    };
    for (const Case& c : cases) {
        repo().reorderPresets(m_task, c.order);
        EXPECT_EQ(names(repo().listPresets(m_task)), c.expected);
    }

    // The trigger below has to fire on this connection, or the reorder would succeed and the test
    // would show nothing.
    letFileTriggersRun(*exec().connection());
    run(
        QStringLiteral("CREATE TRIGGER no_three BEFORE UPDATE OF sort_order ON view_preset WHEN NEW.sort_order = 3 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // B and A get 1 and 2 before Base is refused at 3. The old order afterwards shows that the two
    // earlier updates were rolled back.
    EXPECT_THROW(repo().reorderPresets(m_task, {b.id(), a.id(), base.id()}), SqliteException);
    EXPECT_EQ(names(repo().listPresets(m_task)), (QStringList{"Base", "A", "B"}));
}

TEST_F(PresetDbTest, MissingTablesFailEveryCallUntilTheyExist) {
    // Renaming one of the two tables is enough to make the check for them fail.
    run(QStringLiteral("ALTER TABLE view_preset_active RENAME TO parked"));
    class Russian : public PresetRepoMessages {
        QString presetTablesMissing() const override { return QStringLiteral("нет таблиц"); }
    };
    // The messages are passed in, so the text of the error shows that the repo takes it from
    // there.
    m_repo = std::make_unique<PresetDbRepo>(exec(), std::make_shared<Russian>());
    const std::function<void()> calls[] = {
        [&] { repo().listPresets(m_task); },
        [&] { repo().setActivePreset(m_task, 1); },
        [&] { repo().listTemplates(m_task); },
        [&] { repo().resetScopedPreset(QStringLiteral("rel|x")); },
    };
    // Reading, activating, template and scoped calls must all fail in the same way, with the
    // message and not with a database error.
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("нет таблиц"));
        }
    }
    // The same repo works as soon as the table is back, so a failed check is not remembered.
    run(QStringLiteral("ALTER TABLE parked RENAME TO view_preset_active"));
    EXPECT_EQ(repo().listPresets(m_task).size(), 1);
}

TEST_F(PresetDbTest, OldTablesGetTheirMissingColumnsAndDuplicateUidsAreTolerated) {
    run(QStringLiteral(
        "DROP TABLE view_preset;"
        "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
        "name TEXT NOT NULL, columns_json TEXT, widths_json TEXT, filters_json TEXT, group_by_json TEXT, "
        "totals_json TEXT, sort_json TEXT, collapsed_json TEXT);"
        "INSERT INTO view_preset(entity_key, name) VALUES ('task', 'Old');"));
    const QList<ViewPreset> listed = repo().listPresets(m_task);
    // A preset exists, but none named Base, so the listing adds one after the old row.
    EXPECT_EQ(names(listed), (QStringList{"Old", "Base"}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('view_preset') WHERE name IN "
                                    "('is_template', 'preset_uid', 'sort_order')")),
              SqlValue(3));

    // Old files may hold duplicate uids: the unique index is then left out.
    run(QStringLiteral("DROP INDEX uq_view_preset_preset_uid; UPDATE view_preset SET preset_uid = 'same';"));
    // A new repo meets the duplicates from its first call, as it would when opening such a file.
    PresetDbRepo again(exec());
    EXPECT_EQ(again.listPresets(m_task).size(), 2);
}

TEST_F(PresetDbTest, ScopedPresetsAreMadeOnceAndResetCompletely) {
    const QString scope = QStringLiteral("rel|task|parent");
    const ViewPreset scoped = repo().getOrCreateScopedPreset(scope, m_task, {"title", "note"}, {"note"});
    EXPECT_EQ(scoped.entityKey(), scope);
    EXPECT_EQ(scoped.totals(), QStringList{"note"});
    EXPECT_EQ(scoped.widths(), (QMap<QString, double>{{"title", 150.0}}));
    // Scoped presets are neither activated nor given a template, unlike the Base preset of an
    // entity.
    EXPECT_EQ(activeId(scope), -1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_template")), SqlValue(0));
    // The stored preset is returned as it is, and the columns and totals passed this time have no
    // effect.
    EXPECT_EQ(repo().getOrCreateScopedPreset(scope, m_task, {"status"}, {}), scoped);

    // Added by hand, since creating a scoped preset makes no active row and the reset must remove
    // one if it exists.
    run(QStringLiteral("INSERT INTO view_preset_active VALUES (?, ?)"), {scope, scoped.id()});
    repo().savePreset(m_task, QStringLiteral("Unrelated"), {});
    repo().resetScopedPreset(scope);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_preset WHERE entity_key = ?"), {scope}), SqlValue(0));
    EXPECT_EQ(activeId(scope), -1);
    // The reset leaves other keys alone. Base comes second because savePreset() did not create it;
    // this listing does.
    EXPECT_EQ(names(repo().listPresets(m_task)), (QStringList{"Unrelated", "Base"}));
}

TEST_F(PresetDbTest, UidCounterWrapsAndInsertFailuresNameThePreset) {
    // This is the largest value of the counter, so the next uid starts again at 0 instead of
    // overflowing.
    repo().setUidCounter(0x7fffffff);
    EXPECT_TRUE(repo().makeUid(QStringLiteral("p_")).endsWith(QStringLiteral("_0")));
    EXPECT_EQ(repo().uidCounter(), 0);

    // Done before the trigger exists, so the insert refused below is that of the preset X and not
    // of Base.
    repo().getOrCreateBasePreset(m_task);
    letFileTriggersRun(*exec().connection());
    run(QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON view_preset BEGIN SELECT RAISE(ABORT, 'full'); END"));
    try {
        repo().savePreset(m_task, QStringLiteral("X"), {});
        ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
        // The message must name the entity, the preset and the uid and still contain the text of
        // the database error, here "full".
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Preset insert failed: entity=task name=X uid=p_[0-9a-f]+_[0-9a-f]+ "
                                              "error=.*full"))
                .match(e.message())
                .hasMatch())
            << e.message().toStdString();
    }
}
