#pragma once

#include <QString>

#include <exception>

// Tells a failure of a cloud request that means "the server cannot be
// reached" from other failures, and names its kind for the sync state.
class CloudOfflineReason {
public:
    // Offline: a time-out, a network or TLS failure of the transport, any
    // HTTP failure, or a failure whose text form reports a failed host
    // lookup, a bad file descriptor, a time-out, a refused connection, an
    // unreachable network or an unknown host name.
    static bool looksLikeOffline(const std::exception& failure);
    // "offline_timeout", "offline_dns", "offline_refused" or
    // "offline_network".
    static QString reason(const std::exception& failure);
    // The failure's text form ("TimeoutException: ...", "Bad state: ...").
    static QString textOf(const std::exception& failure);
};
