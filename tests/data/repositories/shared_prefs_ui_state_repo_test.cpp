#include "core/prefs/memory_preference_store.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"

#include <gtest/gtest.h>

namespace {

const QString kDb = QStringLiteral("C:/My Data/shop ё.bq");
const QString kEntity = QStringLiteral("order item");
const QString kKey = QStringLiteral("ui_state_v1::C%3A%2FMy%20Data%2Fshop%20%D1%91.bq::order item");

TEST(SharedPrefsUiStateRepoTest, KeyEncodesThePathAsAUriComponent) {
    MemoryPreferenceStore prefs;
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, kDb)._key(kEntity), kKey);
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, QStringLiteral("a-_.!~*'()b"))._key(QStringLiteral("e")),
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
        EXPECT_EQ(back.typeId(), c.readBack.typeId()) << c.storedJson.toStdString();
        EXPECT_EQ(back, c.readBack) << c.storedJson.toStdString();
    }
}

TEST(SharedPrefsUiStateRepoTest, StoredEntriesAreReadLeniently) {
    struct Case {
        std::optional<QString> stored;
        EntityUiState expected;
    };
    const auto state = [](QVariant id, std::optional<qint64> preset, std::optional<QString> search) {
        return EntityUiState{std::move(id), preset, std::move(search)};
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("[1, 2]"), {}},
        {QStringLiteral("{broken"), {}},
        {QStringLiteral(R"({"lastPresetId":"7x","searchText":"abc"})"), state({}, std::nullopt, QStringLiteral("abc"))},
        {QStringLiteral(R"({"lastPresetId":"7","searchText":12})"), state({}, 7, QStringLiteral("12"))},
        {QStringLiteral(R"({"lastPresetId":7,"searchText":null})"), state({}, 7, std::nullopt)},
        {QStringLiteral(R"({"selectedId":"42"})"), {}},
        {QStringLiteral(R"({"selectedId":{"type":"int","value":"4x"}})"), {}},
        {QStringLiteral(R"({"selectedId":{"type":"int","value":9}})"), state(QVariant::fromValue(qint64(9)), {}, {})},
        {QStringLiteral(R"({"selectedId":{"type":"int"}})"), {}},
        {QStringLiteral(R"({"selectedId":{"type":"bool","value":"true"}})"), state(QVariant(true), {}, {})},
        {QStringLiteral(R"({"selectedId":{"type":"bool","value":1}})"), state(QVariant(false), {}, {})},
        {QStringLiteral(R"({"selectedId":{"type":"string"}})"), {}},
        {QStringLiteral(R"({"selectedId":{"type":"double","value":"x"}})"), {}},
        {QStringLiteral(R"({"selectedId":{"type":"uuid","value":"a"}})"), {}},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore prefs;
        if (c.stored) prefs.setString(kKey, *c.stored);
        const EntityUiState got = SharedPrefsUiStateRepo(prefs, kDb).get(kEntity);
        const std::string label = c.stored.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(got.selectedId, c.expected.selectedId) << label;
        EXPECT_EQ(got.lastPresetId, c.expected.lastPresetId) << label;
        EXPECT_EQ(got.searchText, c.expected.searchText) << label;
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
    EXPECT_EQ(prefs.getString(kKey),
              QStringLiteral(R"({"lastPresetId":"11","searchText":"Ёж ","selectedId":{"type":"int","value":"3"}})"));
    EXPECT_EQ(SharedPrefsUiStateRepo(prefs, QStringLiteral("/other.bq")).get(kEntity), EntityUiState{});
}

}  // namespace
