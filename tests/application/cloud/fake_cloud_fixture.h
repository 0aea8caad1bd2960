/*
 * Starts each test from the same signed-in state and wraps the JSON requests that the cloud tests
 * repeat. SetUp must create the account before its database and log in before registering devices,
 * because registration goes out with the token. The builders make single change entries for the
 * table "orders", sync() wraps them in a request, and call() posts it and checks the status.
 */
#pragma once

#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_test_client.h"

#include <gtest/gtest.h>

// A loopback cloud with one account, its signed-in client, two devices of
// that account and one empty cloud database "shop".
class FakeCloudFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        const auto login = client.post(server.url(QStringLiteral("auth/login")),
                                       {{"email", "ann@example.org"}, {"password", "secret"}});
        ASSERT_EQ(login.status, 200) << login.body.toStdString();
        token = QString::fromStdString(login.json()["token"].get<std::string>());
        client.setToken(token);
        deviceA = registerDevice("install-a");
        deviceB = registerDevice("install-b");
        // Both ids fall back to 0 when a reply lacks device_id, so this also catches two failed
        // registrations.
        ASSERT_NE(deviceA, deviceB);
    }

    qint64 registerDevice(const char* installId) {
        const auto reply =
            client.post(server.url(QStringLiteral("cloud/device_register")), {{"install_id", installId}});
        return reply.json().value("device_id", qint64(0));
    }

    FakeCloudJson call(const char* path, const FakeCloudJson& body, int expectedStatus = 200) {
        const auto reply = client.post(server.url(QLatin1String(path)), body);
        // EXPECT is used because a failing ASSERT can only return from a void function; after a
        // wrong status the parsed body is still returned.
        EXPECT_EQ(reply.status, expectedStatus) << path << " " << reply.body.toStdString();
        return reply.json();
    }

    FakeCloudJson sync(qint64 device, qint64 lastSeq, FakeCloudJson changes = FakeCloudJson::array(),
                       FakeCloudJson extra = FakeCloudJson::object()) {
        FakeCloudJson body{{"db_name", "shop"}, {"last_seq", lastSeq}, {"device_id", device}};
        // Entries of extra may replace db_name, last_seq or device_id, but changes is written
        // afterwards and wins over an entry of that name.
        for (const auto& [key, value] : extra.items()) body[key] = value;
        body["changes"] = std::move(changes);
        return call("cloud/sync", body);
    }

    static FakeCloudJson upsert(const char* ref, const char* id, FakeCloudJson data) {
        return {{"change_ref", ref}, {"table", "orders"}, {"id", id}, {"op", "upsert"}, {"data", std::move(data)}};
    }
    static FakeCloudJson with(FakeCloudJson base, const FakeCloudJson& extra) {
        // The merge is shallow: a key found in both replaces the whole value in base, nested
        // objects included.
        for (const auto& [key, value] : extra.items()) base[key] = value;
        return base;
    }
    static FakeCloudJson removal(const char* ref, const char* id) {
        return {{"change_ref", ref}, {"table", "orders"}, {"id", id}, {"op", "delete"}, {"data", nullptr}};
    }

    FakeCloudServer server;
    FakeCloudTestClient client{QLatin1String(FakeCloudServer::kApiKey)};
    QString token;
    qint64 deviceA = 0;
    qint64 deviceB = 0;
};
