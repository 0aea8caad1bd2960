/*
 * Drives the repository of per-entity UI state through an in-memory preference store, checking
 * both the JSON text it stores and the values it gives back. Database path and entity name are
 * joined into one preference key, so the cases can plant or inspect the stored text directly under
 * that key. Each setter changes one member of a shared JSON object, and get() reads them all back,
 * tolerating malformed text.
 */
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"

#include <gtest/gtest.h>

namespace {

// The path mixes a colon, slashes, a space and a Cyrillic letter, all of which the key has to
// escape: ё becomes its two UTF-8 bytes, %D1%91. The entity name goes in as it is, so its space
// stays a space.
const QString kDb = QStringLiteral("C:/My Data/shop ё.bq");
const QString kEntity = QStringLiteral("order item");
const QString kKey = QStringLiteral("ui_state_v1::C%3A%2FMy%20Data%2Fshop%20%D1%91.bq::order item");

TEST(SharedPrefsUiStateRepoTest, KeyEncodesThePathAsAUriComponent) {
    MemoryPreferenceStore prefs;
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, kDb).key(kEntity), kKey);
    // These marks are the ones encodeURIComponent leaves alone. Qt's percent-encoding escapes ! *
    // ' ( ) unless told to exclude them, and a key spelled differently would no longer find the
    // stored state.
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, QStringLiteral("a-_.!~*'()b")).key(QStringLiteral("e")),
              QStringLiteral("ui_state_v1::a-_.!~*'()b::e"));
}

TEST(SharedPrefsUiStateRepoTest, SelectedIdsKeepTheirKind) {
    struct Case {
        QVariant id;
        QString storedJson;
        QVariant readBack;
    };
    const Case cases[] = {
        {QVariant::fromValue(qint64(42)), QStringLiteral(R"({"selectedId":{"type":"int","value":"42"}})"),
         QVariant::fromValue(qint64(42))},
        {QVariant(), QStringLiteral(R"({"selectedId":{"type":"null","value":null}})"), QVariant()},
        {QVariant(QStringLiteral("5")), QStringLiteral(R"({"selectedId":{"type":"string","value":"5"}})"),
         QVariant(QStringLiteral("5"))},
        {QVariant(2.5), QStringLiteral(R"({"selectedId":{"type":"double","value":"2.5"}})"), QVariant(2.5)},
        {QVariant(0.1), QStringLiteral(R"({"selectedId":{"type":"double","value":"0.1"}})"), QVariant(0.1)},
        {QVariant(true), QStringLiteral(R"({"selectedId":{"type":"bool","value":true}})"), QVariant(true)},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore prefs;
        SharedPrefsUiStateRepo repo(prefs, kDb);
        repo.setSelectedId(kEntity, c.id);
        EXPECT_EQ(prefs.getString(kKey), c.storedJson) << c.storedJson.toStdString();
        const QVariant back = repo.get(kEntity).selectedId;
        // Checked apart from the value because QVariants of different numeric types can compare
        // equal, so a qint64 read back as another integer type would pass the next check.
        EXPECT_EQ(back.typeId(), c.readBack.typeId()) << c.storedJson.toStdString();
        EXPECT_EQ(back, c.readBack) << c.storedJson.toStdString();
    }
}

TEST(SharedPrefsUiStateRepoTest, StoredEntriesAreReadLeniently) {
    // `stored` and `search` null: nothing stored, no search text expected.
    struct Case {
        const char* stored;
        QVariant selectedId;
        std::optional<qint64> lastPresetId;
        const char* search;
    };
    const QVariant none;
    // One bad member does not spoil its neighbour: "7x" gives no preset id, yet "abc" beside it is
    // still read. For a bool the text "true" is true, while the number 1 reads as false. An id
    // that lacks its type object, or has an unknown type, reads as none.
    const Case cases[] = {
        {nullptr, none, std::nullopt, nullptr},
        {"   ", none, std::nullopt, nullptr},
        {"[1, 2]", none, std::nullopt, nullptr},
        {"{broken", none, std::nullopt, nullptr},
        {R"({"lastPresetId":"7x","searchText":"abc"})", none, std::nullopt, "abc"},
        {R"({"lastPresetId":"7","searchText":12})", none, 7, "12"},
        {R"({"lastPresetId":7,"searchText":null})", none, 7, nullptr},
        {R"({"selectedId":"42"})", none, std::nullopt, nullptr},
        {R"({"selectedId":{"type":"int","value":"4x"}})", none, std::nullopt, nullptr},
        {R"({"selectedId":{"type":"int","value":9}})", QVariant::fromValue(qint64(9)), std::nullopt, nullptr},
        {R"({"selectedId":{"type":"int"}})", none, std::nullopt, nullptr},
        {R"({"selectedId":{"type":"bool","value":"true"}})", QVariant(true), std::nullopt, nullptr},
        {R"({"selectedId":{"type":"bool","value":1}})", QVariant(false), std::nullopt, nullptr},
        {R"({"selectedId":{"type":"string"}})", none, std::nullopt, nullptr},
        {R"({"selectedId":{"type":"double","value":"x"}})", none, std::nullopt, nullptr},
        {R"({"selectedId":{"type":"uuid","value":"a"}})", none, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore prefs;
        if (c.stored) prefs.setString(kKey, QString::fromUtf8(c.stored));
        const EntityUiState got = SharedPrefsUiStateRepo(prefs, kDb).get(kEntity);
        const std::string label = c.stored ? c.stored : "<none>";
        EXPECT_EQ(got.selectedId, c.selectedId) << label;
        EXPECT_EQ(got.lastPresetId, c.lastPresetId) << label;
        EXPECT_EQ(got.searchText.has_value(), c.search != nullptr) << label;
        if (c.search && got.searchText) {
            EXPECT_EQ(*got.searchText, QString::fromUtf8(c.search)) << label;
        }
    }
}

TEST(SharedPrefsUiStateRepoTest, EachSetterKeepsTheOtherMembersAndEntitiesApart) {
    MemoryPreferenceStore prefs;
    SharedPrefsUiStateRepo repo(prefs, kDb);
    repo.setSelectedId(kEntity, QVariant::fromValue(qint64(3)));
    repo.setLastPresetId(kEntity, 11);
    repo.setSearchText(kEntity, QStringLiteral("Ёж "));
    repo.setSearchText(QStringLiteral("other"), QStringLiteral("x"));
    const EntityUiState got = repo.get(kEntity);
    EXPECT_EQ(got.selectedId, QVariant::fromValue(qint64(3)));
    EXPECT_EQ(got.lastPresetId, 11);
    EXPECT_EQ(got.searchText, QStringLiteral("Ёж "));
    // selectedId was set first but stands last, so the stored text does not follow the order of
    // the setter calls.
    EXPECT_EQ(prefs.getString(kKey),
              QStringLiteral(R"({"lastPresetId":"11","searchText":"Ёж ","selectedId":{"type":"int","value":"3"}})"));
    // The same entity under another path has another key, so it reads as a default state.
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, QStringLiteral("/other.bq")).get(kEntity), EntityUiState{});
}

}  // namespace
