/*
 * Answers ping and login without a token, and the device and subscription paths only for a caller
 * whose bearer token the model knows. Control enters at handle(), which turns the token into a
 * user id and passes that id, not the token, to the private methods. Accounts, tokens and devices
 * live in the shared model, so a login has to come first: the token it issues is what the later
 * requests are looked up by.
 */
#include "support/cloud/fake_cloud_account_routes.h"

std::optional<FakeCloudReply> FakeCloudAccountRoutes::handle(const FakeCloudRequest& request) {
    const QString& path = request.path;
    if (path == QLatin1String("ping")) return FakeCloudReply::json({{"ok", true}});
    if (path == QLatin1String("auth/login")) return login(request.json());
    // A foreign path must leave here before the token is looked at; otherwise it would get a 401
    // instead of no reply.
    const bool mine = path == QLatin1String("cloud/device_register") || path == QLatin1String("cloud/device_touch") ||
                      path == QLatin1String("account/subscription");
    if (!mine) return std::nullopt;
    const auto user = m_model.userForToken(request.bearerToken());
    if (!user) return FakeCloudReply::error(401, "invalid token");
    if (path == QLatin1String("cloud/device_register")) return deviceRegister(*user, request.json());
    if (path == QLatin1String("cloud/device_touch")) return deviceTouch(*user, request.json());
    return subscription(*user);
}

FakeCloudReply FakeCloudAccountRoutes::login(const FakeCloudJson& body) {
    const QString email = fakeCloudText(body, "email").trimmed();
    const QString password = fakeCloudText(body, "password");
    if (email.isEmpty() || password.isEmpty()) return FakeCloudReply::error(400, "email and password required");
    // An unknown address and a wrong password give the same 401. The lookup ignores letter case,
    // so the reply returns the address as stored.
    const FakeCloudModel::Account* account = m_model.account(email);
    if (!account || account->password != password) return FakeCloudReply::error(401, "invalid credentials");
    return FakeCloudReply::json({{"ok", true},
                                 {"token", fakeCloudStd(m_model.newToken(account->userId))},
                                 {"user", {{"id", account->userId}, {"email", fakeCloudStd(account->email)}}}});
}

FakeCloudReply FakeCloudAccountRoutes::deviceRegister(qint64 userId, const FakeCloudJson& body) {
    const QString installId = fakeCloudText(body, "install_id").trimmed();
    if (installId.isEmpty()) return FakeCloudReply::error(400, "install_id required");
    return FakeCloudReply::json({{"ok", true}, {"device_id", m_model.registerDevice(userId, installId)}});
}

FakeCloudReply FakeCloudAccountRoutes::deviceTouch(qint64 userId, const FakeCloudJson& body) {
    const auto id = fakeCloudInt(body, "device_id");
    const QString installId = fakeCloudText(body, "install_id").trimmed();
    const FakeCloudModel::Device* device = id ? m_model.device(*id) : nullptr;
    // A missing or unreadable id, an unknown device, or one of another user or install is no
    // error: the reply stays ok with touched 0.
    const bool known = device && device->userId == userId && device->installId == installId;
    return FakeCloudReply::json({{"ok", true}, {"touched", known ? 1 : 0}});
}

FakeCloudReply FakeCloudAccountRoutes::subscription(qint64 userId) {
    const FakeCloudModel::Account* account = m_model.accountById(userId);
    if (!account) return FakeCloudReply::error(401, "invalid token");
    if (account->subscriptionForbidden) return FakeCloudReply::error(403, "forbidden");
    return FakeCloudReply::json(
        {{"ok", true},
         {"subscription", {{"user_id", userId}, {"plan", "free"}}},
         {"storage", {{"used_bytes", m_model.usedBytes(userId)}, {"limit_bytes", account->storageLimitBytes}}}});
}
