/*
 * Checks how the form builder adds fields, calculated fields, tabs, dividers and buttons to a
 * table, and how dragging renumbers a form. A test puts the user's answer into `dialogs`, calls a
 * fresh BuilderFieldOps on the page state, then reads the meta tables back or looks at what the
 * dialog was given. An unset answer stands for a cancelled dialog. Meta rows written by hand are
 * followed by reload() or selectEntity(), so that the page knows them. stampVersion() puts the
 * meta version at 1, so a different value afterwards shows that the operation stamped it.
 */
#include "application/builder/builder_field_ops.h"

#include "application/builder/form_items.h"
#include "builder_page_ops_fixture.h"
#include "support/file_triggers.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"

using namespace builder;

namespace {

// The data kind covers several column types, so its callers name one, such as "int"; the other
// kinds are looked up by kind alone and the first match wins. No match throws, which gtest reports
// as a failure of the running test.
const FieldTemplate& templateOf(FieldTemplateKind kind, const char* type = nullptr) {
    for (const FieldTemplate& ft : fieldTemplates())
        if (ft.kind == kind && (!type || ft.type == QLatin1String(type))) return ft;
    throw std::logic_error("no template");
}

// Whatever is not set here keeps the default of NewFieldResult, so a test only adds what it wants
// to check.
NewFieldResult field(const char* name, const char* label) {
    NewFieldResult r;
    r.name = t(name);
    r.label = t(label);
    r.width = 0.5;
    return r;
}

class BuilderFieldOpsTest : public BuilderPageOpsTest {
protected:
    BuilderFieldOpsTest() = default;
    // A new object for each call over the same page state, so anything that must last from one
    // operation to the next has to live in state().
    BuilderFieldOps ops() { return BuilderFieldOps(state()); }
    // Gives -1 when the query yields no integer. No test expects -1, so a field that was never
    // stored fails the comparison instead of passing as position 0.
    qint64 sortOf(const char* entity, const char* name) {
        return scalar(t("SELECT sort_order FROM meta_field WHERE entity_key = ? AND name = ?"), {t(entity), t(name)})
            .toInteger()
            .value_or(-1);
    }
};

// Fields, buttons and layout items share one sequence of positions though they live in three
// tables. The new field gets the largest position found there plus one, hidden rows included: a
// hidden button at 7 leads to 8, a tab at 4 to 5, and an empty form to 0.
TEST_F(BuilderFieldOpsTest, ANewFieldTakesTheNextFormPositionWhateverHoldsTheLargest) {
    struct Case {
        const char* name;
        const char* setup;
        qint64 expected;
    } cases[] = {
        {"empty form", "DELETE FROM meta_form_action WHERE 0", 0},
        {"hidden field at 7",
         "INSERT INTO meta_field (entity_key, name, label, type, is_nullable, is_readonly, is_hidden, sort_order) "
         "VALUES ('orders', 'total', 'Total', 'real', 1, 0, 1, 7)",
         8},
        {"button at 7",
         "INSERT INTO meta_form_action (entity_key, action_id, label, sort_order, is_hidden) "
         "VALUES ('orders', 'btn', 'Go', 7, 1)",
         8},
        {"tab at 4",
         "INSERT INTO meta_form_layout_item (entity_key, kind, label, sort_order, is_hidden) "
         "VALUES ('orders', 'tab', 'T', 4, 0)",
         5},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Without this cleaning, the field that one case stored at 8 would push the field of the
        // next case to 9.
        run(t("DELETE FROM meta_field WHERE entity_key = 'orders'"));
        run(t("DELETE FROM meta_form_action"));
        run(t("DELETE FROM meta_form_layout_item"));
        run(t(c.setup));
        state().reload();
        // Columns added by earlier cases stay in the orders table, as only meta rows are deleted.
        // A name of its own, f1 to f4, keeps a case from taking over such a column.
        const QString name = QStringLiteral("f%1").arg(++n);
        dialogs->newField = field(qPrintable(name), "Label");
        ops().createField(templateOf(FieldTemplateKind::data, "int"));
        EXPECT_FALSE(state().error().has_value()) << c.name << state().error().value_or(QString()).toStdString();
        EXPECT_EQ(sortOf("orders", qPrintable(name)), c.expected) << c.name;
    }
}

// is_hidden is the reverse of showInForm, so false is stored as 1. The default formula goes to
// default_expr as typed and leaves default_value NULL. The field is last in formFieldItems()
// although it is hidden.
TEST_F(BuilderFieldOpsTest, ANewFieldStoresTheDialogsAnswerAndReloads) {
    NewFieldResult r = field("notes", "Notes");
    r.showInForm = false;
    r.rows = 5;
    r.width = 0.75;
    r.displayFormat = t("link");
    r.defaultFormula = t("upper({t}.\"code\")");
    dialogs->newField = r;
    stampVersion();
    ops().createField(templateOf(FieldTemplateKind::data, "text_multiline"));
    ASSERT_FALSE(state().error().has_value()) << state().error()->toStdString();
    const SqlRows stored = rows(t("SELECT * FROM meta_field WHERE name = 'notes'"));
    ASSERT_EQ(stored.size(), 1u);
    const SqlRow& row = stored.front();
    EXPECT_EQ(row.value(t("type")).toText(), t("text_multiline"));
    EXPECT_EQ(row.value(t("is_hidden")).toInteger(), 1);
    EXPECT_EQ(row.value(t("is_readonly")).toInteger(), 0);
    EXPECT_EQ(row.value(t("ui_rows")).toInteger(), 5);
    EXPECT_DOUBLE_EQ(row.value(t("width")).toReal().value_or(0), 0.75);
    EXPECT_EQ(row.value(t("display_format")).toText(), t("link"));
    EXPECT_EQ(row.value(t("default_expr")).toText(), t("upper({t}.\"code\")"));
    EXPECT_TRUE(row.value(t("default_value")).isNull());
    EXPECT_TRUE(tableColumns(t("orders")).contains(t("notes")));
    EXPECT_NE(metaVersion(), t("1"));
    // The form list shows it at once.
    EXPECT_EQ(state().formFieldItems().last().name, t("notes"));
    // The dialog was given the table's fields without computed ones.
    ASSERT_TRUE(dialogs->shownField.has_value());
    EXPECT_EQ(dialogs->shownField->fieldTemplate.type, t("text_multiline"));
    // These two are code and total: the input was put together before the new field was stored, so
    // notes is not among them.
    EXPECT_EQ(dialogs->shownField->fields.size(), 2);
    EXPECT_FALSE(dialogs->shownField->nodes.isEmpty());
}

// Without an answer the creation is cancelled, yet the input stays in shownField, and that is
// where the test gets the check from. An empty result means the formula is accepted; a value is
// the refusal.
TEST_F(BuilderFieldOpsTest, TheDefaultFormulaCheckRefusesWhatIsNotOneValue) {
    dialogs->newField.reset();
    ops().createField(templateOf(FieldTemplateKind::data, "text"));
    ASSERT_TRUE(dialogs->shownField && dialogs->shownField->checkDefaultFormula);
    // By now createField() has returned and the temporary object from ops() is gone, so the
    // callback must not refer to that object.
    EXPECT_FALSE(dialogs->shownField->checkDefaultFormula(t("1 + 2")).has_value());
    // This text closes a bracket around the expression and starts another statement, so it cannot
    // count as one value.
    EXPECT_TRUE(dialogs->shownField->checkDefaultFormula(t("1); DROP TABLE orders; --")).has_value());
}

// The column exists while the form knows no field for it. Adding it again would fail in SQLite as
// a duplicate, and replacing it would lose 'kept', so createField() may only add the meta row.
TEST_F(BuilderFieldOpsTest, AnOldColumnIsTakenOverWithItsValues) {
    run(t("ALTER TABLE orders ADD COLUMN legacy TEXT"));
    run(t("INSERT INTO orders (code, legacy) VALUES ('A', 'kept')"));
    dialogs->newField = field("legacy", "Legacy");
    ops().createField(templateOf(FieldTemplateKind::data, "text"));
    ASSERT_FALSE(state().error().has_value());
    EXPECT_EQ(column(t("SELECT legacy FROM orders")), QStringList{t("kept")});
    EXPECT_EQ(tableColumns(t("orders")).count(t("legacy")), 1);
}

// SQLite ignores ASCII case when it compares column names, so legacy cannot be added beside
// Legacy. Unlike an exact match, which is taken over, this ends in a page error with tables and
// version untouched.
TEST_F(BuilderFieldOpsTest, ANameDifferingOnlyInCaseFromAColumnWritesNothing) {
    run(t("ALTER TABLE orders ADD COLUMN Legacy TEXT"));
    stampVersion();
    const QStringList before = snapshot();
    dialogs->newField = field("legacy", "Legacy");
    ops().createField(templateOf(FieldTemplateKind::data, "text"));
    ASSERT_TRUE(state().error().has_value());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(metaVersion(), t("1"));
}

TEST_F(BuilderFieldOpsTest, CancelledDialogsWriteNothing) {
    stampVersion();
    const QStringList before = snapshot();
    ops().createField(templateOf(FieldTemplateKind::data, "text"));
    ops().createField(templateOf(FieldTemplateKind::formula));
    ops().createField(templateOf(FieldTemplateKind::layoutTab));
    ops().createField(templateOf(FieldTemplateKind::layoutDivider));
    // shownLayout keeps the latest input, so this is the one from the divider call.
    EXPECT_EQ(dialogs->shownLayout->kind, t("divider"));
    run(
        t("INSERT INTO meta_form_layout_item (entity_key, kind, label, sort_order, is_hidden) "
          "VALUES ('orders', 'tab', 'T', 4, 0)"));
    state().selectEntity(t("orders"));
    const QStringList withTab = snapshot();
    // The tab at 4 comes after code at 0 and total at 1, so last() is the tab.
    ops().editLayoutItem(state().formFieldItems().last());
    EXPECT_EQ(snapshot(), withTab);
    // Guards the comparisons above: if snapshot() did not cover layout items, a tab stored despite
    // the cancel would go unnoticed.
    EXPECT_NE(before, withTab);
    EXPECT_FALSE(state().error().has_value());
}

// A new item opens the dialog visible and without a label, and is stored at 2, after code at 0 and
// total at 1. Editing fills the dialog from the stored row and changes label and hidden flag,
// while the position stays 2.
TEST_F(BuilderFieldOpsTest, LayoutItemsAreAddedAtTheNextPositionAndEditedInPlace) {
    dialogs->layoutItem = LayoutItemResult{t("tab"), t("New tab"), false};
    ops().createField(templateOf(FieldTemplateKind::layoutTab));
    ASSERT_TRUE(dialogs->shownLayout.has_value());
    EXPECT_EQ(dialogs->shownLayout->kind, t("tab"));
    EXPECT_FALSE(dialogs->shownLayout->label.has_value());
    EXPECT_FALSE(dialogs->shownLayout->isHidden);
    const SqlRows created = rows(t("SELECT id, kind, label, sort_order, is_hidden FROM meta_form_layout_item"));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().value(t("label")).toText(), t("New tab"));
    EXPECT_EQ(created.front().value(t("sort_order")).toInteger(), 2);

    const FieldRow row = state().formFieldItems().last();
    ASSERT_TRUE(row.kind.has_value());
    // An edit may not change the kind the dialog reports or the position.
    dialogs->layoutItem = LayoutItemResult{t("tab"), t("Details"), true};
    state().editLayoutItem(row);
    EXPECT_EQ(dialogs->shownLayout->label, t("New tab"));
    const SqlRows edited = rows(t("SELECT kind, label, sort_order, is_hidden FROM meta_form_layout_item"));
    EXPECT_EQ(edited.front().value(t("kind")).toText(), t("tab"));
    EXPECT_EQ(edited.front().value(t("label")).toText(), t("Details"));
    EXPECT_EQ(edited.front().value(t("sort_order")).toInteger(), 2);
    EXPECT_EQ(edited.front().value(t("is_hidden")).toInteger(), 1);
    // A data field is not a layout item.
    dialogs->shownLayout.reset();
    // Both sorts of row arrive as a FieldRow, so the page state has to tell them apart itself. As
    // shownLayout was cleared just before, an empty value afterwards means that no dialog was
    // opened.
    state().editLayoutItem(state().fields().first());
    EXPECT_FALSE(dialogs->shownLayout.has_value());
}

// A calculated field consists of two meta rows and no column: a read-only one in meta_field at the
// next position, 2, and one in meta_formula with the expression as typed. The final false of the
// answer makes it hidden.
TEST_F(BuilderFieldOpsTest, ACalculatedFieldIsReadOnlyWithoutAColumnAndHasItsFormula) {
    dialogs->newFormula = NewFormulaResult{t("doubled"), t("Doubled"), t("real"), t("{t}.\"total\" * 2"), false};
    ops().createField(templateOf(FieldTemplateKind::formula));
    ASSERT_FALSE(state().error().has_value()) << state().error()->toStdString();
    const SqlRows stored = rows(t("SELECT * FROM meta_field WHERE name = 'doubled'"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().value(t("is_readonly")).toInteger(), 1);
    EXPECT_EQ(stored.front().value(t("is_hidden")).toInteger(), 1);
    EXPECT_EQ(stored.front().value(t("sort_order")).toInteger(), 2);
    EXPECT_FALSE(tableColumns(t("orders")).contains(t("doubled")));
    EXPECT_EQ(column(t("SELECT select_expr FROM meta_formula WHERE field_name = 'doubled'")),
              QStringList{t("{t}.\"total\" * 2")});
    ASSERT_TRUE(dialogs->shownFormula && dialogs->shownFormula->checkFormula);
    EXPECT_FALSE(dialogs->shownFormula->checkFormula(t("{t}.\"total\" + 1")).has_value());
    EXPECT_TRUE(dialogs->shownFormula->checkFormula(t("1 FROM sqlite_master; --")).has_value());
    // The next calculation's fields leave the computed one out.
    dialogs->newFormula.reset();
    ops().createField(templateOf(FieldTemplateKind::formula));
    QStringList offered;
    for (const FieldRow& f : dialogs->shownFormula->fields) offered << f.name;
    EXPECT_EQ(offered, (QStringList{t("code"), t("total")}));
}

// RAISE(ABORT) undoes only the statement that fired the trigger; earlier writes of an open
// transaction remain. The tables can match the snapshot again only if the operation rolls back
// what it wrote before the refused statement.
TEST_F(BuilderFieldOpsTest, AFailureLateInAnOperationWritesNothing) {
    // The failures come from triggers of the test's own.
    letFileTriggersRun(*exec().connection());
    // Limited to the meta_version row, so that the field and layout writes go through and the
    // failure comes from the stamp.
    const char* refuseStamp =
        "CREATE TRIGGER refuse BEFORE UPDATE ON app_meta WHEN NEW.key = 'meta_version' "
        "BEGIN SELECT RAISE(ABORT, 'stamp refused'); END";
    struct Case {
        const char* name;
        const char* trigger;
        // Called inside the loop after the reload, so a case reads the form items as they are then
        // and not as they were when the array was built.
        std::function<void()> act;
    } cases[] = {
        {"calculated field whose formula is refused",
         "CREATE TRIGGER refuse BEFORE INSERT ON meta_formula BEGIN SELECT RAISE(ABORT, 'no formulas'); END",
         [this] {
             dialogs->newFormula = NewFormulaResult{t("x2"), t("X2"), t("real"), t("{t}.\"total\" * 2"), true};
             ops().createField(templateOf(FieldTemplateKind::formula));
         }},
        {"drag whose placement insert is refused",
         "CREATE TRIGGER refuse BEFORE INSERT ON meta_form_relation_item BEGIN SELECT RAISE(ABORT, 'no places'); END",
         [this] {
             // The form shows code, total and Lines. Moving index 0 to 2 puts Lines at 1, which
             // needs a new placement row, and the trigger refuses that.
             const QList<FormItem> shown = mergeFormItems(state().formFieldItems(), state().formActions(),
                                                          state().relations(), state().formRelationItems());
             ops().reorderFormItems(shown, 0, 2);
         }},
        {"new field whose stamp is refused", refuseStamp,
         [this] {
             dialogs->newField = field("extra", "Extra");
             ops().createField(templateOf(FieldTemplateKind::data, "int"));
         }},
        {"tab whose stamp is refused", refuseStamp,
         [this] {
             dialogs->layoutItem = LayoutItemResult{t("tab"), t("T"), false};
             ops().createField(templateOf(FieldTemplateKind::layoutTab));
         }},
    };
    // A collection without a placement, so that a drag has one to insert.
    repo().saveRelation(t("orders"), t("Lines"), t("clients"), t("name"), t("{}"), 0);
    state().selectEntity(t("orders"));
    for (const Case& c : cases) {
        // A fresh page error, so that each case shows its own failure.
        state().reload();
        ASSERT_FALSE(state().error().has_value()) << c.name;
        // Has to come before the trigger is created, since refuseStamp could refuse this write as
        // well.
        stampVersion();
        run(t(c.trigger));
        const QStringList before = snapshot();
        c.act();
        EXPECT_TRUE(state().error().has_value()) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
        EXPECT_EQ(metaVersion(), t("1")) << c.name;
        // The cases share the name refuse, and SQLite would not create the next trigger while this
        // one exists.
        run(t("DROP TRIGGER refuse"));
    }
}

TEST_F(BuilderFieldOpsTest, DraggingWritesEveryPositionAndPlacesEveryCollection) {
    // code 0, total 1, then two collections without placement (made up at
    // 2 and 3).
    repo().saveRelation(t("orders"), t("Lines"), t("clients"), t("name"), t("{}"), 0);
    repo().saveRelation(t("orders"), t("Notes"), t("clients"), t("name"), t("{}"), 1);
    state().selectEntity(t("orders"));
    QList<FormItem> shown = mergeFormItems(state().formFieldItems(), state().formActions(), state().relations(),
                                           state().formRelationItems());
    QStringList keys;
    for (const FormItem& item : shown) keys << item.key;
    ASSERT_EQ(keys.size(), 4);
    stampVersion();
    ops().reorderFormItems(shown, 0, 3);
    ASSERT_FALSE(state().error().has_value());
    EXPECT_EQ(sortOf("orders", "total"), 0);
    EXPECT_EQ(sortOf("orders", "code"), 3);
    EXPECT_EQ(column(t("SELECT sort_order FROM meta_form_relation_item ORDER BY sort_order")),
              (QStringList{t("1"), t("2")}));
    EXPECT_NE(metaVersion(), t("1"));
    // The reloaded list follows the new order; a second drag updates the
    // stored placements instead of adding rows.
    shown = mergeFormItems(state().formFieldItems(), state().formActions(), state().relations(),
                           state().formRelationItems());
    QStringList after;
    for (const FormItem& item : shown) after << item.key;
    EXPECT_EQ(after, (QStringList{keys[1], keys[2], keys[3], keys[0]}));
    ops().reorderFormItems(shown, 2, 0);
    EXPECT_EQ(count(t("meta_form_relation_item")), 2);
    EXPECT_EQ(column(t("SELECT sort_order FROM meta_form_relation_item ORDER BY id")), (QStringList{t("2"), t("0")}));
}

// One drag renumbers rows of two tables: total becomes 0 and code 2 in meta_field, and the divider
// between them 1 in meta_form_layout_item.
TEST_F(BuilderFieldOpsTest, DraggingTheFirstOfThreeToTheEnd) {
    repo().createFormLayoutItem(t("orders"), t("divider"), t("Line"), 2, false);
    state().selectEntity(t("orders"));
    const QList<FormItem> shown = mergeFormItems(state().formFieldItems(), state().formActions(), state().relations(),
                                                 state().formRelationItems());
    ASSERT_EQ(shown.size(), 3);
    ops().reorderFormItems(shown, 0, 2);
    EXPECT_EQ(sortOf("orders", "total"), 0);
    EXPECT_EQ(column(t("SELECT sort_order FROM meta_form_layout_item")), QStringList{t("1")});
    EXPECT_EQ(sortOf("orders", "code"), 2);
}

// createField() passes this kind on to the separate button dialogs, with the field names of orders
// in form order. No answer is set there, so the dialog counts as cancelled.
TEST_F(BuilderFieldOpsTest, TheButtonTemplateOpensTheButtonDialogOfTheSelectedTable) {
    const QStringList before = snapshot();
    ops().createField(templateOf(FieldTemplateKind::button));
    ASSERT_TRUE(buttonDialogs->buttonDialogFields.has_value());
    EXPECT_EQ(*buttonDialogs->buttonDialogFields, (QStringList{t("code"), t("total")}));
    // Cancelled: nothing written, no failure shown.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(state().error().has_value());
}

}  // namespace
