/*
 * Exercises how the browser controller turns an Add into a stored row. Tests put metadata and
 * actions in place, open an entity, drive the controller through run() or save(), and then compare
 * the tables, the collected toasts and the controller's state. A new record starts as a draft
 * filled with defaults; it is written once its required fields and the booking check allow it, and
 * its create and field actions run along with the insert. A refusal leaves the draft and a toast
 * rather than an exception, so row and sync log counts taken beforehand show that nothing was
 * written.
 */
#include "entity_browser_create_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds a field whose label equals its name. The two optionals stay apart because a field may
// carry both a literal default and an expression, and the cases below check which of them wins.
FieldMeta typed(const char* name, FieldType type, std::optional<QString> defaultValue = std::nullopt,
                std::optional<QString> defaultExpr = std::nullopt) {
    FieldMeta f;
    f.name = f.label = QLatin1String(name);
    f.type = type;
    f.defaultValue = std::move(defaultValue);
    f.defaultExpr = std::move(defaultExpr);
    return f;
}

}  // namespace

// One entity per case; the defaults the draft gets for the fields it lacks.
TEST_F(EntityBrowserCreateTest, DefaultsFollowExpressionsAndTypedValues) {
    // The note entity is opened just to have a running controller; each case passes its own
    // metadata to applyDefaults().
    openEntity(QStringLiteral("note"));
    const struct {
        const char* name;
        // Order matters: an expression sees the defaults of the fields listed before it. With a =
        // 5 listed first, b = a * 2 gives 10; with b listed first, a has no value yet and b gets
        // none.
        QList<FieldMeta> fields;
        // What the draft already holds. The result carries just the additions, so a record with x
        // = 1 and a default of 7 expects an empty row, not x = 1.
        SqlRow record;
        // Expected defaults by field; a field not listed gets none.
        SqlRow expected;
    } cases[] = {
        {"expression sees an earlier default",
         {typed("a", FieldType::Int, QStringLiteral("5")),
          typed("b", FieldType::Int, {}, QStringLiteral("{t}.\"a\" * 2"))},
         {},
         {{"a", SqlValue(5)}, {"b", SqlValue(10)}}},
        {"expression does not see a later default",
         {typed("b", FieldType::Int, {}, QStringLiteral("t.\"a\" + 1")),
          typed("a", FieldType::Int, QStringLiteral("5"))},
         {},
         {{"a", SqlValue(5)}}},
        {"expression sees the record and parameters",
         {typed("qty", FieldType::Int), typed("twice", FieldType::Int, {}, QStringLiteral(":qty * 2"))},
         {{"qty", SqlValue(4)}},
         {{"twice", SqlValue(8)}}},
        {"quoted text keeps its colon",
         {typed("label", FieldType::Text, {}, QStringLiteral("':qty ' || :qty"))},
         {{"qty", SqlValue(4)}},
         {{"label", SqlValue(QStringLiteral(":qty 4"))}}},
        {"failing expression gives none, the value is not looked at",
         {typed("x", FieldType::Int, QStringLiteral("7"), QStringLiteral("nope("))},
         {},
         {}},
        {"null expression gives none",
         {typed("x", FieldType::Int, QStringLiteral("7"), QStringLiteral("NULL"))},
         {},
         {}},
        {"a present value keeps its own", {typed("x", FieldType::Int, QStringLiteral("7"))}, {{"x", SqlValue(1)}}, {}},
        {"a blank value takes the default",
         {typed("x", FieldType::Text, QStringLiteral(" hi "))},
         {{"x", SqlValue(QStringLiteral("  "))}},
         {{"x", SqlValue(QStringLiteral("hi"))}}},
        {"bool yes", {typed("x", FieldType::Bool, QStringLiteral("yes"))}, {}, {{"x", SqlValue(1)}}},
        {"bool TRUE", {typed("x", FieldType::Bool, QStringLiteral("TRUE"))}, {}, {{"x", SqlValue(1)}}},
        {"bool да", {typed("x", FieldType::Bool, QStringLiteral("Да"))}, {}, {{"x", SqlValue(1)}}},
        {"bool нет", {typed("x", FieldType::Bool, QStringLiteral("нет"))}, {}, {{"x", SqlValue(0)}}},
        {"bool no", {typed("x", FieldType::Bool, QStringLiteral("no"))}, {}, {{"x", SqlValue(0)}}},
        {"bool maybe", {typed("x", FieldType::Bool, QStringLiteral("maybe"))}, {}, {}},
        {"int", {typed("x", FieldType::Int, QStringLiteral("12"))}, {}, {{"x", SqlValue(12)}}},
        {"int that does not parse", {typed("x", FieldType::Int, QStringLiteral("12a"))}, {}, {}},
        {"real", {typed("x", FieldType::Real, QStringLiteral("2.5"))}, {}, {{"x", SqlValue(2.5)}}},
        {"real that does not parse", {typed("x", FieldType::Real, QStringLiteral("two"))}, {}, {}},
        {"date as text",
         {typed("x", FieldType::Date, QStringLiteral("2024-03-05"))},
         {},
         {{"x", SqlValue(QStringLiteral("2024-03-05"))}}},
        {"zoned date-time normalised",
         {typed("x", FieldType::DatetimeTz, QStringLiteral("2024-03-05 14:07+03:00"))},
         {},
         {{"x", SqlValue(QStringLiteral("2024-03-05T14:07:00+03:00"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntityMeta meta = entity("probe", "id", c.fields);
        const SqlRow defaults = controller().applyDefaults(meta, c.record);
        // Both rows are asked for the same name, so a field that neither of them holds compares
        // equal; this is how "gets none" is checked.
        for (const FieldMeta& f : c.fields) {
            SCOPED_TRACE(f.name.toStdString());
            EXPECT_EQ(defaults.value(f.name), c.expected.value(f.name));
        }
    }
}

// A note needs nothing: Add stores it at once with its bool at 0, runs the
// create actions and then the field actions of the filled field.
TEST_F(EntityBrowserCreateTest, AnEntityWithoutRequiredFieldsIsStoredOnAdd) {
    (*m_registry)[QStringLiteral("note")].fields[1].defaultValue = QStringLiteral("Untitled");
    (*m_registry)[QStringLiteral("note")].autoNowOnCreate = {QStringLiteral("made")};
    // The action reads :_id, so it can run only after the insert has given the note its id.
    addAction("note", "create", nullptr, QStringLiteral("INSERT INTO audit(note) VALUES ('created ' || :_id)"));
    // A new record has no former title, so :_old is null and COALESCE puts '-' in its place:
    // 'title ' + '-' + '>' + 'Untitled' gives "title ->Untitled".
    addAction("note", "field_change", "title",
              QStringLiteral("INSERT INTO audit(note) VALUES ('title ' || COALESCE(:_old, '-') || '>' || "
                             ":_new)"));
    addAction("note", "link", "title", QStringLiteral("INSERT INTO audit(note) VALUES ('linked')"));
    openEntity(QStringLiteral("note"));
    const qint64 logBefore = syncLogCount();

    // run() returns the exception that ended the task, so a false result says only that nothing
    // was thrown. Refusals arrive as toasts, which is why m_toasts is checked separately.
    EXPECT_FALSE(run(controller().createRecord()));

    EXPECT_EQ(count("note"), 1);
    const SqlRow stored = exec().rawQuery(QStringLiteral("SELECT * FROM note")).front();
    EXPECT_EQ(stored.value(QStringLiteral("title")), SqlValue(QStringLiteral("Untitled")));
    EXPECT_EQ(stored.value(QStringLiteral("pinned")), SqlValue(0));
    // The creation time differs from run to run, so it is enough that autoNowOnCreate filled the
    // column.
    EXPECT_FALSE(stored.value(QStringLiteral("made")).toText().isEmpty());
    const SqlValue id = stored.value(QStringLiteral("id"));
    // audit() reads in id order, so this list also fixes the sequence: the create action, then
    // field_change for title, then its link action.
    EXPECT_EQ(audit(), (QStringList{QStringLiteral("created ") + id.toText(), QStringLiteral("title ->Untitled"),
                                    QStringLiteral("linked")}));
    EXPECT_GT(syncLogCount(), logBefore);
    EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
    const EntityBrowserState& state = controller().state();
    // Once stored, the draft is gone and the new row takes its place as the selected record.
    EXPECT_FALSE(state.draftRecord);
    ASSERT_TRUE(state.selectedId);
    EXPECT_EQ(*state.selectedId, id);
    ASSERT_TRUE(state.detailRecord);
    // The detail must show the time that was stored, not one taken separately for display.
    EXPECT_EQ(state.detailRecord->value(QStringLiteral("made")), stored.value(QStringLiteral("made")));
    EXPECT_EQ(shownIds(), QList<qint64>{id.toInteger().value_or(-1)}) << "the rows were read again";

    // A calendar date's record starts from its prefill; an unknown entity
    // is reported.
    EXPECT_FALSE(run(controller().openCreateRecord(QStringLiteral("note"), SqlRow{{"title", SqlValue("Meeting")}})));
    // Counting by title leaves out the "Untitled" note stored above.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM note WHERE title = 'Meeting'")), SqlValue(1));
    EXPECT_FALSE(run(controller().openCreateRecord(QStringLiteral("nowhere"), SqlRow())));
    // Comparing the whole list also proves that storing "Meeting" raised no toast.
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Entity loading failed.")});
}

// Both names are required: the message names what is missing, once per set.
TEST_F(EntityBrowserCreateTest, RequiredFieldsKeepTheDraftUntilFilled) {
    openEntity(QStringLiteral("person"));
    const qint64 logBefore = syncLogCount();

    EXPECT_FALSE(run(controller().createRecord()));
    // The message uses the fields' labels, not their column names, and lists them in field order.
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Fill required fields: First name, Last name")});
    EXPECT_TRUE(controller().state().draftRecord);
    // Filling first shrinks the missing set from {first, last} to {last}, which brings a second
    // message. The next two edits leave the set at {last}, so they add none and the total stays at
    // two.
    EXPECT_FALSE(save("first", SqlValue(QStringLiteral("Anna"))));
    EXPECT_FALSE(save("nick", SqlValue(QStringLiteral("Ann"))));
    EXPECT_FALSE(save("first", SqlValue(QStringLiteral("Anna K"))));
    EXPECT_EQ(m_toasts, (QStringList{QStringLiteral("Fill required fields: First name, Last name"),
                                     QStringLiteral("Fill required fields: Last name")}));
    EXPECT_EQ(count("person"), 0);
    EXPECT_EQ(syncLogCount(), logBefore) << "nothing is written for a draft";

    // This fills the last gap, so the same edit that completes the draft also stores it.
    EXPECT_FALSE(save("last", SqlValue(QStringLiteral("Ivanova"))));
    EXPECT_EQ(m_toasts.size(), 2);
    const SqlRows rows = exec().rawQuery(QStringLiteral("SELECT first, last, nick FROM person"));
    ASSERT_EQ(rows.size(), 1u);
    // The later of the two edits to first wins, and the optional nick typed while the draft was
    // incomplete is stored with the rest.
    EXPECT_EQ(rows.front().at(0), SqlValue(QStringLiteral("Anna K")));
    EXPECT_EQ(rows.front().at(1), SqlValue(QStringLiteral("Ivanova")));
    EXPECT_EQ(rows.front().at(2), SqlValue(QStringLiteral("Ann")));
    EXPECT_TRUE(controller().state().selectedId);
    EXPECT_FALSE(controller().state().draftRecord);

    // A blank text counts as missing.
    EXPECT_FALSE(run(controller().createRecord()));
    // This second draft starts with its own missing set; the names stored for the first person do
    // not carry over.
    EXPECT_FALSE(save("first", SqlValue(QStringLiteral("Boris"))));
    EXPECT_FALSE(save("last", SqlValue(QStringLiteral("   "))));
    // Still the one person from before: three spaces do not complete the draft.
    EXPECT_EQ(count("person"), 1);
    EXPECT_EQ(m_toasts.last(), QStringLiteral("Fill required fields: Last name"));
}

// An edit that arrives while the draft is being stored (here, while the
// booking check runs) is saved to the new record, never stored twice.
TEST_F(EntityBrowserCreateTest, AnEditDuringTheStoreJoinsTheSameRecord) {
    openEntity(QStringLiteral("person"));
    EXPECT_FALSE(run(controller().createRecord()));
    EXPECT_FALSE(save("first", SqlValue(QStringLiteral("Anna"))));
    // Keeps the second edit's task alive beyond the hook that starts it, so that it can be run to
    // its end after the first save.
    std::optional<QCoro::Task<>> second;
    m_booking->during = [&] {
        m_booking->during = nullptr;
        second.emplace(
            controller().patchDetailField(QStringLiteral("nick"), SqlValue(QStringLiteral("Ann")), std::nullopt));
    };

    // last is the one required field still empty, so this edit starts the store, and with it the
    // booking check that calls the hook.
    EXPECT_FALSE(save("last", SqlValue(QStringLiteral("Ivanova"))));
    // Shows that the hook really ran; without it the test would prove nothing about overlapping
    // edits, and the dereference below would be invalid.
    ASSERT_TRUE(second);
    EXPECT_FALSE(run(std::move(*second)));

    const SqlRows rows = exec().rawQuery(QStringLiteral("SELECT first, last, nick FROM person"));
    // One row holding both last and nick means that the late edit updated the new record instead
    // of inserting another.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().at(1), SqlValue(QStringLiteral("Ivanova")));
    EXPECT_EQ(rows.front().at(2), SqlValue(QStringLiteral("Ann")));
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("nick")), SqlValue(QStringLiteral("Ann")));
}

// A create action fails: nothing of the record is kept and the draft stays.
TEST_F(EntityBrowserCreateTest, AFailingCreateActionStoresNothing) {
    // The first action succeeds and the second names a table that does not exist. An empty audit
    // afterwards therefore shows that work done before the failure is undone along with the
    // insert.
    addAction("note", "create", nullptr, QStringLiteral("INSERT INTO audit(note) VALUES ('before')"));
    addAction("note", "create", nullptr, QStringLiteral("INSERT INTO nowhere VALUES (1)"));
    openEntity(QStringLiteral("note"));
    const qint64 logBefore = syncLogCount();

    EXPECT_FALSE(run(controller().createRecord()));

    EXPECT_EQ(count("note"), 0);
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_EQ(syncLogCount(), logBefore);
    ASSERT_EQ(m_toasts.size(), 1);
    EXPECT_TRUE(m_toasts.front().startsWith(QStringLiteral("Could not create record: ")))
        << m_toasts.front().toStdString();
    // The toast passes on the cause, here the name of the missing table.
    EXPECT_TRUE(m_toasts.front().contains(QStringLiteral("nowhere")));
    EXPECT_TRUE(controller().state().draftRecord);
    EXPECT_FALSE(controller().state().selectedId);
}

// A blocking booking keeps the draft; a warning lets it be stored.
TEST_F(EntityBrowserCreateTest, TheBookingCheckComesBeforeTheInsert) {
    // A note has no required fields, so Add gets straight to the booking check.
    openEntity(QStringLiteral("note"));
    const struct {
        const char* name;
        bool blocking;
        const char* message;
        // Rows expected afterwards. It also decides the draft check: 0 stored means the draft must
        // remain, 1 means it must be gone.
        qint64 stored;
    } cases[] = {
        {"conflict", true, "Resource conflict: Desk, title: fill resource", 0},
        {"warning", false, "Resource warning: Desk, title: fill resource", 1},
    };
    // Both cases share one controller, so the second Add is made while the draft refused by the
    // first is still open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM note"));
        m_toasts.clear();
        ResourceBookingViolation violation;
        violation.ruleName = QStringLiteral("Desk");
        violation.resourceField = QStringLiteral("title");
        // The two violations differ in this flag alone; it selects the "conflict" or "warning"
        // wording and decides whether the insert goes ahead.
        violation.blocking = c.blocking;
        m_booking->result.violations = {violation};
        EXPECT_FALSE(run(controller().createRecord()));
        EXPECT_EQ(m_toasts, QStringList{QLatin1String(c.message)});
        EXPECT_EQ(count("note"), c.stored);
        EXPECT_EQ(controller().state().draftRecord.has_value(), c.stored == 0);
    }
}

// Task 2 asks for a new room from its lookup: the room is stored at its
// first edit, task 2 points at it and runs its room actions, and Back
// returns to task 2.
TEST_F(EntityBrowserCreateTest, ALookupCreateIsStoredAtItsFirstEditAndLinkedBack) {
    // The action writes its trace into the task's own log column, so the log shows that linking
    // the room ran the field actions of room_id and not just a plain update.
    addAction("task", "field_change", "room_id",
              QStringLiteral("UPDATE task SET log = 'room ' || COALESCE(:_old, '-') || '>' || :_new "
                             "WHERE id = :_id"));
    open(2);
    const qint64 rooms = count("room");

    // The last three arguments name the place to link back to: the room_id field of task 2. Having
    // such an origin is what delays the insert until the first edit.
    EXPECT_FALSE(run(controller().openEntityForCreate(QStringLiteral("room"), QStringLiteral("task"),
                                                      QStringLiteral("room_id"), SqlValue(2))));
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("room"));
    EXPECT_TRUE(controller().state().draftRecord);
    EXPECT_EQ(count("room"), rooms) << "not stored before its first edit";
    EXPECT_EQ(controller().state().navStack, (QList<NavEntry>{NavEntry{QStringLiteral("task"), SqlValue(2)}}));
    // The link is remembered here until the room has an id that task 2 can point at.
    ASSERT_TRUE(controller().pendingLookupCreate());

    EXPECT_FALSE(save("name", SqlValue(QStringLiteral("Green"))));
    const SqlValue room = scalar(QStringLiteral("SELECT id FROM room WHERE name = 'Green'"));
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(stored("task", 2, "room_id"), room);
    // Task 2 had no room before, so :_old gives '-'. If the new room's id were 7, the log would
    // read "room ->7".
    EXPECT_EQ(stored("task", 2, "log"), SqlValue(QStringLiteral("room ->") + room.toText()));
    // The pending link is used up by the first store; left in place, it could attach a later room
    // to task 2 as well.
    EXPECT_FALSE(controller().pendingLookupCreate());

    EXPECT_FALSE(run(controller().goBack()));
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("task"));
    ASSERT_TRUE(controller().state().detailRecord);
    // Going back must show task 2 with its new room, not the values it had when it was left.
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("room_id")), room);

    // Without an origin the new record is stored at once and nothing is
    // linked.
    EXPECT_FALSE(run(controller().openEntityForCreate(QStringLiteral("room"))));
    // Two more than at the start: "Green" and the room just added without an origin.
    EXPECT_EQ(count("room"), rooms + 2);
    EXPECT_EQ(stored("task", 2, "room_id"), room);
}

// Region 10's child-record section adds a task: stored at once with its
// foreign key, region 10 on the back stack.
TEST_F(EntityBrowserCreateTest, AChildRecordStartsWithItsForeignKey) {
    open(10, QStringLiteral("region"));
    const qint64 tasks = count("task");
    // Read before the child is added. The final check expects exactly one more after a single
    // bump, so adding the child must leave this counter alone.
    const int relations = controller().state().relationsRefresh;

    EXPECT_FALSE(
        run(controller().createRelatedRecord(QStringLiteral("task"), QStringLiteral("region_id"), SqlValue(10))));

    EXPECT_EQ(count("task"), tasks + 1);
    // The new task is taken to be the row with the highest id.
    const SqlValue id = scalar(QStringLiteral("SELECT MAX(id) FROM task"));
    EXPECT_EQ(stored("task", id.toInteger().value_or(-1), "region_id"), SqlValue(10));
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("task"));
    EXPECT_EQ(controller().state().selectedId, std::optional<SqlValue>(id));
    EXPECT_EQ(controller().state().navStack, (QList<NavEntry>{NavEntry{QStringLiteral("region"), SqlValue(10)}}));

    controller().bumpRelationsRefresh();
    EXPECT_EQ(controller().state().relationsRefresh, relations + 1);
}
