#include "cloud_sync_pass_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

using Json = nlohmann::ordered_json;

// View tokens: one per viewed record; leaving a record queues its token.
TEST_F(CloudSyncPassTest, ViewTokensFollowTheViewedRecord) {
    const QString seven = service->viewRecord(QStringLiteral("orders"), SqlValue(7));
    EXPECT_EQ(seven.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(seven).hasMatch());
    EXPECT_EQ(service->viewRecord(QStringLiteral("orders"), SqlValue(QStringLiteral("7"))), seven);
    EXPECT_TRUE(service->pendingViewCloses().isEmpty());
    const QString eight = service->viewRecord(QStringLiteral("orders"), SqlValue(8));
    EXPECT_NE(eight, seven);
    EXPECT_EQ(service->pendingViewCloses(), QStringList({seven}));
    service->closeView();
    EXPECT_EQ(service->pendingViewCloses(), QStringList({seven, eight}));
    EXPECT_FALSE(service->currentViewToken());
}

// A pass carries the current view and the first 20 queued closes; the
// server's status reaches listeners only for the current view.
TEST_F(CloudSyncPassTest, PassesCarryViewsAndBringStatuses) {
    QStringList closed;
    for (int i = 0; i < 25; ++i) {
        closed.append(service->viewRecord(QStringLiteral("orders"), SqlValue(i)));
    }
    closed.removeLast();  // the current view
    const QString current = *service->currentViewToken();
    QSignalSpy statuses(&service->viewUpdates(), &CloudViewStatusStream::status);
    runSync();
    const Json first = syncBody(0);
    EXPECT_EQ(first["view"], Json({{"table", "orders"}, {"id", "24"}, {"token", current.toStdString()}}));
    ASSERT_EQ(first["view_close"].size(), 20u);
    EXPECT_EQ(first["view_close"][0], closed.first().toStdString());
    EXPECT_EQ(service->pendingViewCloses(), closed.mid(20));
    ASSERT_TRUE(statuses.wait(2000));
    const auto status = statuses.takeFirst().at(0).value<CloudViewStatus>();
    EXPECT_EQ(status.token, current);
    EXPECT_EQ(status.id, QStringLiteral("24"));
    EXPECT_FALSE(status.viewedElsewhere);

    // A status for a view that has ended meanwhile is dropped.
    server->setFault(QStringLiteral("cloud/sync"),
                     FakeCloudFault::answer(200, R"({"ok":true,"server_seq":0,"view_status":{"table":"orders","id":"1","token":"old","viewed_elsewhere":true}})",
                                            "application/json"));
    runSync();
    EXPECT_EQ(syncBody(1)["view_close"].size(), 4u);
    EXPECT_TRUE(service->pendingViewCloses().isEmpty());
    EXPECT_FALSE(statuses.wait(100));
}

// Leases: granted, renewed, refused, and each server answer read as a lock
// result.
TEST_F(CloudSyncPassTest, LockAnswersBecomeLockResults) {
    const auto lock = [this](const char* id, std::optional<QString> lease = std::nullopt) {
        auto outcome = runToEnd(service->lockRecord(QStringLiteral("orders"), SqlValue(QString::fromLatin1(id)), std::nullopt, lease));
        EXPECT_FALSE(outcome.error);
        return outcome.value ? *outcome.value : std::nullopt;
    };
    const auto granted = lock("a");
    ASSERT_TRUE(granted);
    EXPECT_FALSE(granted->locked);
    ASSERT_TRUE(granted->leaseToken);
    EXPECT_EQ(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")), granted->leaseToken);
    const auto renewed = lock("a", granted->leaseToken);
    EXPECT_EQ(renewed->leaseToken, granted->leaseToken);
    // Another device's lease: locked, not ours.
    server->model().database(QStringLiteral("shop"))->leases[FakeCloudModel::recordKey("orders", "b")] = {
        9, QStringLiteral("theirs"), server->model().now() + 100000};
    const auto refused = lock("b");
    EXPECT_TRUE(refused->locked);
    EXPECT_FALSE(refused->sameDevice);
    EXPECT_FALSE(service->heldLease(QStringLiteral("orders"), QStringLiteral("b")));

    const struct {
        const char* name;
        int status;
        QByteArray body;
        CloudLockResult result;
        bool held;
    } cases[] = {
        {"server refusal", 403, R"({"error":"forbidden"})", {true, false, false, QStringLiteral("forbidden"), {}}, false},
        {"refusal without text", 500, "{}", {true, false, false, QStringLiteral("Cloud lock request failed"), {}}, false},
        {"same device", 200, R"({"locked":true,"same_device":true,"lease_token":"x"})",
         {true, true, false, {}, QStringLiteral("x")}, false},
        {"granted without a lease", 200, R"({"locked":false})", {false, false, false, {}, {}}, false},
        {"locked as text", 200, R"({"locked":"false"})", {true, false, false, QStringLiteral("Invalid lock response"), {}},
         false},
        {"not JSON", 200, "<html>", {true, false, false, QStringLiteral("Invalid lock response"), {}}, false},
        {"maintenance", 200, R"({"maintenance":true,"maintenance_reason":"Moving"})",
         {true, false, true, QStringLiteral("Moving"), {}}, false},
        {"granted", 200, R"({"locked":false,"lease_token":"L1"})", {false, false, false, {}, QStringLiteral("L1")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFault(QStringLiteral("cloud/lock"), FakeCloudFault::answer(c.status, c.body, "application/json"));
        const auto result = lock("c");
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(service->heldLease(QStringLiteral("orders"), QStringLiteral("c")).has_value(), c.held);
    }
    // The maintenance answer blocked writes like a pass does.
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_write_block_reason"), QStringLiteral("Moving"));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));
}

// Unlocking sends the lease and forgets it only when it is the held one;
// the session-end release gives back every held lease.
TEST_F(CloudSyncPassTest, UnlockAndReleaseGiveLeasesBack) {
    for (const char* id : {"a", "b"})
        ASSERT_TRUE(runToEnd(service->lockRecord(QStringLiteral("orders"), SqlValue(QString::fromLatin1(id)), std::nullopt)).value);
    const QString leaseA = *service->heldLease(QStringLiteral("orders"), QStringLiteral("a"));
    runToEnd(service->unlockRecord(QStringLiteral("orders"), QStringLiteral("a"), QStringLiteral("stale")));
    EXPECT_EQ(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")), leaseA);
    runToEnd(service->unlockRecord(QStringLiteral("orders"), QStringLiteral("a"), std::nullopt));
    Json plain = server->requestsTo(QStringLiteral("cloud/unlock")).last().json();
    EXPECT_FALSE(plain.contains("device_id"));
    EXPECT_FALSE(plain.contains("lease_token"));
    runToEnd(service->releaseHeldLeases());
    EXPECT_FALSE(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")));
    EXPECT_FALSE(service->heldLease(QStringLiteral("orders"), QStringLiteral("b")));
    EXPECT_TRUE(cloudDb().leases.empty());
}

// A lease this device took before the program ended is its own after a
// restart: the next service of the same file renews it with the kept token
// instead of meeting it as held elsewhere, also when the cloud refused to
// take it back before the end; a token the server no longer holds is
// dropped.
TEST_F(CloudSyncPassTest, ALeaseTakenBeforeARestartIsTakenBackAsOwn) {
    const auto lock = [this](const char* id) {
        auto outcome =
            runToEnd(service->lockRecord(QStringLiteral("orders"), SqlValue(QString::fromLatin1(id)), std::nullopt));
        EXPECT_FALSE(outcome.error);
        return outcome.value ? *outcome.value : std::nullopt;
    };
    const auto first = lock("a");
    ASSERT_TRUE(first && first->leaseToken);
    ASSERT_TRUE(lock("b"));
    // The give-back at the end is refused: the cloud still holds the lease.
    server->setFault(QStringLiteral("cloud/unlock"),
                     FakeCloudFault::answer(503, R"({"ok":false,"error":"busy"})", "application/json").keep());
    runToEnd(service->releaseHeldLeases());
    server->clearFault(QStringLiteral("cloud/unlock"));
    ASSERT_EQ(cloudDb().leases.size(), 2u);
    EXPECT_EQ(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")), first->leaseToken);
    const auto restart = [this] {
        service->dispose();
        runToEnd(service->settled());
        service = makeService();
    };
    restart();
    const auto again = lock("a");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->locked) << "the device locked itself out";
    EXPECT_EQ(again->leaseToken, first->leaseToken);
    EXPECT_EQ(service->heldLease(QStringLiteral("orders"), QStringLiteral("a")), first->leaseToken);

    // Given back: nothing is kept for the next run.
    runToEnd(service->unlockRecord(QStringLiteral("orders"), QStringLiteral("a"), first->leaseToken));
    // The server dropped b's lease and another device took it meanwhile.
    cloudDb().leases[FakeCloudModel::recordKey("orders", "b")] = {9, QStringLiteral("theirs"),
                                                                  server->model().now() + 100000};
    restart();
    EXPECT_TRUE(lock("b")->locked);
    EXPECT_FALSE(lock("b")->sameDevice);
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/lock")).last().json().value("lease_token", std::string()),
              std::string())
        << "the dropped token was sent again";
    EXPECT_FALSE(lock("a")->locked);
}

// Pending changes of a record, and the flush of view closes.
TEST_F(CloudSyncPassTest, FlushSendsQueuedViewClosesAndAskedPendingChanges) {
    write(QStringLiteral("a"), {{"title", "x"}});
    EXPECT_TRUE(*runToEnd(service->hasPendingChange(QStringLiteral("orders"), QStringLiteral("a"))).value);
    EXPECT_FALSE(*runToEnd(service->hasPendingChange(QStringLiteral("orders"), QStringLiteral("b"))).value);
    // Nothing queued: no pass at all.
    runToEnd(service->flushViewClose());
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/sync")).size(), 0);
    const QString token = service->viewRecord(QStringLiteral("orders"), SqlValue(1));
    runToEnd(service->flushViewClose());
    EXPECT_EQ(server->requestsTo(QStringLiteral("cloud/sync")).size(), 1);
    EXPECT_EQ(syncBody(0)["view_close"], Json({token.toStdString()}));
    EXPECT_TRUE(service->pendingViewCloses().isEmpty());
    EXPECT_FALSE(*runToEnd(service->hasPendingChange(QStringLiteral("orders"), QStringLiteral("a"))).value);
}

}  // namespace
