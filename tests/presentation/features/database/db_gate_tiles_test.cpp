/*
 * Checks how DbGateTiles turns the list of local entries and a GateCloudView, a snapshot of links,
 * cloud databases and loading flags, into the view models of the gate's cards. Local cards and
 * cloud-only cards are built by two separate calls from the same input; a third step works on the
 * joined list and tells equal titles apart. The tests use plain values without widgets or files,
 * and PlainTexts supplies short, distinct words, so that a result shows which text was chosen.
 */
#include "presentation/features/database/db_gate_tiles.h"

#include <gtest/gtest.h>

namespace {

class PlainTexts : public DbGateTileTexts {
public:
    // The state's numeric value picks the word, so the order of this list has to follow the values
    // of CloudTileState. A state added to the enum needs a word here too, as at() requires an
    // index within the list.
    QString cloudLabel(CloudTileState state) const override {
        return QStringList{"loading", "plus", "ok", "error"}.at(int(state));
    }
    QString notFoundInCloud() const override { return QStringLiteral("not found"); }
    QString cloudNotConnected() const override { return QStringLiteral("not connected"); }
    QString cloudMismatch() const override { return QStringLiteral("mismatch"); }
    QString unnamedCloudTitle(int number) const override { return QStringLiteral("Cloud %1").arg(number); }
    QString linkedSubtitle(const QString& name) const override { return QStringLiteral("linked ") + name; }
    QString localSubtitle() const override { return QStringLiteral("local"); }
    QString cloudOnlySubtitle(const QString& name) const override { return QStringLiteral("cloud ") + name; }
};

// The path follows from the id, as in /dbs/a.bq for "a", which is how the link maps in the tests
// refer to an entry. `cloudName` is a link stored in the entry itself; without it the entry can
// still be linked through those maps.
DbEntry local(const QString& id, const QString& name, std::optional<QString> cloudName = {}) {
    return DbEntry(id, name, QStringLiteral("/dbs/") + id + QStringLiteral(".bq"), QStringLiteral("t"), cloudName);
}

}  // namespace

TEST(DbGateTilesTest, LocalCardsShowTheirCloudState) {
    const PlainTexts texts;
    // One entry for each outcome. "c" carries its link itself, "b", "d" and "e" are linked by path
    // in the view, and "a" has no link at all.
    const QList<DbEntry> entries{
        local("a", "Unlinked"),       local("b", "Linked"),  local("c", "Missing", QStringLiteral("gone")),
        local("d", "Other instance"), local("e", "Failing"),
    };
    GateCloudView cloud;
    cloud.cloudNameByPath = {{QStringLiteral("/dbs/b.bq"), QStringLiteral("shop")},
                             {QStringLiteral("/dbs/d.bq"), QStringLiteral("stock")},
                             {QStringLiteral("/dbs/e.bq"), QStringLiteral("bad")}};
    // The instance uid remembered with a link tells two databases of the same name apart. For "b"
    // it is u1 on both sides; for "d" it is u-old here and u-new in the cloud, so "stock" is no
    // longer the database it was linked to. "e" has no uid on either side, which does not count as
    // a mismatch.
    cloud.cloudInstanceUidByPath = {{QStringLiteral("/dbs/d.bq"), QStringLiteral("u-old")},
                                    {QStringLiteral("/dbs/b.bq"), QStringLiteral("u1")}};
    // The fields are name, instance uid, title and the database's own error. "gone" is left out on
    // purpose, and the title of "stock" is blank.
    cloud.cloudDbs = {{QStringLiteral("shop"), QStringLiteral("u1"), QStringLiteral("Shop in cloud"), std::nullopt},
                      {QStringLiteral("stock"), QStringLiteral("u-new"), QStringLiteral(" "), std::nullopt},
                      {QStringLiteral("bad"), std::nullopt, QStringLiteral("Bad"), QStringLiteral("quota")}};
    cloud.cloudListLoaded = true;

    const QList<DbTileVm> tiles = DbGateTiles::buildLocalDbTiles(entries, cloud, texts);
    ASSERT_EQ(tiles.size(), 5);
    struct Expected {
        QString title;
        CloudTileState state;
        std::optional<QString> error;
        bool mismatch;
        std::optional<QString> cloudDbName;
    };
    // A linked card takes the cloud title when there is one, hence "Shop in cloud" for the entry
    // named "Linked". With the blank title of "stock" it falls back to the local name "Other
    // instance". The error shown is the reason of that card: not found, another instance, or the
    // cloud database's own "quota".
    const Expected expected[] = {
        {"Unlinked", CloudTileState::plus, std::nullopt, false, std::nullopt},
        {"Shop in cloud", CloudTileState::ok, std::nullopt, false, QStringLiteral("shop")},
        {"Missing", CloudTileState::error, QStringLiteral("not found"), false, QStringLiteral("gone")},
        {"Other instance", CloudTileState::error, QStringLiteral("mismatch"), true, QStringLiteral("stock")},
        {"Bad", CloudTileState::error, QStringLiteral("quota"), false, QStringLiteral("bad")},
    };
    // Tiles keep the order of the entries, and `index` and `entry` lead back to them, so an action
    // on a card reaches the right entry.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i].title, expected[i].title);
        EXPECT_EQ(tiles[i].cloudState, expected[i].state);
        EXPECT_EQ(tiles[i].cloudLabel, texts.cloudLabel(expected[i].state));
        EXPECT_EQ(tiles[i].cloudError, expected[i].error);
        EXPECT_EQ(tiles[i].cloudMismatch, expected[i].mismatch);
        EXPECT_EQ(tiles[i].cloudDbName, expected[i].cloudDbName);
        EXPECT_EQ(tiles[i].index, i);
        EXPECT_EQ(tiles[i].entry, entries[i]);
        EXPECT_FALSE(tiles[i].isPlaceholder);
    }

    // A failed cloud list names its own failure for a link it cannot find.
    cloud.cloudError = QStringLiteral("offline");
    // The third card is the one linked to "gone". With a failed refresh its absence from the list
    // proves nothing, so "offline" replaces "not found".
    EXPECT_EQ(DbGateTiles::buildLocalDbTiles(entries, cloud, texts)[2].cloudError, QStringLiteral("offline"));
}

TEST(DbGateTilesTest, UnlinkedCardsWaitWhileLinksLoad) {
    const PlainTexts texts;
    GateCloudView cloud;
    cloud.cloudLinksLoading = true;
    const QList<DbTileVm> tiles =
        DbGateTiles::buildLocalDbTiles({local("a", "A"), local("b", "B", QStringLiteral("known"))}, cloud, texts);
    // While links are still loading, an unlinked card cannot offer "plus": a link for it might yet
    // arrive.
    EXPECT_EQ(tiles[0].cloudState, CloudTileState::loading);
    EXPECT_EQ(tiles[0].cloudLabel, "loading");
    // Linked, and no cloud list yet to look it up in.
    EXPECT_EQ(tiles[1].cloudState, CloudTileState::loading);
    EXPECT_EQ(tiles[1].cloudDbName, QStringLiteral("known"));
}

// A card linked to the cloud database "shop" says it is gone only when a
// list the cloud gave lacks it, and marks that as a fact of the card; before
// any list it waits, a failed refresh shows its own failure, and without a
// connection it says so.
TEST(DbGateTilesTest, ALinkedCardSaysItsDatabaseIsGoneOnlyFromALoadedList) {
    const PlainTexts texts;
    // Neither database has a uid and no uid is stored for the link, so a mismatch cannot interfere
    // with the cases.
    const CloudDbInfo shop{QStringLiteral("shop"), std::nullopt, QStringLiteral("Shop"), std::nullopt};
    const CloudDbInfo other{QStringLiteral("other"), std::nullopt, QStringLiteral("Other"), std::nullopt};
    // The cases show an order of precedence. A database found in the list is ok, even after a
    // failed refresh. If it is not found, a refresh error or a lacking connection is shown as
    // such; only a loaded list without an error makes it "not found" and sets `missing`. With none
    // of these the card is loading.
    const struct {
        const char* name;
        bool loaded;
        bool notConnected;
        std::optional<QString> listError;
        QList<CloudDbInfo> dbs;
        CloudTileState state;
        std::optional<QString> shown;
        bool missing;
    } cases[] = {
        {"the list is loading", false, false, std::nullopt, {}, CloudTileState::loading, std::nullopt, false},
        {"loaded without it", true, false, std::nullopt, {other}, CloudTileState::error, QStringLiteral("not found"),
         true},
        {"loaded and empty", true, false, std::nullopt, {}, CloudTileState::error, QStringLiteral("not found"), true},
        {"loaded with it", true, false, std::nullopt, {other, shop}, CloudTileState::ok, std::nullopt, false},
        {"the first refresh failed", false, false, QStringLiteral("offline"), {}, CloudTileState::error,
         QStringLiteral("offline"), false},
        {"a later refresh failed", true, false, QStringLiteral("offline"), {other}, CloudTileState::error,
         QStringLiteral("offline"), false},
        {"a failed refresh keeps the last list", true, false, QStringLiteral("offline"), {shop}, CloudTileState::ok,
         std::nullopt, false},
        {"no connection set up", false, true, std::nullopt, {}, CloudTileState::error, QStringLiteral("not connected"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GateCloudView cloud;
        cloud.cloudListLoaded = c.loaded;
        cloud.cloudNotConnected = c.notConnected;
        cloud.cloudError = c.listError;
        cloud.cloudDbs = c.dbs;
        cloud.cloudNameByPath = {{QStringLiteral("/dbs/b.bq"), QStringLiteral("shop")}};
        const QList<DbTileVm> tiles =
            DbGateTiles::buildLocalDbTiles({local("a", "Plain"), local("b", "Linked")}, cloud, texts);
        ASSERT_EQ(tiles.size(), 2);
        // The card without a link is the control: whatever happens to the list, it keeps offering
        // "plus" and is not marked as missing.
        EXPECT_EQ(tiles[0].cloudState, CloudTileState::plus);
        EXPECT_FALSE(tiles[0].cloudMissing);
        const DbTileVm& linked = tiles[1];
        EXPECT_EQ(linked.cloudDbName, QStringLiteral("shop"));
        EXPECT_EQ(linked.cloudState, c.state);
        EXPECT_EQ(linked.cloudLabel, texts.cloudLabel(c.state));
        EXPECT_EQ(linked.cloudError, c.shown);
        EXPECT_EQ(linked.cloudMissing, c.missing);
    }
}

TEST(DbGateTilesTest, CloudOnlyCardsLeaveOutLinkedDatabasesAndNumberUnnamedOnes) {
    const PlainTexts texts;
    const QList<DbEntry> entries{local("a", "A"), local("b", "B")};
    GateCloudView cloud;
    // "a" is linked with no uid remembered, so the name alone is enough and "linked" gets no card
    // of its own. "b" remembers u-old while the cloud has u-new, so "relinked" is treated as a
    // different database and keeps its card.
    cloud.cloudNameByPath = {{QStringLiteral("/dbs/a.bq"), QStringLiteral("linked")},
                             {QStringLiteral("/dbs/b.bq"), QStringLiteral("relinked")}};
    cloud.cloudInstanceUidByPath = {{QStringLiteral("/dbs/b.bq"), QStringLiteral("u-old")}};
    cloud.cloudDbs = {
        {QStringLiteral("linked"), QStringLiteral("u1"), QStringLiteral("Linked"), std::nullopt},
        {QStringLiteral("plain"), std::nullopt, QStringLiteral("plain"), std::nullopt},
        {QStringLiteral("relinked"), QStringLiteral("u-new"), QStringLiteral("Relinked"), std::nullopt},
        {QStringLiteral("broken"), std::nullopt, QString(), QStringLiteral("no access")},
    };
    const QList<DbTileVm> tiles = DbGateTiles::buildCloudOnlyDbTiles(entries, cloud, texts);
    ASSERT_EQ(tiles.size(), 3);
    // "plain" has a title that only repeats its technical name, so it counts as unnamed. The
    // number is the card's place among the cards built here, starting at 1: "Relinked" takes place
    // 2 without showing it, and "broken", which has no title, becomes "Cloud 3".
    EXPECT_EQ(tiles[0].title, "Cloud 1");
    EXPECT_EQ(tiles[0].cloudState, CloudTileState::ok);
    EXPECT_EQ(tiles[1].title, "Relinked");
    EXPECT_EQ(tiles[1].cloudDbName, QStringLiteral("relinked"));
    EXPECT_EQ(tiles[2].title, "Cloud 3");
    EXPECT_EQ(tiles[2].cloudState, CloudTileState::error);
    EXPECT_EQ(tiles[2].cloudError, QStringLiteral("no access"));
    for (const DbTileVm& tile : tiles) {
        // There is no local entry behind these cards, so both fields stay empty; code that handles
        // a card must check them before use.
        EXPECT_EQ(tile.entry, std::nullopt);
        EXPECT_EQ(tile.index, std::nullopt);
    }
}

TEST(DbGateTilesTest, LinkedByCloudMatchesPathsByTheirKey) {
    const QList<DbEntry> entries{local("a", "A"), local("b", "B")};
    // The spellings "/dbs/./a.bq" and "/dbs//b.bq" must find the entries /dbs/a.bq and /dbs/b.bq.
    // The link for c.bq has no entry and is dropped, which leaves two of three.
    const QHash<QString, DbEntry> linked =
        DbGateTiles::buildLinkedByCloud(entries, {{QStringLiteral("/dbs/./a.bq"), QStringLiteral("one")},
                                                  {QStringLiteral("/dbs//b.bq"), QStringLiteral("two")},
                                                  {QStringLiteral("/elsewhere/c.bq"), QStringLiteral("three")}});
    ASSERT_EQ(linked.size(), 2);
    // Checked before the lookups below, since dereferencing the result of constFind() for an
    // absent key is undefined.
    ASSERT_TRUE(linked.contains(QStringLiteral("one")) && linked.contains(QStringLiteral("two")));
    EXPECT_EQ(linked.constFind(QStringLiteral("one"))->id(), "a");
    EXPECT_EQ(linked.constFind(QStringLiteral("two"))->id(), "b");
}

// The local card and two cloud copies all titled "Studio" (in any case)
// each say what they are; a card whose title is its own alone says nothing.
TEST(DbGateTilesTest, CardsOfTheSameTitleAreToldApart) {
    const PlainTexts texts;
    // "studio " differs in case and has a trailing space, yet must count as the same title as
    // "Studio". "Shop" is there as a title without a double.
    const QList<DbEntry> entries{local("a", "Studio", QStringLiteral("s-1")), local("b", "studio "),
                                 local("c", "Shop")};
    GateCloudView cloud;
    cloud.cloudNameByPath = {{QStringLiteral("/dbs/a.bq"), QStringLiteral("s-1")}};
    cloud.cloudDbs = {{QStringLiteral("s-1"), std::nullopt, QStringLiteral("Studio"), std::nullopt},
                      {QStringLiteral("s-2"), std::nullopt, QStringLiteral("Studio"), std::nullopt},
                      {QStringLiteral("s-3"), std::nullopt, QStringLiteral("Studio"), std::nullopt},
                      {QStringLiteral("w-1"), std::nullopt, QStringLiteral("Warehouse"), std::nullopt}};
    cloud.cloudListLoaded = true;
    QList<DbTileVm> tiles = DbGateTiles::buildLocalDbTiles(entries, cloud, texts);
    // Both kinds of cards have to be in one list before the titles are compared, or a local card
    // and a cloud copy of the same title would not be noticed. "s-1" gets no second card here
    // because "a" is linked to it.
    tiles += DbGateTiles::buildCloudOnlyDbTiles(entries, cloud, texts);
    DbGateTiles::markSameTitles(tiles, texts);

    QStringList shown;
    // Title and subtitle are joined so that one comparison covers the order as well. The title is
    // trimmed for this text only; an empty part after the bar means that the card needed no
    // explanation.
    for (const DbTileVm& tile : tiles) shown << tile.title.trimmed() + QStringLiteral("|") + tile.subtitle;
    EXPECT_EQ(shown, (QStringList{"Studio|linked s-1", "studio|local", "Shop|", "Studio|cloud s-2",
                                  "Studio|cloud s-3", "Warehouse|"}));
}
