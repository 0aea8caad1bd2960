// The program as main builds it, at its start page: local databases, signed
// in to the loopback cloud, whose list of cloud databases answers only when
// the test lets it. What the user aims at before the list arrives (a card, a
// card's upload button) is still there once it has arrived, and a click
// there does what it did before; a linked card claims nothing of its cloud
// database before the list is there; the cards of cloud databases without a
// local copy come below a line under the local ones.
#include "main/gate_program_fixture.h"

namespace {

using gate_program::GatePointTarget;
using gate_program::GatePlaces;

class GateProgramTest : public gate_program::GateProgramFixture {};

// Before the cloud list arrives the user aims at "Clinic" or at the upload
// button of "Tiny"; the list then adds cards of cloud databases without a
// local copy, one or several, below the local cards. Every card already
// shown keeps its place, the point
// still lands on what it was aimed at, and the click there opens Clinic or
// starts the upload of Tiny.
TEST_F(GateProgramTest, WhatThePointerAimsAtStaysUnderItWhileTheCloudListArrives) {
    const struct {
        const char* name;
        QStringList cloudOnly;
        GatePointTarget aim;
    } cases[] = {
        {"one cloud card, a card aimed at", {QStringLiteral("Plans")}, {QStringLiteral("Clinic"), false}},
        {"one cloud card, an upload button aimed at",
         {QStringLiteral("Plans")},
         {QStringLiteral("Tiny"), true}},
        {"several cloud cards, a card aimed at",
         {QStringLiteral("Plans"), QStringLiteral("Stock"), QStringLiteral("Archive")},
         {QStringLiteral("Clinic"), false}},
        {"several cloud cards, an upload button aimed at",
         {QStringLiteral("Plans"), QStringLiteral("Stock"), QStringLiteral("Archive")},
         {QStringLiteral("Tiny"), true}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files and an account of its own: an upload links its file and
        // adds a cloud database.
        const QString folder = QString::number(++run);
        const QString clinic = makeDatabase(folder, QStringLiteral("Clinic"));
        const QString tiny = makeDatabase(folder, QStringLiteral("Tiny"));
        const QString shop = makeDatabase(folder, QStringLiteral("Shop"), QStringLiteral("shop"));
        FakeCloudServer& server = startServer(c.cloudOnly);
        startProgram({
            DbEntry(QStringLiteral("1"), QStringLiteral("Clinic"), clinic, QStringLiteral("t")),
            DbEntry(QStringLiteral("2"), QStringLiteral("Tiny"), tiny, QStringLiteral("t")),
            DbEntry(QStringLiteral("3"), QStringLiteral("Shop"), shop, QStringLiteral("t"), QStringLiteral("shop")),
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs))
            << "the gate asked for no cloud list";
        ASSERT_TRUE(settled(3));

        const GatePlaces before = places();
        ASSERT_TRUE(before.contains(c.aim.title));
        const QRect aimed = c.aim.cloudButton ? before[c.aim.title].second : before[c.aim.title].first;
        ASSERT_TRUE(aimed.isValid());
        const QPoint point = aimed.center();
        ASSERT_EQ(targetAt(point), std::optional(c.aim));

        server.releaseHeld(QStringLiteral("cloud/list"));
        ASSERT_TRUE(settled(3 + int(c.cloudOnly.size())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        const GatePlaces after = places();
        for (const QString& title : c.cloudOnly) EXPECT_TRUE(after.contains(title)) << title.toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            ASSERT_TRUE(after.contains(it.key()));
            EXPECT_EQ(after[it.key()].first, it.value().first) << "the card moved";
            EXPECT_EQ(after[it.key()].second, it.value().second) << "its cloud button moved";
        }
        ASSERT_EQ(targetAt(point), std::optional(c.aim));

        if (c.aim.cloudButton) {
            clickWhenModalShows(QStringLiteral("dbQuestionUpload"));
            clickAt(point);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty(); }, kWaitGuardMs))
                << "no upload started";
            const auto sent = server.requestsTo(QStringLiteral("cloud/bootstrap"));
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(QString::fromStdString(sent.front().json().value("display_name", std::string())), c.aim.title);
        } else {
            clickAt(point);
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->state().dbSession().value() != nullptr; }, kWaitGuardMs))
                << "nothing was opened";
            EXPECT_EQ(m_app->state().dbSession().value()->path(), clinic);
            // The open has ended: it remembered the database as the last one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return LastDbStore(*m_prefs).loadLastOpenOk(); }, kWaitGuardMs));
            EXPECT_EQ(LastDbStore(*m_prefs).loadPath(), normalizePathKey(clinic));
        }
        stopProgram();
    }
}

// "Shop" is linked to the cloud database "shop", "Lost" to "gone", which the
// account does not hold. While the list is held both wait, their cloud
// buttons off, and neither says its database is missing; once the list is
// there "Shop" is in order and "Lost" says "Database not found in cloud",
// and its "Upload again" asks the cloud for a new database, as the old one
// is gone.
TEST_F(GateProgramTest, ALinkedCardWaitsForTheCloudListBeforeItSaysItsDatabaseIsGone) {
    const QString shop = makeDatabase(QStringLiteral("1"), QStringLiteral("Shop"), QStringLiteral("shop"));
    const QString lost = makeDatabase(QStringLiteral("1"), QStringLiteral("Lost"), QStringLiteral("gone"));
    FakeCloudServer& server = startServer({});
    startProgram({
        DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), shop, QStringLiteral("t"), QStringLiteral("shop")),
        DbEntry(QStringLiteral("2"), QStringLiteral("Lost"), lost, QStringLiteral("t"), QStringLiteral("gone")),
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
    ASSERT_TRUE(settled(2));
    const auto cardOf = [&](const QString& title) -> DbGateTileCard* {
        for (DbGateTileCard* card : page()->tileFlow()->cards())
            if (card->tile().entry && card->tile().entry->name() == title) return card;
        return nullptr;
    };
    for (const QString& title : {QStringLiteral("Shop"), QStringLiteral("Lost")}) {
        SCOPED_TRACE(title.toStdString());
        DbGateTileCard* card = cardOf(title);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->tile().cloudState, CloudTileState::loading);
        EXPECT_FALSE(card->tile().cloudError);
        EXPECT_FALSE(card->tile().cloudMissing);
        const auto* button = card->findChild<QToolButton*>(QStringLiteral("dbTileCloud"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Checking cloud link"));
        EXPECT_FALSE(button->isEnabled());
    }

    server.releaseHeld(QStringLiteral("cloud/list"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->state().cloud().cloudListLoaded(); }, kWaitGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
    ASSERT_TRUE(settled(2));
    ASSERT_TRUE(cardOf(QStringLiteral("Shop")));
    EXPECT_EQ(cardOf(QStringLiteral("Shop"))->tile().cloudState, CloudTileState::ok);
    DbGateTileCard* gone = cardOf(QStringLiteral("Lost"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->tile().cloudState, CloudTileState::error);
    EXPECT_EQ(gone->tile().cloudError, QStringLiteral("Database not found in cloud"));
    EXPECT_TRUE(gone->tile().cloudMissing);

    clickWhenModalShows(QStringLiteral("dbCloudUploadAgain"));
    QTest::mouseClick(gone->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty(); },
                                kWaitGuardMs))
        << "no upload started";
    const auto sent = server.requestsTo(QStringLiteral("cloud/bootstrap"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().json().value("create_new", false));
    EXPECT_FALSE(sent.front().json().contains("db_name"));
}

// The cloud-only cards stand in a section of their own below the local
// cards, under a line captioned "Cloud only", only when both kinds are
// there; before the list arrives there is no line.
TEST_F(GateProgramTest, CloudOnlyCardsStandBelowALineUnderTheLocalOnes) {
    const struct {
        const char* name;
        bool local;
        QStringList cloudOnly;
        bool line;
    } cases[] = {
        {"local and cloud-only cards", true, {QStringLiteral("Plans"), QStringLiteral("Stock")}, true},
        {"only local cards", true, {}, false},
        {"only cloud-only cards", false, {QStringLiteral("Plans")}, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString::number(++run);
        QList<DbEntry> entries;
        if (c.local) {
            const QString clinic = makeDatabase(folder, QStringLiteral("Clinic"));
            const QString shop = makeDatabase(folder, QStringLiteral("Shop"), QStringLiteral("shop"));
            entries = {DbEntry(QStringLiteral("1"), QStringLiteral("Clinic"), clinic, QStringLiteral("t")),
                       DbEntry(QStringLiteral("2"), QStringLiteral("Shop"), shop, QStringLiteral("t"),
                               QStringLiteral("shop"))};
        }
        FakeCloudServer& server = startServer(c.cloudOnly);
        startProgram(entries);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
        ASSERT_TRUE(settled(int(entries.size())));
        EXPECT_FALSE(page()->tileFlow()->separator()->isVisible()) << "a line before the list";

        server.releaseHeld(QStringLiteral("cloud/list"));
        // "shop" has a card of its own when no local file is linked to it.
        const int cloudCards = int(c.cloudOnly.size()) + (c.local ? 0 : 1);
        ASSERT_TRUE(settled(int(entries.size()) + cloudCards));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        const QWidget* line = page()->tileFlow()->separator();
        ASSERT_EQ(line->isVisible(), c.line);
        if (c.line) {
            const auto* caption = line->findChild<QLabel*>(QStringLiteral("dbGateCloudOnlyCaption"));
            ASSERT_TRUE(caption);
            EXPECT_EQ(caption->text(), QStringLiteral("Cloud only"));
            EXPECT_TRUE(caption->isVisible());
            EXPECT_GT(line->width(), caption->width());
        }
        for (const DbGateTileCard* card : page()->tileFlow()->cards()) {
            SCOPED_TRACE(card->tile().title.toStdString());
            EXPECT_TRUE(card->isVisible());
            if (!c.line) continue;
            if (card->tile().entry)
                EXPECT_LE(card->geometry().bottom(), line->geometry().top()) << "a local card below the line";
            else
                EXPECT_GE(card->geometry().top(), line->geometry().bottom()) << "a cloud-only card above the line";
        }
        stopProgram();
    }
}

}  // namespace
