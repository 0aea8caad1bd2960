#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <string>

// Shared pieces of the loopback cloud server: the JSON type, one received
// request and one reply to send.
using FakeCloudJson = nlohmann::ordered_json;

// One request as the server saw it. `path` is the operation path below the
// API base ("cloud/sync"), or the whole URL path for a request outside it
// ("/brelloquin/cloud-regions.json"); `encodedPath` is the same as it came
// on the wire, percent-encoding kept. Header names are lower case.
struct FakeCloudRequest {
    QByteArray method;
    QString path;
    QString encodedPath;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    // The body parsed as JSON; an empty object when it is empty or not JSON.
    FakeCloudJson json() const {
        FakeCloudJson parsed = FakeCloudJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
        return parsed.is_discarded() ? FakeCloudJson::object() : parsed;
    }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The token after "Bearer " in Authorization; empty when there is none.
    QString bearerToken() const {
        const QByteArray value = header("authorization");
        return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)).trimmed() : QString();
    }
};

struct FakeCloudReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static FakeCloudReply json(const FakeCloudJson& value, int status = 200) {
        return {status, QByteArray::fromStdString(value.dump()), "application/json"};
    }
    // {"ok": false, "error": error} plus "code" when one is given.
    static FakeCloudReply error(int status, const std::string& error, const std::string& code = {}) {
        FakeCloudJson body{{"ok", false}, {"error", error}};
        if (!code.empty()) body["code"] = code;
        return json(body, status);
    }
};

// Reading request fields the way a lenient server does.
inline QString fakeCloudText(const FakeCloudJson& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

inline std::optional<qint64> fakeCloudInt(const FakeCloudJson& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number()) return qint64(it->get<double>());
    bool ok = false;
    const qint64 value = fakeCloudText(object, key).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

inline std::string fakeCloudStd(const QString& text) { return text.toStdString(); }
