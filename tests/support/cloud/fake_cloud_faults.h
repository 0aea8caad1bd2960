#pragma once

#include "support/cloud/fake_cloud_json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Fault switches of the loopback cloud server, set per path (the operation
// path, e.g. "cloud/sync", or the whole path of a request outside the API).
// A one-shot switch acts on the next matching request only; a lasting one
// on every request until cleared.
struct FakeCloudFault {
    enum class Kind {
        delay,           // answer normally after delayMs
        lateAnswer,      // do the work at once, send its answer after delayMs (a slow
                         // server whose client may give up while it works)
        noAnswer,        // keep the request open and never answer
        reply,           // answer `status` with `body` (e.g. a 502 HTML page)
        malformedJson,   // 200 with a body that is not JSON
        invalidUtf8,     // 200 with JSON holding malformed UTF-8 bytes
        emptyBody,       // 200 with nothing in the body
        dropConnection,  // headers with a Content-Length, half the body, socket closed
        concurrentEdit,  // before a device's next cloud/sync: `change` applied as `deviceId`
        hold,            // keep the request until FakeCloudServer::releaseHeld, then answer
                         // normally, or with `body` when one is set
    };
    Kind kind = Kind::reply;
    bool lasting = false;
    int delayMs = 0;
    int status = 502;
    QByteArray body;
    QByteArray contentType = "text/html";
    qint64 deviceId = 0;
    FakeCloudJson change;  // {"table", "id", "op", "data"}, or a list of such

    static FakeCloudFault delayed(int ms) {
        FakeCloudFault f = of(Kind::delay);
        f.delayMs = ms;
        return f;
    }
    static FakeCloudFault late(int ms) {
        FakeCloudFault f = of(Kind::lateAnswer);
        f.delayMs = ms;
        return f;
    }
    static FakeCloudFault silent() { return of(Kind::noAnswer); }
    static FakeCloudFault held() { return of(Kind::hold); }
    static FakeCloudFault answer(int status, QByteArray body, QByteArray contentType = "text/html") {
        FakeCloudFault f;
        f.status = status;
        f.body = std::move(body);
        f.contentType = std::move(contentType);
        return f;
    }
    static FakeCloudFault of(Kind kind) {
        FakeCloudFault f;
        f.kind = kind;
        return f;
    }
    static FakeCloudFault concurrent(qint64 otherDeviceId, FakeCloudJson change) {
        FakeCloudFault f;
        f.kind = Kind::concurrentEdit;
        f.deviceId = otherDeviceId;
        f.change = std::move(change);
        return f;
    }
    FakeCloudFault& keep() {
        lasting = true;
        return *this;
    }
};

class FakeCloudFaults {
public:
    void set(const QString& path, FakeCloudFault fault);
    void clear(const QString& path);
    void clearAll() { m_faults.clear(); }
    // The switch for this request, consumed when it is one-shot.
    std::optional<FakeCloudFault> take(const QString& path);

private:
    QList<QPair<QString, FakeCloudFault>> m_faults;
};
