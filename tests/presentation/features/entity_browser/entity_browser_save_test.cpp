/*
 * Saves single fields through an entity browser controller and compares three views of the result:
 * what the database holds, the controller's state and its history of published states, and the
 * toasts shown. The cases put the SQL row, the rules, the actions or the registry in place first,
 * then open a record, take baselines of the refresh counters or the sync log, and save. The save
 * hands back an exception pointer. A refusal by a rule or a booking check leaves it null and shows
 * up as a toast, while a failing write sets it. Table-driven tests share one database across their
 * cases, so each pass restores the row it edits and drops the controller before opening again.
 */
#include "entity_browser_save_fixture.h"

#include "core/utils/scoped_local_zone.h"
#include "presentation/widgets/grid/record_table_model.h"
#include "support/item_model_check.h"
#include "support/file_triggers.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Rethrowing is the only standard way to read the text behind an exception_ptr. A null pointer
// gives an empty string, so a search for an expected message in it fails. An exception not derived
// from std::exception is not caught here and leaves the function.
std::string errorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

// Record 1 is "First", status open, qty 5. Each case stores its rules, saves
// one field and tells whether the value was stored and which message showed.
TEST_F(EntityBrowserSaveTest, TheRuleGuardBlocksOnlyWhatItsRulesCover) {
    // The members stand in the order in which the loop passes them to addRule. Because enabled
    // comes last with a default, a case needs to name it only when it switches the rule off.
    struct Rule {
        const char* scope;
        std::optional<QString> field;
        std::optional<QString> excluded;
        QString when;
        std::optional<QString> message;
        int enabled = 1;
    };
    const struct {
        const char* name;
        QList<Rule> rules;
        const char* field;
        SqlValue value;
        // The one toast expected when the save is refused. Left empty, it means that the value
        // must be stored without any toast.
        std::optional<QString> blocked;
    } cases[] = {
        {"blank condition", {{"record", {}, {}, QStringLiteral("  "), QStringLiteral("Never")}}, "title", "New", {}},
        // A condition that cannot be evaluated on the stored row blocks:
        // a lock never unlocks by an error.
        {"broken condition",
         {{"record", {}, {}, QStringLiteral("t.\"qty\" >>> ("), QStringLiteral("Locked")}},
         "title",
         "New",
         QStringLiteral("Locked")},
        {"missing column",
         {{"record", {}, {}, QStringLiteral("t.\"nope\" = 1"), QStringLiteral("Locked")}},
         "title",
         "New",
         QStringLiteral("Locked")},
        {"record rule holds",
         {{"record", {}, {}, QStringLiteral("{t}.\"status\" = 'open'"), QStringLiteral("Open")}},
         "title",
         "New",
         QStringLiteral("Open")},
        {"record rule does not hold",
         {{"record", {}, {}, QStringLiteral("t.\"status\" = 'done'"), QStringLiteral("x")}},
         "title",
         "New",
         {}},
        {"disabled rule", {{"record", {}, {}, QStringLiteral("1"), QStringLiteral("Off"), 0}}, "title", "New", {}},
        {"excluded field edited",
         {{"record", {}, QStringLiteral(R"(["title"])"), QStringLiteral("1"), QStringLiteral("Frozen")}},
         "title",
         "New",
         {}},
        {"other field than the excluded one",
         {{"record", {}, QStringLiteral(R"(["title"])"), QStringLiteral("1"), QStringLiteral("Frozen")}},
         "qty",
         9,
         QStringLiteral("Frozen")},
        // The browser passes over it, the repository's own check (which
        // knows no rule fields) refuses the write.
        {"record rule of the edited field itself",
         {{"record", QStringLiteral("title"), {}, QStringLiteral("1"), {}}},
         "title",
         "New",
         QStringLiteral("Editing is blocked by a rule.")},
        {"record rule of the edited field, not holding",
         {{"record", QStringLiteral("title"), {}, QStringLiteral("t.\"qty\" > 100"), {}}},
         "title",
         "New",
         {}},
        {"malformed excluded list blocks",
         {{"record", {}, QStringLiteral("[oops"), QStringLiteral("1"), QStringLiteral("Frozen")}},
         "title",
         "New",
         QStringLiteral("Frozen")},
        {"field rule on another field",
         {{"field", QStringLiteral("qty"), {}, QStringLiteral("1"), QStringLiteral("Q")}},
         "title",
         "New",
         {}},
        {"field rule sees the new value",
         {{"field", QStringLiteral("qty"), {}, QStringLiteral("t.\"qty\" > 10"), QStringLiteral("Too many")}},
         "qty",
         20,
         QStringLiteral("Too many")},
        {"field rule lets a small value pass",
         {{"field", QStringLiteral("qty"), {}, QStringLiteral("t.\"qty\" > 10"), QStringLiteral("Too many")}},
         "qty",
         3,
         {}},
        {"field rule without message",
         {{"field", QStringLiteral("qty"), {}, QStringLiteral("1"), QStringLiteral(" ")}},
         "qty",
         3,
         QStringLiteral("Editing is blocked by a rule.")},
        {"field rule over a formula column",
         {{"field", QStringLiteral("qty"), {}, QStringLiteral("t.\"qty_twice\" > 0"), QStringLiteral("F")}},
         "qty",
         3,
         {}},
        {"first blocking rule wins",
         {{"record", {}, {}, QStringLiteral("0"), QStringLiteral("No")},
          {"record", {}, {}, QStringLiteral("1"), QStringLiteral("Second")},
          {"record", {}, {}, QStringLiteral("1"), QStringLiteral("Third")}},
         "title",
         "New",
         QStringLiteral("Second")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules and row values of the previous case would otherwise decide this one too. Without
        // the reset of the title, for example, a second save of "New" would be an unchanged edit
        // and test nothing.
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_rule"));
        exec().rawUpdate(QStringLiteral("UPDATE task SET title = 'First', qty = 5 WHERE id = 1"));
        for (const Rule& r : c.rules) addRule(r.scope, r.field, r.excluded, r.when, r.message, r.enabled);
        m_controller.reset();
        open(1);
        // Read from the database and not written into the table of cases, so the same check serves
        // title and qty alike.
        const SqlValue before = stored("task", 1, c.field);
        const int formRefresh = controller().state().formRefresh;

        // A null error is expected in both branches: a blocked save is a normal outcome that ends
        // in a toast, not in an exception.
        EXPECT_FALSE(save(c.field, c.value, SqlValue(1)));
        if (c.blocked) {
            // The whole list is compared, so a second toast fails as well. In "field rule sees the
            // new value" the row holds 5, and 5 > 10 would let the save through; only the new 20
            // makes the condition true, which gives "Too many" while 5 stays stored.
            EXPECT_EQ(m_toasts, QStringList{*c.blocked});
            EXPECT_EQ(stored("task", 1, c.field), before);
            EXPECT_EQ(controller().state().detailRecord->value(QLatin1String(c.field)), before);
            // The form still holds the typed value after a refusal. One step of this counter goes
            // with putting the stored value back, and an accepted save must leave the counter
            // alone, as the other branch checks.
            EXPECT_EQ(controller().state().formRefresh, formRefresh + 1);
        } else {
            EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(stored("task", 1, c.field), c.value);
            EXPECT_EQ(controller().state().formRefresh, formRefresh);
        }
    }
}

// Calls the guard directly, without a save, to pin down the texts it returns for the scopes.
TEST_F(EntityBrowserSaveTest, DeleteScopeAndLeaseRefusalComeFromTheGuard) {
    open(1);
    const EntityMeta meta = m_registry->value(QStringLiteral("task"));
    // A rule without a message falls back to a text that depends on the scope: here it speaks of
    // deletion, where the save cases above expect the one about editing.
    addRule("delete", {}, {}, QStringLiteral("1"), std::nullopt);
    EXPECT_EQ(controller().checkGuard(meta, SqlValue(1), QStringLiteral("delete")),
              QStringLiteral("Deletion is blocked by a rule."));
    // The rule changes after the first check and the next check must already see it, so a guard
    // that remembered the earlier answer would fail. The spaces around a message are kept,
    // although a message of nothing but spaces counts as missing.
    exec().rawUpdate(QStringLiteral("UPDATE meta_rule SET message = '  keep me  '"));
    EXPECT_EQ(controller().checkGuard(meta, SqlValue(1), QStringLiteral("delete")), QStringLiteral("  keep me  "));
    // The one rule stored has the scope "delete", so a check for "record" finds nothing that
    // blocks, even though the condition of that rule holds.
    EXPECT_EQ(controller().checkGuard(meta, SqlValue(1), QStringLiteral("record"), QStringLiteral("title")),
              std::nullopt);
}

// Region/city: picking a city sets its region; picking a region that is
// not the city's clears the city. Groups over dotted paths do nothing.
TEST_F(EntityBrowserSaveTest, CrossFiltersDeriveTheOtherFieldAndSayWhy) {
    // The expected values imply that city 1 lies in region 10 and city 3 in region 20. The row
    // starts in region 20: picking city 1 moves it to region 10, while picking region 10 with city
    // 3 still set clears the city.
    const struct {
        const char* name;
        bool dotted;
        const char* field;
        SqlValue value;
        SqlValue region;
        SqlValue city;
        QStringList toasts;
    } cases[] = {
        {"B sets A",
         false,
         "city_id",
         1,
         10,
         1,
         {QStringLiteral("Field \"region_id\" was automatically updated from selected \"city_id\".")}},
        {"A resets B",
         false,
         "region_id",
         10,
         10,
         SqlValue(),
         {QStringLiteral("Field \"city_id\" was reset: it does not match selected \"region_id\".")}},
        {"matching B keeps A", false, "city_id", 3, 20, 3, {}},
        {"dotted group ignored", true, "city_id", 1, 20, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("UPDATE task SET region_id = 20, city_id = NULL WHERE id = 1"));
        // This case saves city 3, so the row must start with another city. Starting from 3 would
        // make it an unchanged edit, which does nothing and would pass without running the cross
        // filter.
        if (c.name == std::string("matching B keeps A"))
            exec().rawUpdate(QStringLiteral("UPDATE task SET city_id = 2 WHERE id = 1"));
        else
            exec().rawUpdate(QStringLiteral("UPDATE task SET city_id = 3 WHERE id = 1"));
        EntityMeta& task = (*m_registry)[QStringLiteral("task")];
        // Set on each pass in both directions, because the registry outlives the pass and would
        // carry a dotted path into the next case. With the dotted path, saving city 1 leaves
        // region 20 in place and shows no toast.
        task.crossFilters[0].fieldA = c.dotted ? QStringLiteral("region_id.name") : QStringLiteral("region_id");
        m_controller.reset();
        // The repository gets the altered registry before the record is opened, so the save that
        // follows works with this case's filter.
        m_entityRepo->setRegistry(m_registry);
        open(1);
        EXPECT_FALSE(save(c.field, c.value, SqlValue(1)));
        EXPECT_EQ(m_toasts, c.toasts);
        EXPECT_EQ(stored("task", 1, "region_id"), c.region);
        EXPECT_EQ(stored("task", 1, "city_id"), c.city);
        // The derived region must reach the open form too, not only the database.
        EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("region_id")), c.region);
    }
}

// "ends" follows "starts": one year on, less one calendar day, also where a
// day of the later year is 23 hours long.
TEST_F(EntityBrowserSaveTest, AutoFillCountsCalendarDaysAndKeepsAFilledTargetWhenAsked) {
    // Worked example: 2024-03-31 plus a year is 2025-03-31, less one day is 2025-03-30. In Berlin
    // that day has 23 hours, so taking 24 hours off midnight of the 31st would land at 23:00 on
    // the 29th, one day short.
    const struct {
        const char* name;
        const char* zone;
        bool onlyIfEmpty;
        SqlValue endsBefore;
        SqlValue starts;
        SqlValue ends;
    } cases[] = {
        {"plain date", "UTC", false, SqlValue(), "2024-03-05", "2025-03-04"},
        {"across spring forward", "Europe/Berlin", false, SqlValue(), "2024-03-31", "2025-03-30"},
        {"across fall back", "America/New_York", false, SqlValue(), "2024-11-03", "2025-11-02"},
        {"date-time source", "UTC", false, SqlValue(), "2024-03-05T10:00:00", "2025-03-04"},
        {"not a date", "UTC", false, SqlValue(), "soon", SqlValue()},
        {"filled target overwritten", "UTC", false, "2000-01-01", "2024-03-05", "2025-03-04"},
        {"filled target kept", "UTC", true, "2000-01-01", "2024-03-05", "2000-01-01"},
        {"empty target filled", "UTC", true, SqlValue(), "2024-03-05", "2025-03-04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be a named object that lives to the end of the pass: the controller is opened and
        // the save computed while this zone is in force, and the next case sets its own.
        ScopedLocalZone zone(c.zone);
        (*m_registry)[QStringLiteral("task")].autoFills[0].onlyIfEmpty = c.onlyIfEmpty;
        m_entityRepo->setRegistry(m_registry);
        // Clearing "starts" makes each save a real change, and "ends" gets the value that
        // onlyIfEmpty has to respect or ignore.
        exec().rawUpdate(QStringLiteral("UPDATE task SET starts = NULL, ends = ? WHERE id = 1"), {c.endsBefore});
        m_controller.reset();
        open(1);
        EXPECT_FALSE(save("starts", c.starts, SqlValue(1)));
        // The source is stored just as given, even "soon", which is no date. Such a value derives
        // nothing, so "ends" stays null and the save still succeeds.
        EXPECT_EQ(stored("task", 1, "starts"), c.starts);
        EXPECT_EQ(stored("task", 1, "ends"), c.ends);
    }
}

// Field-change actions run first, then link when the field became filled,
// or unlink when it became empty; read back from what the actions wrote.
TEST_F(EntityBrowserSaveTest, FieldChangeThenLinkOrUnlinkInOrder) {
    // Registers six actions, three events for each of two fields. Each appends its letter to
    // "log", which turns the column into a record of which events ran and in what order. The
    // coalesce is needed because in SQL a null joined to text stays null. Only the first pair
    // spells out its type; the other braces take it over.
    for (const auto& [event, mark] : {std::pair{"field_change", "F"}, {"link", "L"}, {"unlink", "U"}}) {
        for (const char* field : {"title", "city_id"})
            addAction("task", event, field,
                      QStringLiteral("UPDATE \"task\" SET \"log\" = coalesce(\"log\", '') || '%1' WHERE \"id\" = :_id")
                          .arg(QLatin1String(mark)));
    }
    // Text made only of spaces counts as empty. So "   " to "Named" is a filling and gives "FL",
    // while "" to " " is a change that neither fills nor empties and gives just "F". Going from
    // city 1 to city 2 stays filled and also gives "F".
    const struct {
        const char* field;
        SqlValue before;
        SqlValue after;
        const char* log;
    } cases[] = {
        {"city_id", SqlValue(), 1, "FL"}, {"city_id", 1, SqlValue(), "FU"}, {"city_id", 1, 2, "F"},
        {"title", "   ", "Named", "FL"},  {"title", "Named", "", "FU"},     {"title", "", " ", "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.before.toText().toStdString() + " -> " +
                     c.after.toText().toStdString());
        // The log is emptied so that its letters come from this save alone. The column name has to
        // be put into the text, since SQL parameters can stand only for values; the starting value
        // is bound.
        exec().rawUpdate(QStringLiteral("UPDATE task SET log = NULL, region_id = NULL, %1 = ? WHERE id = 1")
                             .arg(QLatin1String(c.field)),
                         {c.before});
        m_controller.reset();
        open(1);
        EXPECT_FALSE(save(c.field, c.after, SqlValue(1)));
        EXPECT_EQ(stored("task", 1, "log"), SqlValue(QLatin1String(c.log)));
        EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("log")), SqlValue(QLatin1String(c.log)));
    }
}

// A1 -> B1 and A2 -> B2, each pointing back. A1 takes B2: B1 forgets A1, A2
// loses B2, B2 points at A1.
TEST_F(EntityBrowserSaveTest, OneToOneLookupsMoveTogether) {
    // One save has to touch four rows: the edited one, the partner it leaves, the partner it
    // takes, and the record that held the new partner before.
    open(1, QStringLiteral("a"));
    EXPECT_FALSE(save("b_id", 2, SqlValue(1)));
    EXPECT_EQ(stored("a", 1, "b_id"), SqlValue(2));
    EXPECT_EQ(stored("b", 1, "a_id"), SqlValue());
    EXPECT_EQ(stored("a", 2, "b_id"), SqlValue());
    EXPECT_EQ(stored("b", 2, "a_id"), SqlValue(1));

    // A lookup to a record that does not exist changes no partner.
    const qint64 logged = syncLogCount();
    // At this point A1 points at B2 and B1 is already free, so B2 is the only partner left to let
    // go.
    EXPECT_FALSE(save("b_id", 99, SqlValue(1)));
    EXPECT_EQ(stored("a", 1, "b_id"), SqlValue(99));
    // The old partner is released even though the new target does not exist; otherwise B2 would go
    // on pointing at a record that no longer points back.
    EXPECT_EQ(stored("b", 2, "a_id"), SqlValue());
    EXPECT_EQ(stored("b", 1, "a_id"), SqlValue());
    // Two entries fit the two rows that change, A1 and B2. B1 was null before and must not be
    // logged again.
    EXPECT_EQ(syncLogCount(), logged + 2);
}

// The unit of work: a partner that refuses its back field undoes the
// record's own write and every other partner's, and the change log.
TEST_F(EntityBrowserSaveTest, AFailingPartnerKeepsNoneOfTheSave) {
    // The test rests on the trigger below really firing. If it did not run, no partner would
    // refuse and the assertion on the error would stop the test.
    letFileTriggersRun(*exec().connection());
    // The condition lets B1 be cleared, since null = 1 is not true in SQL, and refuses only the
    // write that points B2 at A1. In SQLite, ABORT takes back just the failing statement and
    // leaves the transaction open, so the other rows return to their old values only if the save
    // itself rolls back.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_back BEFORE UPDATE OF a_id ON b WHEN NEW.a_id = 1 "
                       "BEGIN SELECT RAISE(ABORT, 'partner refused'); END"));
    open(1, QStringLiteral("a"));
    const qint64 logged = syncLogCount();
    const int formRefresh = controller().state().formRefresh;

    const std::exception_ptr error = save("b_id", 2, SqlValue(1));
    // Asserted and not merely expected, because the checks below describe the state after a
    // failure and mean nothing if the save went through.
    ASSERT_TRUE(error);
    EXPECT_NE(errorText(error).find("partner refused"), std::string::npos) << errorText(error);
    EXPECT_EQ(stored("a", 1, "b_id"), SqlValue(1));
    EXPECT_EQ(stored("b", 1, "a_id"), SqlValue(1));
    EXPECT_EQ(stored("a", 2, "b_id"), SqlValue(2));
    EXPECT_EQ(stored("b", 2, "a_id"), SqlValue(2));
    // The log entries must go with the rows they describe; one left behind would report a change
    // that storage does not hold.
    EXPECT_EQ(syncLogCount(), logged);
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("b_id")), SqlValue(1));
    EXPECT_EQ(controller().state().formRefresh, formRefresh + 1);
}

// Both stamps are set by one save of another field, so they can be compared with each other as
// well as with their own format: one carries an offset and no fraction, the other a fraction and
// no offset.
TEST_F(EntityBrowserSaveTest, AutoNowStampsTakeTheFormOfTheirField) {
    (*m_registry)[QStringLiteral("task")].autoNowOnUpdate = {QStringLiteral("stamp_tz"), QStringLiteral("stamp_local")};
    m_entityRepo->setRegistry(m_registry);
    open(1);
    EXPECT_FALSE(save("title", "Stamped", SqlValue(1)));
    const QString tz = stored("task", 1, "stamp_tz").toText();
    const QString local = stored("task", 1, "stamp_local").toText();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")).match(tz).hasMatch())
        << tz.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+$)")).match(local).hasMatch())
        << local.toStdString();
    // The first 16 characters run from the year to the minute, as in 2024-03-05T10:07. Equal
    // prefixes mean that both texts give the same wall-clock time; a stamp written in UTC would
    // differ wherever the local offset is not zero.
    EXPECT_EQ(tz.left(16), local.left(16));
}

TEST_F(EntityBrowserSaveTest, AnUnchangedOrStaleEditDoesNothing) {
    // The action leaves a row in "audit" whenever it runs, so an empty table later proves that no
    // action was started.
    addAction("task", "field_change", "title", QStringLiteral("INSERT INTO \"audit\"(\"note\") VALUES ('ran')"));
    open(1);
    const qint64 logged = syncLogCount();
    // Three edits that must be dropped: one to the value already stored, and two that name record
    // 2, once as a number and once as text, while record 1 is selected.
    EXPECT_FALSE(save("title", "First", SqlValue(1)));
    EXPECT_FALSE(save("title", "Changed", SqlValue(2)));
    EXPECT_FALSE(save("title", "Changed", SqlValue(QStringLiteral("2"))));
    EXPECT_EQ(syncLogCount(), logged);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM audit")), SqlValue(0));
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("First"));
    // Dropping an edit must be silent as well: no new state goes out and no message appears.
    EXPECT_TRUE(m_published.isEmpty());
    EXPECT_TRUE(m_toasts.isEmpty());

    // The same digits as text name the selected record.
    EXPECT_FALSE(save("title", "Changed", SqlValue(QStringLiteral("1"))));
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("Changed"));
}

// The user picked record 2 while the save of record 1 waited: record 1 is
// written, but neither the form nor the grid of record 2 changes.
TEST_F(EntityBrowserSaveTest, ASaveEndingAfterAnotherSelectionLeavesItAlone) {
    open(1);
    // The hook runs inside the save, at the booking check, and so moves the selection to record 2
    // at a fixed point instead of depending on timing.
    m_booking->during = [this] { controller().selectRow(SqlValue(2)); };
    // Taken before the save as a copy, so the refresh counters in it stay put while the controller
    // moves on.
    const EntityBrowserState before = controller().state();
    EXPECT_FALSE(save("title", "Late", SqlValue(1)));
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("Late"));
    EXPECT_EQ(controller().state().selectedId, SqlValue(2));
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("title")), SqlValue("Second"));
    EXPECT_EQ(controller().state().dataRefresh, before.dataRefresh);
    EXPECT_EQ(controller().state().relationsRefresh, before.relationsRefresh);
    // The grid goes on showing the old title although storage already holds "Late", because this
    // save must not touch what is shown after the selection has moved.
    EXPECT_EQ(shownCell(controller().state(), 1, "title"), SqlValue("First"));
    // The final state alone would not reveal a title that appeared briefly and was replaced, so
    // each published state is searched. States without a detail record have nothing to compare.
    for (const EntityBrowserState& s : m_published) {
        if (s.detailRecord) {
            EXPECT_NE(s.detailRecord->value(QStringLiteral("title")), SqlValue("Late"));
        }
    }
}

TEST_F(EntityBrowserSaveTest, BookingViolationsAreListedAndOnlyBlockingOnesRefuse) {
    // Without an interval, start and end stay unset, which leads to the hint to fill them. The ids
    // of the conflicting records are made up, as only their number reaches the message.
    const auto violation = [](const char* rule, SqlValue resource, bool interval, int conflicts, bool blocking) {
        ResourceBookingViolation v;
        v.ruleName = QLatin1String(rule);
        v.resourceField = QStringLiteral("room_id");
        v.resourceValue = resource;
        if (interval) {
            v.start = "2024-03-05";
            v.end = "2024-03-06";
        }
        for (int i = 0; i < conflicts; ++i) v.conflictingRecordIds.append(SqlValue(i + 10));
        v.blocking = blocking;
        return v;
    };
    // The expected texts fix the format: at most three violations are written out and the rest are
    // counted, so four give "more: 1". Room 1 appears by its name "Blue", while 7 and 2 appear as
    // bare numbers. A single blocking entry turns "warning" into "conflict" and refuses the save,
    // yet the warnings beside it are still listed, in their given order.
    const struct {
        const char* name;
        QList<ResourceBookingViolation> violations;
        QString message;
        bool saved;
    } cases[] = {
        {"four blocking",
         {violation("R1", 1, true, 2, true), violation("R2", SqlValue(), true, 0, true),
          violation("R3", 7, false, 0, false), violation("R4", 1, true, 1, true)},
         QStringLiteral("Resource conflict: R1, Room: Blue, conflicts: 2; R2, Room: fill resource; R3, Room: 7: fill "
                        "start/end or duration; more: 1"),
         false},
        {"warnings only",
         {violation("W1", 2, true, 1, false)},
         QStringLiteral("Resource warning: W1, Room: 2, conflicts: 1"),
         true},
        {"one blocking among warnings",
         {violation("W1", 1, true, 1, false), violation("B1", 1, true, 3, true)},
         QStringLiteral("Resource conflict: W1, Room: Blue, conflicts: 1; B1, Room: Blue, conflicts: 3"),
         false},
        {"none", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with only warnings stores 6. Without this reset the next save of 6 would be an
        // unchanged edit and never reach the booking check.
        exec().rawUpdate(QStringLiteral("UPDATE task SET qty = 5 WHERE id = 1"));
        m_booking->result.violations = c.violations;
        m_controller.reset();
        open(1);
        EXPECT_FALSE(save("qty", 6, SqlValue(1)));
        EXPECT_EQ(m_toasts, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        EXPECT_EQ(stored("task", 1, "qty"), SqlValue(c.saved ? 6 : 5));
        EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("qty")), SqlValue(c.saved ? 6 : 5));
        // Calling last() on an empty list is not allowed in Qt, so the test has to stop here if
        // the check was never asked.
        ASSERT_FALSE(m_booking->seen.isEmpty());
        // The check receives the record with its other fields too, not just the edited one: the
        // title was not part of this save.
        EXPECT_EQ(m_booking->seen.last().value(QStringLiteral("title")), SqlValue("First"));
    }
}

// A rule that lets the edited field through but not the auto-now stamp:
// the repository refuses the whole change. Its message shows, the stored
// value comes back, and no action runs for the value never stored.
TEST_F(EntityBrowserSaveTest, ARefusedWriteIsNotTakenForASave) {
    (*m_registry)[QStringLiteral("task")].autoNowOnUpdate = {QStringLiteral("stamp_local")};
    m_entityRepo->setRegistry(m_registry);
    // The rule excludes only the title, so the edit itself passes. The stamp travels in the same
    // write and is not excluded, which is what makes the repository refuse the change as a whole.
    addRule("record", {}, QStringLiteral(R"(["title"])"), QStringLiteral("1"), QStringLiteral("Title only"));
    addAction("task", "field_change", "title", QStringLiteral("INSERT INTO \"audit\"(\"note\") VALUES ('ran')"));
    addAction("task", "link", "title", QStringLiteral("INSERT INTO \"audit\"(\"note\") VALUES ('linked')"));
    open(1);
    const qint64 logged = syncLogCount();
    const int formRefresh = controller().state().formRefresh;
    const int relations = controller().state().relationsRefresh;

    // No exception comes back, although nothing was stored. A null error alone therefore does not
    // prove a save, and whatever runs after the write must look at its outcome.
    EXPECT_FALSE(save("title", "Never", SqlValue(1)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Title only")});
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("First"));
    EXPECT_EQ(stored("task", 1, "stamp_local"), SqlValue());
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("title")), SqlValue("First"));
    EXPECT_EQ(controller().state().formRefresh, formRefresh + 1);
    // Related data has no reason to reload when nothing was written, so only the form counter
    // moves.
    EXPECT_EQ(controller().state().relationsRefresh, relations);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM audit")), SqlValue(0));
    EXPECT_EQ(syncLogCount(), logged);
}

TEST_F(EntityBrowserSaveTest, ASaveOfAVanishedRecordSaysSoAndClearsTheSelection) {
    addAction("task", "field_change", "title", QStringLiteral("INSERT INTO \"audit\"(\"note\") VALUES ('ran')"));
    open(1);
    // Deleted behind the controller's back after the record was opened, so the controller still
    // holds it as selected and learns of the loss only while saving.
    exec().rawUpdate(QStringLiteral("DELETE FROM task WHERE id = 1"));
    EXPECT_FALSE(save("title", "Gone", SqlValue(1)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Record not found (possibly deleted).")});
    EXPECT_FALSE(controller().state().selectedId);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM audit")), SqlValue(0));
}

// The cloud write block refuses the write after the value was shown: the
// stored value comes back and the error reaches the caller.
TEST_F(EntityBrowserSaveTest, AFailedWritePutsTheStoredValueBack) {
    // The three settings are in place before the record is opened. Replacing keeps the insert from
    // failing on keys that already exist.
    exec().rawUpdate(
        QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES ('cloud_db_name', 'shared'), "
                       "('cloud_write_blocked', '1'), ('cloud_write_block_reason', 'Maintenance now')"));
    open(1);
    const int formRefresh = controller().state().formRefresh;
    const std::exception_ptr error = save("title", "Blocked", SqlValue(1));
    // Unlike a refusal by a rule, a blocked write comes back as an error, and its text must carry
    // the stored reason.
    ASSERT_TRUE(error);
    EXPECT_NE(errorText(error).find("Maintenance now"), std::string::npos) << errorText(error);
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("First"));
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("title")), SqlValue("First"));
    EXPECT_EQ(controller().state().formRefresh, formRefresh + 1);
    // The value was shown before the write failed.
    EXPECT_TRUE(std::any_of(m_published.cbegin(), m_published.cend(), [](const EntityBrowserState& s) {
        // The current state shows "First" again by now, so only the history can still hold
        // "Blocked". States without a detail record are passed over before the value is read.
        return s.detailRecord && s.detailRecord->value(QStringLiteral("title")) == SqlValue("Blocked");
    }));
}

// The grid follows a save by one patched row when nothing else of the shown
// table was written and no grouping field changed; otherwise it reloads.
TEST_F(EntityBrowserSaveTest, TheGridIsPatchedOrReloadedAsTheSaveRequires) {
    // All four actions run on each save of qty, but the condition on :qty lets at most one of them
    // write: 50 hits row 2, 60 adds a row, 70 writes to "audit" and 80 changes row 1 itself. With
    // 40 none matches, and the grid must still be patched, so a statement that touches no row may
    // not count as a write.
    addAction("task", "field_change", "qty",
              QStringLiteral("UPDATE \"task\" SET \"qty\" = \"qty\" + 1 WHERE \"id\" = 2 AND :qty = 50"));
    addAction("task", "field_change", "qty",
              QStringLiteral("INSERT INTO \"task\"(\"title\") SELECT 'Spawned' WHERE :qty = 60"));
    addAction("task", "field_change", "qty",
              QStringLiteral("INSERT INTO \"audit\"(\"note\") SELECT 'other table' WHERE :qty = 70"));
    addAction("task", "field_change", "qty",
              QStringLiteral("UPDATE \"task\" SET \"log\" = 'own row' WHERE \"id\" = :_id AND :qty = 80"));
    const struct {
        const char* name;
        const char* field;
        SqlValue value;
        bool groupByStatus;
        bool patched;
    } cases[] = {
        {"plain edit", "qty", 40, false, true},
        {"action updates another row", "qty", 50, false, false},
        {"action inserts a row", "qty", 60, false, false},
        {"action writes another table", "qty", 70, false, true},
        {"action writes the same row", "qty", 80, false, true},
        {"lookup edit", "city_id", 1, false, true},
        {"grouping field edited", "status", "done", true, false},
        {"other field while grouped", "qty", 40, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only row 1 is restored. The spawned row and the raised quantity of row 2 stay, which
        // does no harm because the checks look up record 1 by its id.
        exec().rawUpdate(
            QStringLiteral("UPDATE task SET qty = 5, status = 'open', city_id = 3, region_id = 20, log = "
                           "NULL WHERE id = 1"));
        m_controller.reset();
        open(1);
        ViewPreset preset = controller().state().activePreset;
        ViewPreset::Changes grouping;
        grouping.groupBy = c.groupByStatus ? QStringList{QStringLiteral("status")} : QStringList{};
        // Changing the preset can itself load the grid. It has to be finished before the model is
        // filled and the counters are read, or that load would be taken for one caused by the
        // save.
        waitForTask(controller().updatePreset(preset.copyWith(grouping)));
        settle();
        RecordTableModel model;
        checkItemModel(&model);
        // The refresh number that the model's rows belong to. The handler below shares it by
        // reference to tell which states the model has yet to follow.
        int shown = controller().state().dataRefresh;
        model.setRows(controller().state().rows);
        // With the model as context object, Qt drops the connection when the model is destroyed at
        // the end of the pass.
        QObject::connect(&controller(), &EntityBrowserController::stream, &model,
                         [&](const EntityBrowserState& s) { followStateRows(model, s, shown, QStringLiteral("id")); });
        // The spies are attached after the first setRows, so they count only what the save does to
        // the model.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The states published while opening and regrouping would otherwise be searched for loads
        // as well.
        m_published.clear();
        const int dataRefresh = controller().state().dataRefresh;

        EXPECT_FALSE(save(c.field, c.value, SqlValue(1)));
        const EntityBrowserState& state = controller().state();
        // The counter moves by one whether the grid is patched or reloaded, so it cannot tell the
        // two apart; the checks that follow do.
        EXPECT_EQ(state.dataRefresh, dataRefresh + 1);
        EXPECT_EQ(anyLoadPublished(), !c.patched);
        // A patch counts only when it carries the current refresh number. One left from an earlier
        // refresh does not describe this save.
        EXPECT_EQ(state.rowPatch != nullptr && state.rowPatch->dataRefresh == state.dataRefresh, c.patched);
        EXPECT_EQ(resets.size() + layouts.size() > 0, !c.patched);
        if (c.patched) {
            // One signal must cover the whole row, even where the save changes more than the
            // edited cell, such as the region derived from a city or the log written by an action.
            EXPECT_EQ(changed.size(), 1);
        }
        // Model and state show what storage holds.
        const auto row = model.rows().findRow(QStringLiteral("id"), SqlValue(1));
        ASSERT_TRUE(row);
        const char* column = std::string(c.field) == "city_id" ? "city_id" : c.field;
        // The cell of a lookup shows the name of the record it points at, so saving city 1 has to
        // put that name in the row and not the number.
        EXPECT_EQ(model.rows().value(*row, model.rows().columnIndex(QLatin1String(column))),
                  std::string(c.field) == "city_id" ? SqlValue("Москва") : c.value);
        // City 1 pulls region 10 with it, shown as "North"; the other cases keep region 20, shown
        // as "East". A patch holding only the edited field would leave the old region on screen.
        EXPECT_EQ(shownCell(state, 1, "region_id"),
                  std::string(c.field) == "city_id" ? SqlValue("North") : SqlValue("East"));
        EXPECT_EQ(shownCell(state, 1, "log"),
                  std::string(c.name) == "action writes the same row" ? SqlValue("own row") : SqlValue());
        ASSERT_TRUE(state.lastSaveWrites);
        // The report carries the relations counter it belongs to, so a reader can tell whether it
        // describes the current refresh.
        EXPECT_EQ(state.lastSaveWrites->relationsRefresh, state.relationsRefresh);
        EXPECT_TRUE(state.lastSaveWrites->report.wrote(QStringLiteral("task")));
        // Each save of qty runs the insert into "audit", but only 70 makes it add a row. The
        // report must name the tables really written, not those a statement mentions.
        EXPECT_EQ(state.lastSaveWrites->report.wrote(QStringLiteral("audit")),
                  std::string(c.name) == "action writes another table");
    }
}
