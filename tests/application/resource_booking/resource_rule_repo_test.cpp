/*
 * Checks how booking rules and their items are kept in SQLite and read back through
 * ResourceRuleRepo. Tests write through the repo or the helpers they inherit, or with raw SQL for
 * states such as NULL in a flag, and then compare what the repo returns or what the tables hold.
 * The rule tables appear on the first call that needs them, so tests that bring their own tables
 * create them before they touch the store. The later tests cover listing order, updates that
 * replace a whole row, deletes as one unit, and the search for bookings that still hold a
 * resource.
 */
#include "resource_booking_fixture.h"

#include "application/records/temporal_overlap_window.h"
#include "core/errors/app_exception.h"
#include "support/file_triggers.h"

#include <functional>

class ResourceRuleRepoTest : public ResourceBookingTest {};

TEST_F(ResourceRuleRepoTest, LooksWithoutCreatingAndCreatesTablesAndIndexesOnFirstUse) {
    // These three checks must come before listRules(), which creates the schema. The usage search
    // has to answer "nothing" on a database without rule tables and must leave it that way.
    EXPECT_FALSE(store->hasSchema());
    EXPECT_TRUE(store->findResourceUsage(registry, QStringLiteral("room"), SqlValue(1)).isEmpty());
    EXPECT_FALSE(hasRuleTables());

    // Listing is enough to create the schema, although there is nothing to list yet.
    EXPECT_TRUE(store->listRules().isEmpty());
    EXPECT_TRUE(store->hasSchema());
    for (const char* index :
         {"idx_resource_rule_entity", "idx_resource_rule_item_rule", "idx_resource_rule_item_resource"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"),
                         {QString::fromLatin1(index)}),
                  SqlValue(1))
            << index;
}

TEST_F(ResourceRuleRepoTest, OlderItemTablesGainTheTwoColumnsOnce) {
    // An item table with ten columns that lacks capacity_field and usage_quantity_field. It has to
    // exist before ensureSchema() runs, so that the repo meets a table to extend and not one it
    // made itself.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY AUTOINCREMENT, rule_id INTEGER NOT NULL, "
        "resource_entity_key TEXT NOT NULL, resource_field TEXT NOT NULL, required INTEGER NOT NULL DEFAULT 0, "
        "prevent_delete INTEGER NOT NULL DEFAULT 1, capacity INTEGER, sort_order INTEGER NOT NULL DEFAULT 0, "
        "created_at TEXT, updated_at TEXT)"));
    store->ensureSchema();
    const auto columns = [this] {
        QStringList names;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("PRAGMA table_info(resource_rule_item)")))
            names << row.value(QStringLiteral("name")).toText();
        return names;
    };
    // Columns added to an SQLite table go to the end, so skipping the ten original ones leaves
    // exactly the new two, in the order they were added.
    EXPECT_EQ(columns().mid(10),
              (QStringList{QStringLiteral("capacity_field"), QStringLiteral("usage_quantity_field")}));
    // A second repo object remembers nothing of the first call and has to find the columns in the
    // table itself. SQLite refuses to add a column that is already there, and the count stays at
    // 10 + 2 = 12.
    ResourceRuleRepo(exec()).ensureSchema();
    EXPECT_EQ(columns().size(), 12);
}

// Rows written by other means, read back one column at a time.
TEST_F(ResourceRuleRepoTest, ReadsRowsLeniently) {
    // Tables without constraints, so that NULL and odd values can be stored.
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE resource_rule (id INTEGER PRIMARY KEY, name, entity_key, start_field, end_field, "
                       "duration_field, status_field, filter_json, enabled, conflict_policy, created_at, updated_at)"));
    // This table already has both newer columns. The column order matters here, because the INSERT
    // below gives its values by position.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY, rule_id, resource_entity_key, resource_field, "
        "required, prevent_delete, capacity, capacity_field, usage_quantity_field, sort_order, created_at, "
        "updated_at)"));
    // Each case changes one row through a SET clause and tests the result with a predicate. An
    // empty clause leaves that table's row at its defaults. Unknown policies, including a
    // capitalised 'Warning', read as Blocking, the strictest choice. NULL flags fall back to a
    // default for each column: enabled and prevent_delete become true, required becomes false.
    // Capacity 0 is a real limit and stays distinct from NULL, which reads as no capacity at all.
    const struct {
        const char* name;
        const char* ruleColumns;  // SET clause over a rule row with defaults
        const char* itemColumns;  // SET clause over its item
        std::function<bool(const ResourceRuleMeta&)> check;
    } cases[] = {
        {"policy Warning with a capital", "conflict_policy = 'Warning'", "",
         [](const auto& r) { return r.conflictPolicy == ResourceConflictPolicy::Blocking; }},
        {"policy NULL", "conflict_policy = NULL", "",
         [](const auto& r) { return r.conflictPolicy == ResourceConflictPolicy::Blocking; }},
        {"policy other word", "conflict_policy = 'soft'", "",
         [](const auto& r) { return r.conflictPolicy == ResourceConflictPolicy::Blocking; }},
        {"policy warning", "conflict_policy = 'warning'", "",
         [](const auto& r) { return r.conflictPolicy == ResourceConflictPolicy::Warning; }},
        {"policy allow", "conflict_policy = 'allow'", "",
         [](const auto& r) { return r.conflictPolicy == ResourceConflictPolicy::Allow; }},
        {"enabled NULL", "enabled = NULL", "", [](const auto& r) { return r.enabled; }},
        {"enabled 0", "enabled = 0", "", [](const auto& r) { return !r.enabled; }},
        {"end of three blanks", "end_field = '   '", "", [](const auto& r) { return !r.endField; }},
        {"end with blanks around", "end_field = ' ends '", "",
         [](const auto& r) { return r.endField == QStringLiteral(" ends "); }},
        {"NULL texts", "name = NULL, entity_key = NULL, start_field = NULL", "",
         [](const auto& r) { return r.name.isEmpty() && r.entityKey.isEmpty() && r.startField.isEmpty(); }},
        {"status and filter read", "status_field = 'st', filter_json = '{}'", "",
         [](const auto& r) { return r.statusField == QStringLiteral("st") && r.filterJson == QStringLiteral("{}"); }},
        {"capacity NULL", "", "capacity = NULL", [](const auto& r) { return !r.items[0].capacity; }},
        {"capacity 0", "", "capacity = 0", [](const auto& r) { return r.items[0].capacity == 0; }},
        {"capacity real truncated", "", "capacity = 2.9", [](const auto& r) { return r.items[0].capacity == 2; }},
        {"required NULL", "", "required = NULL", [](const auto& r) { return !r.items[0].required; }},
        {"prevent_delete NULL", "", "prevent_delete = NULL", [](const auto& r) { return r.items[0].preventDelete; }},
        {"prevent_delete 0", "", "prevent_delete = 0", [](const auto& r) { return !r.items[0].preventDelete; }},
        {"sort_order NULL", "", "sort_order = NULL", [](const auto& r) { return r.items[0].sortOrder == 0; }},
        {"blank capacity field", "", "capacity_field = ' '", [](const auto& r) { return !r.items[0].capacityField; }},
        {"NULL resource texts", "", "resource_entity_key = NULL, resource_field = NULL",
         [](const auto& r) { return r.items[0].resourceEntityKey.isEmpty() && r.items[0].resourceField.isEmpty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied and refilled for each case, so a change made by one case cannot
        // leak into the next.
        exec().rawUpdate(QStringLiteral("DELETE FROM resource_rule; DELETE FROM resource_rule_item;"));
        // One rule (id 7) and one item (id 3) that points to it, with twelve values for twelve
        // columns each. The item starts with capacity 2 and sort order 4, so a case that expects
        // "no capacity" or order 0 cannot pass on the untouched row.
        exec().rawUpdate(QStringLiteral(
            "INSERT INTO resource_rule VALUES (7, 'R', 'booking', 'starts', 'ends', NULL, NULL, NULL, 1, "
            "'blocking', NULL, NULL); INSERT INTO resource_rule_item VALUES (3, 7, 'room', 'room_id', 1, 1, 2, "
            "NULL, NULL, 4, NULL, NULL);"));
        // The first character of an empty C string is the terminating zero, so this skips the
        // UPDATE when the case has no clause for the table.
        if (*c.ruleColumns)
            exec().rawUpdate(QStringLiteral("UPDATE resource_rule SET ") + QLatin1String(c.ruleColumns));
        if (*c.itemColumns)
            exec().rawUpdate(QStringLiteral("UPDATE resource_rule_item SET ") + QLatin1String(c.itemColumns));
        const QList<ResourceRuleMeta> rules = ResourceRuleRepo(exec()).listRules();
        // The two size checks stop the test before the predicates index items[0] on an empty list.
        ASSERT_EQ(rules.size(), 1);
        ASSERT_EQ(rules[0].items.size(), 1);
        EXPECT_TRUE(c.check(rules[0]));
    }
    // The rows of the last case are still in place. Leniency ends at text that is no number: one
    // such capacity makes the whole listing throw instead of being read as "no capacity".
    exec().rawUpdate(QStringLiteral("UPDATE resource_rule_item SET capacity = 'two'"));
    EXPECT_THROW(ResourceRuleRepo(exec()).listRules(), FormatException);
}

TEST_F(ResourceRuleRepoTest, ListsRulesInNameOrderWithTheirItemsAndOnlyEnabledOnesWhenAsked) {
    const qint64 b = addRule({.name = QStringLiteral("beta")});
    const qint64 a = addRule({.name = QStringLiteral("Alpha")});
    const qint64 off = addRule({.name = QStringLiteral("aa off")});
    const qint64 two = addRule({.name = QStringLiteral("zeta")});
    // updateRule takes the full set of values, so switching a rule off means passing its name,
    // entity and start field again.
    store->updateRule(off, QStringLiteral("aa off"), QStringLiteral("booking"), QStringLiteral("starts"), std::nullopt,
                      std::nullopt, false, ResourceConflictPolicy::Blocking);
    // A flag value other than 0 and 1 can only be planted with raw SQL here. The checks below show
    // the rule in the full list but not among the enabled ones.
    exec().rawUpdate(QStringLiteral("UPDATE resource_rule SET enabled = 2 WHERE id = ?"), {two});
    // The item with the higher sort order is inserted first and so gets the lower id. Ordering by
    // id instead of sort_order would swap the two and fail the checks below.
    const qint64 second = addItem(a, {.resourceField = QStringLiteral("desk_id"), .sortOrder = 2});
    const qint64 first = addItem(a, {.sortOrder = 1});
    addItem(b, {});

    QList<qint64> ids;
    for (const ResourceRuleMeta& rule : store->listRules()) ids << rule.id;
    // The order ignores case: "aa off", "Alpha", "beta", "zeta". A bytewise comparison would put
    // "Alpha" first, because capital letters sort before small ones.
    EXPECT_EQ(ids, (QList<qint64>{off, a, b, two}));
    ids.clear();
    const QList<ResourceRuleMeta> enabled = store->listRules(true);
    for (const ResourceRuleMeta& rule : enabled) ids << rule.id;
    EXPECT_EQ(ids, (QList<qint64>{a, b}));
    ASSERT_EQ(enabled[0].items.size(), 2);
    EXPECT_EQ(enabled[0].items[0].id, first);
    EXPECT_EQ(enabled[0].items[1].id, second);
    // The lookup by entity leaves out disabled rules too: the switched-off rule was also written
    // with "booking", yet the count is two.
    EXPECT_EQ(store->listRulesForEntity(QStringLiteral("booking")).size(), 2);
    EXPECT_TRUE(store->listRulesForEntity(QStringLiteral("other")).isEmpty());
}

// More rules than one IN query may bind: every rule still gets its items.
TEST_F(ResourceRuleRepoTest, AttachesItemsOfManyRules) {
    // Two full chunks and a rest of seven, so the items are gathered over more than one query and
    // the last one is only partly filled.
    const int rules = static_cast<int>(ResourceRuleRepo::kItemQueryChunk) * 2 + 7;
    // One transaction around the loop spares SQLite a separate commit for every inserted row,
    // which would make the test slow.
    exec().rawUpdate(QStringLiteral("BEGIN;"));
    for (int i = 0; i < rules; ++i) {
        // The number is padded to five digits (r00000, r00001, ...), so name order and creation
        // order agree.
        const qint64 id = addRule({.name = QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0'))});
        addItem(id, {.sortOrder = i});
    }
    exec().rawUpdate(QStringLiteral("COMMIT;"));
    const QList<ResourceRuleMeta> listed = store->listRules();
    ASSERT_EQ(listed.size(), rules);
    for (const ResourceRuleMeta& rule : listed) {
        // Exactly one item: zero would mean a rule was lost at a chunk border, two that a chunk
        // was attached twice.
        ASSERT_EQ(rule.items.size(), 1) << rule.name.toStdString();
        EXPECT_EQ(rule.items[0].ruleId, rule.id);
    }
}

TEST_F(ResourceRuleRepoTest, WritesRulesAndItems) {
    const qint64 id = store->createRule(QStringLiteral("Rooms"), QStringLiteral("booking"), QStringLiteral("starts"),
                                        QStringLiteral("ends"), std::nullopt, true, ResourceConflictPolicy::Warning);
    // The comparison is done in SQL and yields 1 only if both stamps are equal and end in Z. A
    // NULL stamp would make the result NULL and fail the check.
    EXPECT_EQ(scalar(QStringLiteral("SELECT created_at = updated_at AND created_at LIKE '%Z' FROM resource_rule")),
              SqlValue(1));
    // Neither createRule nor updateRule takes these two columns, so they are filled by hand to
    // make visible what an update does with them.
    exec().rawUpdate(QStringLiteral("UPDATE resource_rule SET status_field = 's', filter_json = '[]'"));
    // The update writes the whole row: the missing end field becomes NULL, and status_field and
    // filter_json are reset to NULL as well. Whatever they held before is gone after any
    // updateRule call.
    store->updateRule(id, QStringLiteral("Desks"), QStringLiteral("booking"), QStringLiteral("starts"), std::nullopt,
                      QStringLiteral("dur"), false, ResourceConflictPolicy::Allow);
    const SqlRow rule = exec().rawQuery(QStringLiteral("SELECT * FROM resource_rule")).front();
    EXPECT_EQ(rule.value(QStringLiteral("name")), SqlValue("Desks"));
    EXPECT_TRUE(rule.value(QStringLiteral("end_field")).isNull());
    EXPECT_EQ(rule.value(QStringLiteral("duration_field")), SqlValue("dur"));
    EXPECT_TRUE(rule.value(QStringLiteral("status_field")).isNull());
    EXPECT_TRUE(rule.value(QStringLiteral("filter_json")).isNull());
    EXPECT_EQ(rule.value(QStringLiteral("enabled")), SqlValue(0));
    EXPECT_EQ(rule.value(QStringLiteral("conflict_policy")), SqlValue("allow"));

    const qint64 item = addItem(id, {.required = true,
                                     .preventDelete = false,
                                     .capacity = 3,
                                     .capacityField = QStringLiteral("cap"),
                                     .usageQuantityField = QStringLiteral("qty"),
                                     .sortOrder = 5});
    ResourceRuleItemMeta expected{item,  id, QStringLiteral("room"), QStringLiteral("room_id"), true,
                                  false, 3,  QStringLiteral("cap"),  QStringLiteral("qty"),     5};
    EXPECT_EQ(store->listRules().front().items, QList<ResourceRuleItemMeta>{expected});
    // Fields left out of the new values are not kept from the stored item but written with their
    // defaults. Capacity 3 turns into none, preventDelete goes from false back to true, and
    // sortOrder from 5 to 0.
    store->updateRuleItem(
        item, {.ruleId = id, .resourceEntityKey = QStringLiteral("desk"), .resourceField = QStringLiteral("desk_id")});
    expected = {item,         id,   QStringLiteral("desk"), QStringLiteral("desk_id"),
                false,        true, std::nullopt,           std::nullopt,
                std::nullopt, 0};
    EXPECT_EQ(store->listRules().front().items, QList<ResourceRuleItemMeta>{expected});

    // An id that matches no row is not an error, and the existing item stays.
    store->deleteRuleItem(item + 100);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM resource_rule_item")), SqlValue(1));
    store->deleteRuleItem(item);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM resource_rule_item")), SqlValue(0));
}

TEST_F(ResourceRuleRepoTest, DeletesARuleWithItsItemsAlsoWithoutForeignKeys) {
    // With enforcement off SQLite runs no cascading deletes, so the items can disappear only if
    // deleteRule removes them itself.
    exec().rawUpdate(QStringLiteral("PRAGMA foreign_keys = OFF"));
    const qint64 id = addRule({});
    addItem(id, {});
    addItem(id, {.resourceField = QStringLiteral("desk_id")});
    const qint64 kept = addRule({.name = QStringLiteral("Kept")});
    addItem(kept, {});
    store->deleteRule(id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM resource_rule")), SqlValue(1));
    // The concatenated ids show orphans as well as losses: one surviving item gives just the kept
    // rule's id, while a leftover of the deleted rule would add a second number.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(rule_id) FROM resource_rule_item")),
              SqlValue(QString::number(kept)));
}

// A rule whose delete fails keeps its items: the two deletes are one unit.
TEST_F(ResourceRuleRepoTest, AFailedRuleDeleteKeepsItsItems) {
    const qint64 id = addRule({});
    addItem(id, {});
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) undoes the failing statement alone. Items deleted by an earlier statement would
    // stay deleted unless deleteRule wraps both steps in something it can roll back.
    exec().rawUpdate(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON resource_rule BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_ANY_THROW(store->deleteRule(id));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM resource_rule_item WHERE rule_id = ?"), {id}), SqlValue(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM resource_rule")), SqlValue(1));
}

TEST_F(ResourceRuleRepoTest, FindsTheBookingsThatStillUseAResource) {
    // Room 1 is used by bookings 1 to 3 and room 2 by booking 4, which gives the counts 3 and 1
    // expected below.
    for (qint64 id : {1, 2, 3}) book(id, SqlValue(1), SqlValue("2024-01-01T10:00:00"), SqlValue());
    book(4, SqlValue(2), SqlValue("2024-01-01T10:00:00"), SqlValue());
    const qint64 rooms = addRule({});
    addItem(rooms, {});
    addItem(rooms, {.resourceField = QStringLiteral("desk_id")});  // names nobody
    const qint64 again = addRule({.name = QStringLiteral("Second")});
    addItem(again, {});
    const qint64 free = addRule({.name = QStringLiteral("Free")});
    // An item that does not prevent deletion must not be reported, although the same bookings
    // match it.
    addItem(free, {.preventDelete = false});
    const qint64 off = addRule({.name = QStringLiteral("Off")});
    addItem(off, {});
    store->updateRule(off, QStringLiteral("Off"), QStringLiteral("booking"), QStringLiteral("starts"), std::nullopt,
                      std::nullopt, false, ResourceConflictPolicy::Blocking);
    // The blank makes "room id" an unsafe identifier. Such an item is passed over without an
    // exception, and the other rules are still searched.
    const qint64 unsafe = addRule({.name = QStringLiteral("Unsafe")});
    addItem(unsafe, {.resourceField = QStringLiteral("room id")});

    // One entry for each matching item, not merged: "Second" repeats the result of the first rule.
    // The desk_id item, the free rule, the disabled rule and the unsafe field add nothing.
    const QList<ResourceUsageRef> expected{{QStringLiteral("booking"), QStringLiteral("room_id"), 3},
                                           {QStringLiteral("booking"), QStringLiteral("room_id"), 3}};
    EXPECT_EQ(store->findResourceUsage(registry, QStringLiteral("room"), SqlValue(1)), expected);
    EXPECT_EQ(store->findResourceUsage(registry, QStringLiteral("room"), SqlValue(2)).front().count, 1);
    // A count of zero gives no entry, so callers can take an empty list to mean that nothing holds
    // the resource.
    EXPECT_TRUE(store->findResourceUsage(registry, QStringLiteral("room"), SqlValue(9)).isEmpty());
    // The items above refer to the entity "room"; "desk_id" is merely a field name there, so
    // asking for "desk" finds no item.
    EXPECT_TRUE(store->findResourceUsage(registry, QStringLiteral("desk"), SqlValue(1)).isEmpty());
    // The rules and bookings are still in the database, but a rule whose entity is no longer
    // registered is not searched.
    registry.remove(QStringLiteral("booking"));
    EXPECT_TRUE(store->findResourceUsage(registry, QStringLiteral("room"), SqlValue(1)).isEmpty());
}

TEST_F(ResourceRuleRepoTest, SafeIdentifiers) {
    // A name starts with a letter or underscore and goes on with letters, digits or underscores.
    // Letters outside ASCII count, while blanks, quotes, semicolons and line breaks do not.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {{"room_id", true},  {"_x1", true},   {"Größe", true}, {"комната", true}, {"1st", false},
                 {"room id", false}, {"a\"b", false}, {"", false},     {"x;", false},     {"a\nb", false}};
    for (const auto& c : cases) EXPECT_EQ(ResourceRuleRepo::isSafeIdent(QString::fromUtf8(c.name)), c.safe) << c.name;
    // An optional field may be absent or empty, although isSafeIdent itself refuses an empty name.
    // Once there is text, the strict rule applies.
    EXPECT_TRUE(ResourceRuleRepo::isOptionalSafeIdent(std::nullopt));
    EXPECT_TRUE(ResourceRuleRepo::isOptionalSafeIdent(QString()));
    EXPECT_FALSE(ResourceRuleRepo::isOptionalSafeIdent(QStringLiteral("a b")));
}

TEST_F(ResourceRuleRepoTest, EnsuresTheBookingWindowIndexesOfEnabledRules) {
    const qint64 id = addRule({.duration = QStringLiteral("dur")});
    addItem(id, {});
    store->ensureBookingIndexes(registry);
    // The index names are computed from the rule's own fields and not spelled out. The test
    // therefore fails if ensureBookingIndexes builds its window from other columns than the rule
    // names.
    const TemporalOverlapWindow window({QStringLiteral("booking"), QStringLiteral("starts"), QStringLiteral("ends"),
                                        QStringLiteral("room_id"), QStringLiteral("dur")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN (?, ?)"),
                     {window.rangeIndexName(), window.otherFormIndexName()}),
              SqlValue(2));
}
