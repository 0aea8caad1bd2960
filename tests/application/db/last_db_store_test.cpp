/*
 * Checks how the list of known databases and a few related flags are kept in a preference store.
 * The list is a JSON array under one key, and the add, update and remove calls act on the stored
 * list and return the resulting one. Reading is lenient: unusable elements are skipped and odd
 * values are turned into text or a default, while the stored text changes only on a save. Several
 * tests compare that text exactly, so key order and omitted keys are part of the format.
 */
#include "application/db/db_entry.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The path is built from the id, so entry("1") gets "/d/1.bq". The creation time is fixed to keep
// the JSON comparisons exact.
DbEntry entry(const char* id, const char* name = "A") {
    return DbEntry(QString::fromLatin1(id), QString::fromLatin1(name),
                   QStringLiteral("/d/") + QLatin1String(id) + ".bq", QStringLiteral("2024-03-05T14:07:00.480211"));
}

// Keeps order and duplicates, so one comparison shows both the position and the number of the
// entries.
QStringList ids(const QList<DbEntry>& entries) {
    QStringList out;
    for (const DbEntry& e : entries) out << e.id();
    return out;
}

struct StoredListCase {
    const char* label;
    std::optional<QString> stored;  // none: the key is absent
    QStringList expectedIds;
};

}  // namespace

class LastDbStoreTest : public ::testing::Test {
protected:
    MemoryPreferenceStore prefs;
    // Declared after `prefs` because members are initialised in declaration order and the store is
    // built on it.
    LastDbStore store{prefs};

    // Reads the raw text past the store, to tell what was written from what the store makes of it.
    std::optional<QString> storedList() const { return prefs.getString(QStringLiteral("db_list")); }
};

TEST_F(LastDbStoreTest, ReadsStoredListsLenientlyAndLeavesTheTextAlone) {
    const StoredListCase cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", QString(), {}},
        {"blank", QStringLiteral("  "), {}},
        {"empty array", QStringLiteral("[]"), {}},
        {"object", QStringLiteral("{}"), {}},
        {"not json", QStringLiteral("[{"), {}},
        {"only a number", QStringLiteral("[1]"), {}},
        {"odd element between two entries", QStringLiteral(R"([{"id":"a"}, 1, {"id":"b"}])"), {"a", "b"}},
        {"null and array elements skipped", QStringLiteral(R"([null, ["x"], {"id":"c"}])"), {"c"}},
    };
    for (const StoredListCase& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryPreferenceStore fresh;
        // An absent key stays unset, which is a different case from a key holding an empty string.
        if (c.stored) fresh.setString(QStringLiteral("db_list"), *c.stored);
        EXPECT_EQ(ids(LastDbStore(fresh).loadDbList()), c.expectedIds);
        // Loading must not repair the text or create the key: for the absent case this compares
        // none with none.
        EXPECT_EQ(fresh.getString(QStringLiteral("db_list")), c.stored);
    }
}

TEST_F(LastDbStoreTest, AnOddElementDoesNotCostTheOtherEntriesOnTheNextSave) {
    // If the stray 1 made the whole list unreadable, adding "c" would save a list of "c" alone and
    // lose "a" and "b".
    prefs.setString(QStringLiteral("db_list"), QStringLiteral(R"([{"id":"a"}, 1, {"id":"b"}])"));
    const QList<DbEntry> after = store.addDbEntry(entry("c"));
    EXPECT_EQ(ids(after), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ids(store.loadDbList()), (QStringList{"a", "b", "c"}));
}

TEST_F(LastDbStoreTest, FromJsonReadsMissingAndNonTextValues) {
    // Numbers and booleans become their text, so 5 reads as "5". The missing name falls back to
    // "DB" and the null path to an empty string. Cloud fields are trimmed, and a blank one counts
    // as none.
    const DbEntry e = DbEntry::fromJson(Json::parse(
        R"({"id":5,"path":null,"createdAt":true,"cloudDbName":"  ","cloudInstanceUid":" u1 ","cloudDisplayName":7})"));
    EXPECT_EQ(e.id(), "5");
    EXPECT_EQ(e.name(), "DB");
    EXPECT_EQ(e.path(), "");
    EXPECT_EQ(e.createdAt(), "true");
    EXPECT_EQ(e.cloudDbName(), std::nullopt);
    EXPECT_EQ(e.cloudInstanceUid(), QStringLiteral("u1"));
    EXPECT_EQ(e.cloudDisplayName(), QStringLiteral("7"));
    EXPECT_EQ(e.cloudLinkedAt(), std::nullopt);
}

TEST_F(LastDbStoreTest, ToJsonKeepsKeyOrderAndWritesCloudKeysOnlyWhenSet) {
    EXPECT_EQ(entry("1").toJson().dump(),
              R"({"id":"1","name":"A","path":"/d/1.bq","createdAt":"2024-03-05T14:07:00.480211"})");
    // The instance uid is none, so its key is left out of the JSON altogether and not written as
    // null.
    const DbEntry linked(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("/p"), QStringLiteral("t"),
                         QStringLiteral("cloud"), std::nullopt, QStringLiteral("Shown"), QStringLiteral("t2"));
    EXPECT_EQ(
        linked.toJson().dump(),
        R"({"id":"1","name":"A","path":"/p","createdAt":"t","cloudDbName":"cloud","cloudDisplayName":"Shown","cloudLinkedAt":"t2"})");
}

TEST_F(LastDbStoreTest, ABlankCloudFieldIsDroppedOnTheNextSave) {
    prefs.setString(QStringLiteral("db_list"),
                    QStringLiteral(R"([{"id":"a","name":"N","path":"/p","createdAt":"t","cloudDbName":"  "}])"));
    // The load turns the blank cloud name into none, and the save then writes no key for it.
    store.saveDbList(store.loadDbList());
    EXPECT_EQ(storedList(), QStringLiteral(R"([{"id":"a","name":"N","path":"/p","createdAt":"t"}])"));
}

TEST_F(LastDbStoreTest, CopyWithTellsAnOmittedFieldFromAnExplicitNone) {
    const DbEntry linked(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("/p"), QStringLiteral("t"),
                         QStringLiteral("cloud"), QStringLiteral("uid"), QStringLiteral("Shown"), QStringLiteral("t2"));
    const DbEntry renamed = linked.copyWith({.name = QStringLiteral("B")});
    EXPECT_EQ(renamed.name(), "B");
    EXPECT_EQ(renamed.cloudDbName(), QStringLiteral("cloud"));
    EXPECT_EQ(renamed.cloudInstanceUid(), QStringLiteral("uid"));

    // An empty OptionalText that is passed explicitly clears its field, while a field left out of
    // the braces keeps its value. The uid and the display name therefore survive.
    const DbEntry unlinked =
        linked.copyWith({.cloudDbName = DbEntry::OptionalText(), .cloudLinkedAt = DbEntry::OptionalText()});
    EXPECT_EQ(unlinked.cloudDbName(), std::nullopt);
    EXPECT_EQ(unlinked.cloudLinkedAt(), std::nullopt);
    EXPECT_EQ(unlinked.cloudInstanceUid(), QStringLiteral("uid"));
    EXPECT_EQ(unlinked.cloudDisplayName(), QStringLiteral("Shown"));
    EXPECT_EQ(unlinked.id(), linked.id());
    EXPECT_EQ(unlinked.createdAt(), linked.createdAt());
}

TEST_F(LastDbStoreTest, ListOperationsKeepOrderAndMatchEveryEntryOfAnId) {
    // The id "a" appears twice on purpose: saving does not merge duplicates, and the removal below
    // has to take out both.
    store.saveDbList({entry("a"), entry("b"), entry("a", "second a"), entry("c")});

    const QList<DbEntry> updated = store.updateDbEntry(entry("b", "B2"));
    EXPECT_EQ(ids(updated), (QStringList{"a", "b", "a", "c"}));
    EXPECT_EQ(updated[1].name(), "B2");

    const QString before = *storedList();
    // An unknown id is not appended, and the stored text stays the same to the character.
    const QList<DbEntry> unmatched = store.updateDbEntry(entry("zz", "Z"));
    EXPECT_EQ(unmatched, store.loadDbList());
    EXPECT_EQ(*storedList(), before);

    EXPECT_EQ(ids(store.removeDbEntry(QStringLiteral("a"))), (QStringList{"b", "c"}));
    EXPECT_EQ(ids(store.loadDbList()), (QStringList{"b", "c"}));
    EXPECT_EQ(ids(store.addDbEntry(entry("d"))), (QStringList{"b", "c", "d"}));
}

TEST_F(LastDbStoreTest, FlagsAndLastPathHaveTheirDefaults) {
    // With nothing stored yet, the last open counts as successful.
    EXPECT_TRUE(store.loadLastOpenOk());
    EXPECT_FALSE(store.loadCloudIdentityBackfilled());
    EXPECT_EQ(store.loadPath(), std::nullopt);

    store.setLastOpenOk(false);
    store.saveLastPath(QStringLiteral("/x/y.bq"));
    store.setCloudIdentityBackfilled();
    store.setCloudLinksBackfilled();
    EXPECT_FALSE(store.loadLastOpenOk());
    EXPECT_EQ(store.loadPath(), QStringLiteral("/x/y.bq"));
    EXPECT_TRUE(store.loadCloudIdentityBackfilled());
    // This flag is read through its preference key, which pins the key name as well as the value.
    EXPECT_EQ(prefs.getBool(QStringLiteral("db_list_cloud_links_backfilled_v1")), true);

    // Clearing removes the key itself and does not store an empty path.
    store.clearLastPath();
    EXPECT_FALSE(prefs.contains(QStringLiteral("last_db_path")));
}
