#pragma once

#include <QString>

#include <optional>

// The answer to one record lease request (cloud/lock).
struct CloudLockResult {
    // True when the record may not be edited now: held elsewhere, refused,
    // in maintenance, or the request failed on the server side.
    bool locked = true;
    // The server holds the lease for this same device (under another lease).
    bool sameDevice = false;
    // The cloud database is in maintenance mode.
    bool maintenance = false;
    // The reason to show, when there is one.
    std::optional<QString> message;
    // The lease token the server returned.
    std::optional<QString> leaseToken;

    bool operator==(const CloudLockResult&) const = default;
};
