/*
 * Checks when the booking window indexes come and go. The first test blocks the index builder at
 * its first statement, shows that the page loads and answers meanwhile, then lets the builder go
 * and looks for the finished indexes. The second puts a table of rule changes through
 * ResourceRulesStore and compares the indexes before and after each one. Both read the existing
 * indexes from sqlite_master on the fixture's connection and take the wanted names from the rule
 * store, so no full index name of a rule is written out here.
 */
#include "application/db/index_builder.h"
#include "application/resource_booking/resource_rules_store.h"
#include "data/sqlite/sql_quote.h"
#include "resource_rules_fixture.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// The booking window indexes of the resource rules: built by the page on
// the index builder while the page is live, dropped with the rule changes
// that leave no rule needing them.
class ResourceRulesIndexesTest : public ResourceRulesTest {
protected:
    QSet<QString> indexes() {
        QSet<QString> names;
        // SQLite keeps no SQL text for the indexes it makes itself for UNIQUE and PRIMARY KEY
        // constraints, so the last condition leaves only those made by CREATE INDEX.
        for (const SqlRow& row : exec().rawQuery(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'booking' AND sql IS NOT NULL")))
            names.insert(row.at(0).toText());
        return names;
    }
    QSet<QString> needed() {
        // Worked out anew on each call with a freshly loaded registry, so after a rule change it
        // gives the names for the rules as they are then.
        return rules->bookingIndexNames(MetaRepo(exec()).loadRegistry(), true);
    }
    RuleDraft draftOf(const QString& name, const std::optional<QString>& end, bool enabled = true) {
        RuleDraft draft;
        draft.name = name;
        draft.entityKey = QStringLiteral("booking");
        draft.startField = QStringLiteral("starts");
        draft.endField = end;
        // A draft has either an end or a duration, never both: with "ends" the duration is empty,
        // and with std::nullopt the length comes from qty.
        draft.durationField = end ? std::nullopt : std::optional<QString>(QStringLiteral("qty"));
        draft.enabled = enabled;
        draft.conflictPolicy = ResourceConflictPolicy::Blocking;
        return draft;
    }
};

TEST_F(ResourceRulesIndexesTest, ThePageShowsItsRulesAtOnceAndBuildsTheIndexesOnTheBuilder) {
    roomRule(QStringLiteral("Rooms"));
    // 1 + i % 2 alternates the rooms: booking 1 gets room 2, booking 2 gets room 1, and so on, 25
    // each.
    for (int i = 1; i <= 50; ++i) book(i, 1 + i % 2, "2024-01-01T10:00", "2024-01-01T11:00");
    publish();
    // The builder holds each statement until the test lets it go.
    std::atomic<bool> release{false};
    // Lets the builder go however the test ends.
    const std::shared_ptr<void> letGo(nullptr, [&](void*) { release = true; });
    // Atomic because the hook writes both from the builder's thread while the test reads them on
    // its own.
    std::atomic<int> held{0};
    std::atomic<bool> offUiThread{true};
    const std::thread::id ui = std::this_thread::get_id();
    // Set before the page is shown, since the page starts the builder when it loads. Each
    // statement that reaches the hook is counted and then waits there, looking every 2 ms whether
    // it may go on.
    session()->indexBuilder()->setLockedHook([&](const QString&) {
        if (std::this_thread::get_id() == ui) offUiThread = false;
        ++held;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const QSet<QString> before = indexes();
    ResourceRulesPage& page = showPage();
    ResourceRulesController& controller = page.controller();
    // The rules are there although no statement has been let go, so loading them does not wait for
    // the indexes.
    ASSERT_EQ(controller.rules().size(), 1);
    EXPECT_FALSE(controller.loading());
    // This cannot change too early: the builder is unable to finish until `release` is set.
    EXPECT_TRUE(controller.buildingIndexes());
    // The page answers while the builder holds the first statement.
    ASSERT_TRUE(spinUntil([&] { return held.load() >= 1; }));
    // Compared only once a statement is held. Earlier, equal sets might just mean that the builder
    // had not begun.
    EXPECT_EQ(indexes(), before) << "nothing was built on the page's own connection";
    controller.select(controller.rules().front().id);
    EXPECT_EQ(controller.selectedRule()->name, QStringLiteral("Rooms"));

    bool settled = false;
    // Connected before the builder is let go, so the signal cannot come while nobody listens.
    QObject::connect(&controller, &ResourceRulesController::indexesSettled, [&] { settled = true; });
    // If an ASSERT above returns early, this line is not reached. Then the deleter of letGo sets
    // the flag, as a shared_ptr runs its deleter even when it holds a null pointer.
    release = true;
    ASSERT_TRUE(spinUntil([&] { return settled; }));
    EXPECT_FALSE(controller.buildingIndexes());
    EXPECT_TRUE(offUiThread.load());
    const QSet<QString> want = needed();
    // An empty set is contained in every set, so without this the next check could pass with no
    // index built.
    EXPECT_FALSE(want.isEmpty());
    EXPECT_TRUE(indexes().contains(want)) << "every index the rule needs is built";
    EXPECT_TRUE(snack().isEmpty()) << snack().toStdString();

    // A second load finds them and builds nothing.
    controller.reload();
    EXPECT_FALSE(controller.buildingIndexes());
}

TEST_F(ResourceRulesIndexesTest, RuleChangesDropTheIndexesNoRuleNeedsAnyMore) {
    // One change to make through the store. It gets the ids of the rule under test and of a twin
    // with the same fields, and uses the one it needs.
    struct Case {
        const char* name;
        std::function<void(ResourceRulesStore&, qint64 rule, qint64 twin)> change;
        // Whether the rule's first indexes must be gone afterwards.
        bool dropped;
    };
    // Each case starts from a rule over starts and ends with one room resource. The indexes are
    // expected to stay in two cases: a rename, which leaves the fields alone, and the deletion of
    // the twin, which leaves the rule itself.
    const Case cases[] = {
        {"rule deleted", [](ResourceRulesStore& s, qint64 rule, qint64) { s.deleteRule(rule); }, true},
        {"end field changed to a duration",
         [this](ResourceRulesStore& s, qint64 rule, qint64) { s.updateRule(rule, draftOf("Rooms", std::nullopt)); },
         true},
        {"rule disabled",
         [this](ResourceRulesStore& s, qint64 rule, qint64) {
             s.updateRule(rule, draftOf("Rooms", QStringLiteral("ends"), false));
         },
         true},
        {"rule renamed only",
         [this](ResourceRulesStore& s, qint64 rule, qint64) {
             s.updateRule(rule, draftOf("Renamed", QStringLiteral("ends")));
         },
         false},
        {"another rule still needs them",
         [](ResourceRulesStore& s, qint64, qint64 twin) { s.deleteRule(twin); }, false},
        {"resource deleted",
         [this](ResourceRulesStore& s, qint64 rule, qint64) {
             // roomRule() returns only the rule's id, so the resource is looked up through the
             // stored rules.
             for (const ResourceRuleMeta& r : rules->listRules())
                 if (r.id == rule) s.deleteItem(r.items.front().id);
         },
         true},
        {"resource field changed",
         [this](ResourceRulesStore& s, qint64 rule, qint64) {
             for (const ResourceRuleMeta& r : rules->listRules()) {
                 if (r.id != rule) continue;
                 ItemDraft draft;
                 draft.resourceEntityKey = QStringLiteral("room");
                 // The table stays room but the field moves from room_id to qty, so the indexes
                 // made for room_id are no longer asked for.
                 draft.resourceField = QStringLiteral("qty");
                 draft.capacity = 1;
                 s.updateItem(r.items.front(), draft);
             }
         },
         true},
    };
    publish();
    // The first round deletes from the rule tables before it creates a rule, so the tables must
    // exist by then.
    rules->ensureSchema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts clean. Plain SQL goes past the store, so no index is dropped along
        // with the rules, and the loop below removes them by hand. It walks a set already read,
        // not an open query.
        exec().rawUpdate(QStringLiteral("DELETE FROM resource_rule_item"));
        exec().rawUpdate(QStringLiteral("DELETE FROM resource_rule"));
        for (const QString& name : indexes())
            exec().rawUpdate(QStringLiteral("DROP INDEX ") + quoteIdentifier(name));
        // It covers a column the rules use as well, so dropping every index that touches "starts"
        // would be noticed.
        exec().rawUpdate(QStringLiteral("CREATE INDEX users_own ON booking(starts)"));
        const qint64 rule = roomRule(QStringLiteral("Rooms"));
        // The twin is disabled unless the case needs it: then it shares
        // the rule's fields and so its indexes.
        const bool twinNeeds = QByteArray(c.name) == "another rule still needs them";
        const qint64 twin = roomRule(QStringLiteral("Twin"), true);
        // Builds the indexes through the fixture's own store, without page or builder, so they can
        // be checked on the next lines with no waiting.
        rules->ensureBookingIndexes(MetaRepo(exec()).loadRegistry());
        const QSet<QString> made = needed();
        ASSERT_FALSE(made.isEmpty());
        ASSERT_TRUE(indexes().contains(made));
        if (!twinNeeds) {
            // Deleting the twin is a check of its own: the rule has the same fields, so the shared
            // indexes must survive.
            ResourceRulesStore(session()).deleteRule(twin);
            ASSERT_TRUE(indexes().contains(made)) << "the rule itself still needs them";
        }

        ResourceRulesStore store(session());
        c.change(store, rule, twin);
        const QSet<QString> now = indexes();
        EXPECT_TRUE(now.contains(QStringLiteral("users_own"))) << "an index of no rule stays";
        if (c.dropped) {
            // Not even one of the old indexes may be left, which is stricter than asking that the
            // set is no longer complete.
            EXPECT_FALSE(now.intersects(made)) << "the rule's old indexes are gone";
        } else {
            EXPECT_TRUE(now.contains(made));
        }
        // Whatever is left of the booking window's indexes, a rule needs.
        for (const QString& name : now) {
            // The prefix picks out the booking window indexes, so users_own and other names are
            // passed over.
            if (name.startsWith(QStringLiteral("idx_window_"))) {
                EXPECT_TRUE(needed().contains(name)) << name.toStdString();
            }
        }
        exec().rawUpdate(QStringLiteral("DROP INDEX users_own"));
    }
}

}  // namespace
