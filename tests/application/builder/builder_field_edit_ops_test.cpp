/*
 * Checks that a field edited or deleted in the builder reaches the metadata completely or not at
 * all, and that the stored triggers then change the right rows. The fixture builds a small schema,
 * opens it as the page's session and gives BuilderFieldEditOps a scripted dialog. One editField()
 * call passes through loading, dialog, save check and save, after which a test reads
 * m_state->error(), the dialog's records and the meta tables. The trigger tests go on to load a
 * registry from the saved metadata, which therefore has to happen after the save, and run the
 * field change through MetaActionRunner.
 */
#include "application/builder/builder_field_edit_ops.h"

#include "application/actions/meta_action_runner.h"
#include "application/db/db_session_provider.h"
#include "builder_repo_fixture.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace builder;

namespace {

QString text(const char* s) { return QString::fromUtf8(s); }

// Answers the field dialogs in the user's place and keeps what they were
// shown. A result the save check refuses counts as cancelled.
class ScriptedFieldDialogs : public BuilderFieldEditDialogs {
public:
    // Left empty, this acts as a user who cancels.
    std::function<std::optional<EditFieldResult>(const EditFieldInputs&)> answer;
    std::optional<EditFieldInputs> shown;
    // Written only when `answer` gives a result, so after a cancelled dialog it still holds the
    // verdict of an earlier one.
    std::optional<FieldSaveRefusal> refusal;
    bool deleteAnswer = false;
    std::optional<QString> deleteLabel;
    std::optional<BuilderFieldDeleteImpact> shownImpact;

    std::optional<EditFieldResult> askEditField(const EditFieldInputs& inputs, const Check& check) override {
        // Recorded before the answer is sought, so a test can cancel and still examine what the
        // dialog was opened with.
        shown = inputs;
        std::optional<EditFieldResult> result = answer ? answer(inputs) : std::nullopt;
        if (!result) return std::nullopt;
        // The check sees the result before the caller does, so what is returned has passed it. A
        // refusal looks like a cancelled dialog from outside, and only `refusal` tells the two
        // apart.
        refusal = check(*result);
        if (refusal) return std::nullopt;
        return result;
    }
    bool confirmDeleteField(const QString& label, const BuilderFieldDeleteImpact& impact) override {
        // Label and impact are kept whatever the answer, so a declined deletion can be examined
        // too.
        deleteLabel = label;
        shownImpact = impact;
        return deleteAnswer;
    }
};

// What the dialog gives when the user saves without changing anything.
EditFieldResult unchanged(const EditFieldInputs& in) {
    // Takes the stored values into the dialog's settings and back out again. Anything lost in that
    // round trip would show as a difference after a save without changes.
    return EditFieldSettings::initial(in.field, in.lookup, in.computedFormula, in.baseFilter, in.crossFilter,
                                      in.triggers)
        .result(in.lookupTree.nodes);
}

// An encrypted database opened as the page's session: clients (table
// tbl_clients, primary key cid: name, city), orders (code, total, customer
// -> clients with a base filter, a relation filter code -> name, a formula
// row and one stored trigger; collection lines -> order_lines (qty,
// order_id)).
class BuilderFieldEditOpsTest : public BuilderRepoTest {
protected:
    BuilderFieldEditOpsTest() : BuilderRepoTest(/*encrypted=*/true) {}

    void SetUp() override {
        BuilderRepoTest::SetUp();
        BuilderRepo r = repo();
        r.createEntity(t("clients"), t("tbl_clients"), t("Clients"), false);
        // The entity starts with the key column id. Renaming it and then recording cid through
        // updateEntity() gives a key that differs from the usual name, so code that simply assumed
        // id would be caught.
        run(t("ALTER TABLE tbl_clients RENAME COLUMN id TO cid"));
        r.updateEntity(t("clients"), t("tbl_clients"), t("Clients"), t("cid"), t("cid"), std::nullopt, false);
        r.createField(t("clients"), t("tbl_clients"), t("name"), t("Name"), t("text"), 0, false, false);
        r.createField(t("clients"), t("tbl_clients"), t("city"), t("City"), t("text"), 1, false, false);
        r.createEntity(t("orders"), t("orders"), t("Orders"), false);
        r.createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        r.createField(t("orders"), t("orders"), t("total"), t("Total"), t("int"), 1, false, false);
        r.createField(t("orders"), t("orders"), t("customer"), t("Customer"), t("int"), 2, false, false);
        BuilderLookupOptions lookup;
        // One condition is on the order itself (self:code) and the other on the looked-up client
        // (lookup:city), so opening the field has to yield two seeds joined by "or".
        lookup.baseFilter = t(
            R"({"op":"or","items":[{"field":"self:code","op":"eq","value":"1"},{"field":"lookup:city","op":"isNull"}]})");
        r.saveLookup(t("orders"), t("customer"), t("clients"), t("name|city"), lookup);
        // The key name stored here, "old", is no column of clients. When a save turns it into cid,
        // the name must have come from the page's tables and not from the old row.
        r.insertCrossFilter(t("orders"), t("code"), t("customer"), t("clients"), t("old"), t("name"), t("or"));
        r.saveFormula(t("orders"), t("customer"), t(R"({t}."total")"));
        // The rule's id is made of field, target and number. Its "sql" is only "x", so the trigger
        // has to be understood from _target and _expr, and a save has to build the statement anew.
        r.upsertActionRule(t("orders"), t("auto_customer_to_total_0"), t("field_change"),
                           t(R"([{"type":"sql","sql":"x","_target":"total","_expr":"7"}])"), t("customer"), 0);
        r.createEntity(t("order_lines"), t("order_lines"), t("Lines"), false);
        r.createField(t("order_lines"), t("order_lines"), t("qty"), t("Qty"), t("int"), 0, false, false);
        r.createField(t("order_lines"), t("order_lines"), t("order_id"), t("Order"), t("int"), 1, false, false);
        // Makes `lines` a collection of orders, found through order_lines.order_id.
        r.saveRelation(t("orders"), t("lines"), t("order_lines"), t("order_id"), QString(), 0);

        sessions.set(std::make_shared<DbSession>(path(t("builder.db")), 1, dbHandle()));
        BuilderPageState::Environment env;
        env.sessions = &sessions;
        m_state = std::make_unique<BuilderPageState>(env);
        // The page now knows the entities and the fields of orders as they stand. A test that adds
        // fields or tables later must select again, and reload for new tables, before it looks
        // them up.
        m_state->reload();
        m_state->selectEntity(t("orders"));
        ASSERT_EQ(m_state->error(), std::nullopt);
        // Rows that the operations do not edit themselves are passed to this callback.
        m_ops = std::make_unique<BuilderFieldEditOps>(*m_state, dialogs,
                                                      [this](const FieldRow& row) { layoutEdits << row; });
    }
    void TearDown() override {
        // The operations hold a reference to the page state, so they go first, and both are gone
        // before the base class takes the database down.
        m_ops.reset();
        m_state.reset();
        BuilderRepoTest::TearDown();
    }

    // Searches the page's current list, so a renamed field is found only once the save has
    // refreshed the page. An unknown name fails the test but still returns an empty row, and the
    // caller runs on.
    FieldRow field(const char* name) {
        for (const FieldRow& row : m_state->fields())
            if (row.name == t(name)) return row;
        ADD_FAILURE() << name;
        return {};
    }
    // Tests compare this only for equality before and after: a different value means that the
    // change was stamped.
    QString metaVersion() { return scalar(t("SELECT value FROM app_meta WHERE key = 'meta_version'")).toText(); }
    // Sorted by sort_order, so the list also shows in which order the rules will be taken.
    QStringList actionIds(const char* fieldName) {
        return column(t("SELECT action_id FROM meta_action WHERE entity_key = 'orders' AND field_name = ? "
                        "ORDER BY sort_order"),
                      {t(fieldName)});
    }
    QStringList crossFilters() {
        // Each row becomes one string such as code>customer>clients>cid>name>or. In SQLite a NULL
        // in one column would turn the whole string into NULL, so a missing part cannot go
        // unnoticed.
        return column(
            t("SELECT field_a || '>' || field_b || '>' || b_entity || '>' || b_pk_field || '>' || "
              "a_field_in_b || '>' || group_op FROM meta_crossfilter ORDER BY id"));
    }
    // Edits the field with the result `edit` makes of the unchanged one.
    void editField(const char* name, const std::function<void(EditFieldResult&)>& edit) {
        // `edit` is captured by copy because the dialog keeps this function after the call has
        // returned.
        dialogs->answer = [edit](const EditFieldInputs& in) {
            EditFieldResult r = unchanged(in);
            edit(r);
            return std::optional<EditFieldResult>(r);
        };
        m_ops->editField(field(name));
    }

    DbSessionProvider sessions;
    std::shared_ptr<ScriptedFieldDialogs> dialogs = std::make_shared<ScriptedFieldDialogs>();
    std::unique_ptr<BuilderPageState> m_state;
    std::unique_ptr<BuilderFieldEditOps> m_ops;
    QList<FieldRow> layoutEdits;
};

TEST_F(BuilderFieldEditOpsTest, OpensWithTheStoredLookupFormulaFiltersAndTriggers) {
    // Cancelling is enough here, since only the inputs matter and nothing should be saved.
    dialogs->answer = [](const EditFieldInputs&) { return std::nullopt; };
    m_ops->editField(field("customer"));
    ASSERT_TRUE(dialogs->shown);
    const EditFieldInputs& in = *dialogs->shown;
    ASSERT_TRUE(in.lookup);
    EXPECT_EQ(in.lookup->lookupEntity, t("clients"));
    EXPECT_EQ(in.computedFormula, t(R"({t}."total")"));
    EXPECT_TRUE(in.formulaId);
    EXPECT_EQ(in.baseFilter.join, t("or"));
    EXPECT_EQ(in.baseFilter.seeds.size(), 2);
    EXPECT_EQ(in.crossFilter.join, t("or"));
    // A seed pairs the record's own field with the field of the looked-up table. The stored key
    // name plays no part in it.
    EXPECT_EQ(in.crossFilter.seeds, (QList<CrossFilterSeed>{CrossFilterSeed{t("code"), t("name")}}));
    EXPECT_EQ(in.triggers, (QList<TriggerRule>{TriggerRule{t("total"), t("7")}}));
    EXPECT_TRUE(in.lookupTree.labelsByPath.contains(t("city")));
    EXPECT_TRUE(in.triggerTree.labelsByPath.contains(t("lines")));
    // The two trees differ in depth: this one stops at the fields of orders, while tableTree
    // follows the lookup to the client's fields.
    EXPECT_FALSE(in.tableOwnTree.labelsByPath.contains(t("customer.name")));
    EXPECT_TRUE(in.tableTree.labelsByPath.contains(t("customer.name")));
    // The lookup field has a formula row, so it is no formula field.
    for (const FieldRow& f : in.formulaFields) EXPECT_NE(f.name, t("customer"));
    // The formula tree comes when asked: collections with their aggregates,
    // computed fields left out.
    ASSERT_TRUE(in.formulaNodes);
    const PathLabels formula(in.formulaNodes());
    EXPECT_TRUE(formula.contains(t("lines.__count")));
    EXPECT_TRUE(formula.contains(t("lines.sum.qty")));
    EXPECT_TRUE(formula.contains(t("code")));
    EXPECT_FALSE(formula.contains(t("customer")));
}

TEST_F(BuilderFieldEditOpsTest, PairsThatNoLongerResolveAreDroppedOnOpening) {
    // Each of the two rows has one broken side, first the order's field and then the client's.
    // With the fixture's own row three are stored, and one seed is left.
    repo().insertCrossFilter(t("orders"), t("gone"), t("customer"), t("clients"), t("cid"), t("name"), t("and"));
    repo().insertCrossFilter(t("orders"), t("code"), t("customer"), t("clients"), t("cid"), t("gone"), t("and"));
    dialogs->answer = [](const EditFieldInputs&) { return std::nullopt; };
    m_ops->editField(field("customer"));
    ASSERT_TRUE(dialogs->shown);
    EXPECT_EQ(dialogs->shown->crossFilter.seeds.size(), 1);
}

TEST_F(BuilderFieldEditOpsTest, SavingUnchangedRewritesLookupFiltersAndTriggersAndStamps) {
    // This rule has an id that the save would not produce itself. It is gone afterwards, because
    // saving replaces all the field's field_change rules with the ones in the result.
    repo().upsertActionRule(t("orders"), t("hand_made"), t("field_change"), t("[]"), t("customer"), 1);
    const QStringList columnsBefore = tableColumns(t("orders"));
    const QString lookupBefore =
        column(t("SELECT base_filter FROM meta_lookup WHERE field_name = 'customer'")).join("");
    const QString versionBefore = metaVersion();
    editField("customer", [](EditFieldResult&) {});
    EXPECT_EQ(m_state->error(), std::nullopt);
    EXPECT_EQ(tableColumns(t("orders")), columnsBefore);
    EXPECT_EQ(column(t("SELECT base_filter FROM meta_lookup WHERE field_name = 'customer'")).join(""), lookupBefore);
    EXPECT_EQ(column(t("SELECT label_field FROM meta_lookup WHERE field_name = 'customer'")), QStringList{"name|city"});
    // The primary key comes from the page's tables.
    EXPECT_EQ(crossFilters(), QStringList{"code>customer>clients>cid>name>or"});
    EXPECT_EQ(actionIds("customer"), QStringList{"auto_customer_to_total_0"});
    // The placeholder "x" has become a full statement built from target and expression. The line
    // break after the 7 means that an expression ending in a `--` comment could not swallow the
    // closing parenthesis.
    EXPECT_EQ(
        column(t("SELECT actions_json FROM meta_action WHERE action_id = 'auto_customer_to_total_0'")),
        QStringList{
            R"([{"type":"sql","sql":"UPDATE \"orders\" SET \"total\" = (7\n) WHERE \"id\" = :_id","_target":"total","_target_entity":"orders","_where":"\"id\" = :_id","_expr":"7"}])"});
    // Saving counts as a change even when the user altered nothing.
    EXPECT_NE(metaVersion(), versionBefore);
}

TEST_F(BuilderFieldEditOpsTest, RenamingALookupFieldKeepsEverythingUnderTheNewName) {
    // The old name sits in the column, the field row, the lookup, the formula, the relation filter
    // and also inside the trigger's id. All of them have to move together, or the parts would no
    // longer find each other.
    editField("customer", [](EditFieldResult& r) { r.name = t("client"); });
    ASSERT_EQ(m_state->error(), std::nullopt);
    EXPECT_TRUE(tableColumns(t("orders")).contains(t("client")));
    EXPECT_EQ(count(t("meta_field"), t("entity_key = 'orders' AND name = 'client'")), 1);
    EXPECT_EQ(column(t("SELECT field_name || '>' || lookup_entity FROM meta_lookup")), QStringList{"client>clients"});
    EXPECT_EQ(column(t("SELECT field_name || '>' || select_expr FROM meta_formula")),
              QStringList{R"(client>{t}."total")"});
    EXPECT_EQ(crossFilters(), QStringList{"code>client>clients>cid>name>or"});
    EXPECT_EQ(actionIds("client"), QStringList{"auto_client_to_total_0"});
    EXPECT_TRUE(actionIds("customer").isEmpty());
    EXPECT_TRUE(m_state->fields().contains(field("client")));
}

TEST_F(BuilderFieldEditOpsTest, ALookupTableMissingFromThePageGivesPrimaryKeyId) {
    // No entity named ghost is created, so the page has no key to offer for it and the save falls
    // back to id.
    repo().createField(t("orders"), t("orders"), t("ghost_ref"), t("Ghost"), t("int"), 3, false, false);
    repo().saveLookup(t("orders"), t("ghost_ref"), t("ghost"), t("id"));
    m_state->selectEntity(t("orders"));
    editField("ghost_ref", [](EditFieldResult& r) {
        // The second pair lacks its lookup side and is dropped, which leaves one row for
        // ghost_ref. No join was chosen, so that row gets "and".
        r.crossFilters = {CrossFilterSeed{t("code"), t("title")}, CrossFilterSeed{t("total"), std::nullopt}};
    });
    ASSERT_EQ(m_state->error(), std::nullopt);
    EXPECT_TRUE(crossFilters().contains(t("code>ghost_ref>ghost>id>title>and")));
    EXPECT_EQ(count(t("meta_crossfilter"), t("field_b = 'ghost_ref'")), 1);
}

TEST_F(BuilderFieldEditOpsTest, AFieldWithoutLookupKeepsTheRelationFiltersThatNameIt) {
    // `total` is named as field_b here although it has no lookup. Saving such a field must leave
    // these rows alone instead of replacing them with its own empty set.
    repo().insertCrossFilter(t("orders"), t("customer"), t("total"), t("clients"), t("cid"), t("name"), t("and"));
    editField("total", [](EditFieldResult& r) { r.label = t("Sum"); });
    ASSERT_EQ(m_state->error(), std::nullopt);
    EXPECT_EQ(count(t("meta_crossfilter"), t("field_b = 'total'")), 1);
    EXPECT_EQ(column(t("SELECT label FROM meta_field WHERE name = 'total'")), QStringList{"Sum"});
}

TEST_F(BuilderFieldEditOpsTest, ClearingTheFormulaRemovesItsRow) {
    // An expression of blanks counts as no formula. The fixture has a single formula row, so the
    // table ends up empty.
    editField("customer", [](EditFieldResult& r) { r.computedFormula = t("  "); });
    ASSERT_EQ(m_state->error(), std::nullopt);
    EXPECT_EQ(count(t("meta_formula")), 0);
}

TEST_F(BuilderFieldEditOpsTest, AFailureLateInTheSaveWritesNothing) {
    letFileTriggersRun(*exec().connection());
    // The refusal strikes at the insert of a trigger rule, so the result below needs at least one
    // trigger to reach it.
    run(t("CREATE TRIGGER refuse_actions BEFORE INSERT ON meta_action BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QStringList before = snapshot();
    // Name, label, filters and triggers all change at once. A write that escaped the rollback
    // would therefore show in the snapshot, whichever part of the save it belonged to.
    editField("customer", [](EditFieldResult& r) {
        r.name = t("client");
        r.label = t("Client");
        r.crossFilters = {CrossFilterSeed{t("total"), t("city")}};
        r.triggers = {TriggerRule{t("code"), t("'a'")}};
    });
    ASSERT_TRUE(m_state->error());
    EXPECT_TRUE(m_state->error()->contains(t("refused")));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderFieldEditOpsTest, RenamingOntoAnotherFieldsNameFailsBeforeAnyWrite) {
    const QStringList before = snapshot();
    // The label changes along with the name, so a metadata row written ahead of the name check
    // would be noticed.
    editField("customer", [](EditFieldResult& r) {
        r.name = t("code");
        r.label = t("Changed");
    });
    ASSERT_TRUE(m_state->error());
    // Compares only the end of the text, which leaves room for a prefix in front of the message.
    EXPECT_TRUE(m_state->error()->endsWith(BuilderRepoMessages().fieldAlreadyExists(t("code"))));
    EXPECT_EQ(snapshot(), before);
}

struct RefusalCase {
    const char* name;
    QList<TriggerRule> triggers;
    std::optional<QString> formula;
    // The target named by the refusal; none: a formula refusal.
    std::optional<QString> target;
    bool refused;
    // Whether the refusal carries an error text besides the target. A path that leads nowhere is
    // reported by its target alone.
    bool withError;
};

class FieldSaveCheckTest : public BuilderFieldEditOpsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FieldSaveCheckTest, RefusesWhatTheRecordSideCouldNotRun) {
    const RefusalCase& c = GetParam();
    const QStringList before = snapshot();
    // `code` has no formula and no stored trigger in the fixture, so the check judges exactly what
    // the case supplies.
    editField("code", [&c](EditFieldResult& r) {
        r.triggers = c.triggers;
        r.computedFormula = c.formula;
    });
    // An accepted case is really saved, so comparing snapshots makes sense only for the refused
    // ones.
    if (!c.refused) {
        EXPECT_EQ(dialogs->refusal, std::nullopt);
        return;
    }
    ASSERT_TRUE(dialogs->refusal);
    EXPECT_EQ(dialogs->refusal->triggerTarget, c.target);
    EXPECT_EQ(dialogs->refusal->error.has_value(), c.withError);
    EXPECT_EQ(snapshot(), before);
}

// A single name such as "nope" passes as a column and fails with an error, while "nothing.x"
// already fails as a path. Rows without target or with a blank expression are dropped before the
// check, which is why "nope" with a blank expression is accepted. The good targets cover an own
// column, a field behind a lookup and a field of a collection.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldSaveCheckTest,
    ::testing::Values(
        RefusalCase{
            "singleNameNoColumn", {TriggerRule{text("nope"), text("1")}}, std::nullopt, text("nope"), true, true},
        RefusalCase{"unresolvedPath",
                    {TriggerRule{text("nothing.x"), text("1")}},
                    std::nullopt,
                    text("nothing.x"),
                    true,
                    false},
        RefusalCase{"secondStatement",
                    {TriggerRule{text("total"), text("1; DELETE FROM orders")}},
                    std::nullopt,
                    text("total"),
                    true,
                    true},
        RefusalCase{"incompleteRowsDropped",
                    {TriggerRule{text("nope"), text("  ")}, TriggerRule{std::nullopt, text("1")}, TriggerRule{}},
                    std::nullopt,
                    std::nullopt,
                    false,
                    false},
        RefusalCase{"goodTargets",
                    {TriggerRule{text("total"), text(R"(length({t}."code"))")},
                     TriggerRule{text("customer.city"), text("'x'")}, TriggerRule{text("lines.qty"), text("2")}},
                    text(R"({t}."total" + 1)"),
                    std::nullopt,
                    false,
                    false},
        RefusalCase{"badFormula", {}, text(R"({t}."missing" + 1)"), std::nullopt, true, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(BuilderFieldEditOpsTest, TriggersAreNumberedWithoutGaps) {
    dialogs->answer = [](const EditFieldInputs&) { return std::nullopt; };
    m_ops->editField(field("code"));
    ASSERT_TRUE(dialogs->shown);
    // save() is called directly, since the dialog's check would refuse "nothing.x" and the save
    // would never see it.
    const std::unique_ptr<BuilderRepoHandle> handle = m_state->repoHandle();
    EditFieldResult r = unchanged(*dialogs->shown);
    // The first rule does not resolve and the last has no expression, so both are left out.
    // Numbers count the stored rules and not the positions in the list: the two for total become 0
    // and 1, not 1 and 2.
    r.triggers = {TriggerRule{t("nothing.x"), t("1")}, TriggerRule{t("total"), t("1")}, TriggerRule{t("total"), t("2")},
                  TriggerRule{t("total"), std::nullopt}};
    ASSERT_TRUE(m_ops->save(*handle, *dialogs->shown, r));
    EXPECT_EQ(actionIds("code"), (QStringList{"auto_code_to_total_0", "auto_code_to_total_1"}));
    EXPECT_EQ(column(t("SELECT sort_order FROM meta_action WHERE field_name = 'code' ORDER BY sort_order")),
              (QStringList{"0", "1"}));
}

TEST_F(BuilderFieldEditOpsTest, StoredTriggersRunWhenTheFieldChanges) {
    editField("code", [](EditFieldResult& r) {
        // Both expressions read the changed order, also where the row being written is an order
        // line. For the code 'abc' they give 3 and 3 * 10 = 30.
        r.triggers = {TriggerRule{t("total"), t(R"(length({t}."code"))")},
                      TriggerRule{t("lines.qty"), t(R"(length({t}."code") * 10)")}};
    });
    ASSERT_EQ(m_state->error(), std::nullopt);
    run(t("INSERT INTO tbl_clients (cid, name, city) VALUES (5, 'Ann', 'Oslo'), (6, 'Bob', 'Rome')"));
    // Order 2 and its line are there to show that a trigger leaves other records alone.
    run(t("INSERT INTO orders (id, code, customer) VALUES (1, 'abc', 5), (2, 'z', 6)"));
    run(t("INSERT INTO order_lines (qty, order_id) VALUES (0, 1), (0, 1), (0, 2)"));

    MemoryPreferenceStore prefs;
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    ActionRunOptions options;
    options.fieldName = t("code");
    // The row already holds 'abc' at this point. The runner is told about the change and carries
    // out only what follows from it.
    options.newValue = SqlValue(t("abc"));
    runner.run(ActionEvent::FieldChange, 1, entities.meta(t("orders")), options);

    // Order 2 never received a total, so its NULL prints as "-".
    EXPECT_EQ(column(t("SELECT id || ':' || IFNULL(total, '-') FROM orders ORDER BY id")), (QStringList{"1:3", "2:-"}));
    EXPECT_EQ(column(t("SELECT qty FROM order_lines ORDER BY id")), (QStringList{"30", "30", "0"}));
}

// One trigger on orders.code, saved through the field save and run as the
// record form runs it after the code of order 1 changed.
struct TriggerRunCase {
    const char* name;
    const char* target;
    // customer keeps the base fixture's formula, which reads total (6 for
    // order 1, while its stored customer is 5).
    bool computedCustomer;
    // The table written, read as "id:value" rows in id order.
    const char* readBack;
    // Lists every row of the table, so a write to a record outside the target's reach fails the
    // case as well.
    QStringList expected;
};

// The fixture's tables and two more, so that a target can pass two lookups
// and a lookup then a collection: clients.region -> regions (name), and
// clients' collection contacts -> contacts (note, client_id).
class TriggerRunTest : public BuilderFieldEditOpsTest, public ::testing::WithParamInterface<TriggerRunCase> {
protected:
    void SetUp() override {
        // The base set-up has to come first: it creates clients, which is extended here, and the
        // page that is reloaded at the end.
        BuilderFieldEditOpsTest::SetUp();
        BuilderRepo r = repo();
        r.createEntity(t("regions"), t("regions"), t("Regions"), false);
        r.createField(t("regions"), t("regions"), t("name"), t("Name"), t("text"), 0, false, false);
        r.createField(t("clients"), t("tbl_clients"), t("region"), t("Region"), t("int"), 2, false, false);
        r.saveLookup(t("clients"), t("region"), t("regions"), t("name"));
        r.createEntity(t("contacts"), t("contacts"), t("Contacts"), false);
        r.createField(t("contacts"), t("contacts"), t("note"), t("Note"), t("text"), 0, false, false);
        r.createField(t("contacts"), t("contacts"), t("client_id"), t("Client"), t("int"), 1, false, false);
        r.saveRelation(t("clients"), t("contacts"), t("contacts"), t("client_id"), QString(), 0);
        // The base fixture makes customer computed ({t}."total"). A step
        // reads the changed record as it shows, formula columns included,
        // so a computed lookup leads where its formula points.
        if (!GetParam().computedCustomer) run(t("DELETE FROM meta_formula WHERE field_name = 'customer'"));
        // The page was filled before these tables existed. Without a reload, targets such as
        // customer.region.name or customer.contacts.note would not resolve.
        m_state->reload();
        m_state->selectEntity(t("orders"));
        ASSERT_EQ(m_state->error(), std::nullopt);
    }
};

TEST_P(TriggerRunTest, WritesTheRecordsItsTargetReaches) {
    const TriggerRunCase& c = GetParam();
    editField("code", [&c](EditFieldResult& r) { r.triggers = {TriggerRule{t(c.target), t(R"(upper({t}."code"))")}}; });
    ASSERT_EQ(m_state->error(), std::nullopt);
    // A refused save ends like a cancelled dialog and may leave no error behind, so it has to be
    // ruled out separately.
    ASSERT_EQ(dialogs->refusal, std::nullopt);
    // The whole path goes into the id, dots included, for example auto_code_to_customer.city_0.
    ASSERT_EQ(actionIds("code"), QStringList{t("auto_code_to_") + t(c.target) + t("_0")});
    run(t("INSERT INTO regions (id, name) VALUES (7, 'North'), (8, 'South')"));
    run(t("INSERT INTO tbl_clients (cid, name, city, region) VALUES (5, 'Ann', 'Oslo', 7), (6, 'Bob', 'Rome', 8)"));
    // Order 1 stores customer 5 and total 6. Read as stored it leads to Ann; with the formula
    // `{t}."total"` in place customer shows as 6 and it leads to Bob.
    run(t("INSERT INTO orders (id, code, customer, total) VALUES (1, 'abc', 5, 6), (2, 'z', 6, NULL)"));
    run(t("INSERT INTO order_lines (id, qty, order_id) VALUES (1, 0, 1), (2, 0, 1), (3, 0, 2)"));
    // Contacts 1 and 2 belong to client 5 and contact 3 to client 6, so reaching a client's
    // collection has to change two rows and spare one.
    run(t("INSERT INTO contacts (id, note, client_id) VALUES (1, NULL, 5), (2, NULL, 5), (3, NULL, 6)"));

    MemoryPreferenceStore prefs;
    auto registry = std::make_shared<MetaRegistry>(MetaRepo(exec()).loadRegistry());
    EntityRepo entities(Sqlite3Executor(*dbHandle()), registry, prefs);
    MetaActionRunner runner(entities);
    ActionRunOptions options;
    options.fieldName = t("code");
    options.oldValue = SqlValue(t("old"));
    options.newValue = SqlValue(t("abc"));
    runner.run(ActionEvent::FieldChange, 1, entities.meta(t("orders")), options);

    EXPECT_EQ(column(t(c.readBack)), c.expected);
}

// Each case starts at order 1, whose code gives "ABC". Two lookups go from client 5 to region 7,
// and a lookup followed by a collection goes from client 5 to contacts 1 and 2. The last two
// customer.city cases differ only in the formula, which moves the write from client 5 to client 6.
// Text ends up in the integer columns total and qty because SQLite keeps a value there that it
// cannot convert.
INSTANTIATE_TEST_SUITE_P(
    Targets, TriggerRunTest,
    ::testing::Values(TriggerRunCase{"ownField",
                                     "total",
                                     false,
                                     "SELECT id || ':' || IFNULL(total, '-') FROM orders ORDER BY id",
                                     {"1:ABC", "2:-"}},
                      TriggerRunCase{"oneLookup",
                                     "customer.city",
                                     false,
                                     "SELECT cid || ':' || city FROM tbl_clients ORDER BY cid",
                                     {"5:ABC", "6:Rome"}},
                      TriggerRunCase{"twoLookups",
                                     "customer.region.name",
                                     false,
                                     "SELECT id || ':' || name FROM regions ORDER BY id",
                                     {"7:ABC", "8:South"}},
                      TriggerRunCase{"collection",
                                     "lines.qty",
                                     false,
                                     "SELECT id || ':' || qty FROM order_lines ORDER BY id",
                                     {"1:ABC", "2:ABC", "3:0"}},
                      TriggerRunCase{"lookupThenCollection",
                                     "customer.contacts.note",
                                     false,
                                     "SELECT id || ':' || IFNULL(note, '-') FROM contacts ORDER BY id",
                                     {"1:ABC", "2:ABC", "3:-"}},
                      TriggerRunCase{"computedLookup",
                                     "customer.city",
                                     true,
                                     "SELECT cid || ':' || city FROM tbl_clients ORDER BY cid",
                                     {"5:Oslo", "6:ABC"}}),
    [](const ::testing::TestParamInfo<TriggerRunCase>& info) { return std::string(info.param.name); });

TEST_F(BuilderFieldEditOpsTest, DeletingAFieldAsksWithItsImpactAndKeepsTheColumn) {
    createCalendarAndResourceTables();
    // The calendar source takes its start from orders.total, which is what makes deleting that
    // field affect the view "Deliveries".
    run(
        t("INSERT INTO calendar_view (id, name) VALUES (1, 'Deliveries');"
          "INSERT INTO calendar_source (calendar_view_id, entity_key, start_field) VALUES (1, 'orders', 'total');"
          "INSERT INTO orders (id, code, total) VALUES (1, 'a', 42)"));
    const QString versionBefore = metaVersion();
    // Declining comes first and must leave the field row in place. The same call is then repeated
    // with consent.
    dialogs->deleteAnswer = false;
    m_ops->deleteField(field("total"));
    EXPECT_EQ(dialogs->deleteLabel, t("Total"));
    ASSERT_TRUE(dialogs->shownImpact);
    EXPECT_EQ(dialogs->shownImpact->calendarViews, QStringList{"Deliveries"});
    EXPECT_EQ(count(t("meta_field"), t("name = 'total'")), 1);

    dialogs->deleteAnswer = true;
    m_ops->deleteField(field("total"));
    EXPECT_EQ(m_state->error(), std::nullopt);
    EXPECT_EQ(count(t("meta_field"), t("name = 'total'")), 0);
    EXPECT_NE(metaVersion(), versionBefore);
    for (const FieldRow& row : m_state->fields()) EXPECT_NE(row.name, t("total"));

    // A new field of the same name takes the old column and its values.
    repo().createField(t("orders"), t("orders"), t("total"), t("Total"), t("int"), 9, false, false);
    EXPECT_EQ(scalar(t("SELECT total FROM orders WHERE id = 1")), SqlValue(42));
}

// The fixture's relation filter and the base filter of customer both use `code`, yet neither
// counts as impact.
TEST_F(BuilderFieldEditOpsTest, DeletingAFieldWithoutImpactAsksWithAnEmptyOne) {
    dialogs->deleteAnswer = true;
    m_ops->deleteField(field("code"));
    ASSERT_TRUE(dialogs->shownImpact);
    EXPECT_FALSE(dialogs->shownImpact->hasImpact());
    EXPECT_EQ(count(t("meta_field"), t("name = 'code'")), 0);
    EXPECT_TRUE(tableColumns(t("orders")).contains(t("code")));
}

TEST_F(BuilderFieldEditOpsTest, TabsAreDeletedAsLayoutRowsAndEditedElsewhere) {
    // The fixture creates no layout items, so this tab is the only one, and its row is the first
    // of the list.
    repo().createFormLayoutItem(t("orders"), t("tab"), t("Extra"), 5, false);
    const SqlRows layout = repo().listFormLayoutItems(t("orders"));
    ASSERT_EQ(layout.size(), 1u);
    const FieldRow tab = FieldRow::fromLayoutRow(layout.front());
    const qint64 fieldsBefore = count(t("meta_field"));

    // A tab is no field: the row goes to the layout callback unchanged, and the field dialog never
    // opens.
    m_ops->editField(tab);
    EXPECT_EQ(layoutEdits, QList<FieldRow>{tab});
    EXPECT_FALSE(dialogs->shown);

    dialogs->deleteAnswer = true;
    // Deletion still asks for confirmation, with an empty impact, but removes the layout item and
    // leaves the number of field rows as it was.
    m_ops->deleteField(tab);
    ASSERT_TRUE(dialogs->shownImpact);
    EXPECT_FALSE(dialogs->shownImpact->hasImpact());
    EXPECT_EQ(count(t("meta_form_layout_item")), 0);
    EXPECT_EQ(count(t("meta_field")), fieldsBefore);
}

}  // namespace
