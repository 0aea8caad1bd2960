#pragma once

#include "support/cloud/fake_cloud_model.h"

// ping, auth/login, cloud/device_register, cloud/device_touch and
// account/subscription of the loopback cloud server.
class FakeCloudAccountRoutes {
public:
    explicit FakeCloudAccountRoutes(FakeCloudModel& model) : m_model(model) {}
    // The reply, or none when the path is not one of these.
    std::optional<FakeCloudReply> handle(const FakeCloudRequest& request);

private:
    FakeCloudReply login(const FakeCloudJson& body);
    FakeCloudReply deviceRegister(qint64 userId, const FakeCloudJson& body);
    FakeCloudReply deviceTouch(qint64 userId, const FakeCloudJson& body);
    FakeCloudReply subscription(qint64 userId);

    FakeCloudModel& m_model;
};
