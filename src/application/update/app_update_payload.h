#pragma once

#include "application/update/app_update_version_entry.h"

#include <QList>

#include <optional>

// The parsed update feed.
struct AppUpdatePayload {
    qint64 checkIntervalDays = 3;  // as the feed gives it, not clamped
    AppUpdateVersionEntry latest;
    QList<AppUpdateVersionEntry> versions;

    bool operator==(const AppUpdatePayload&) const = default;

    // Reads a feed object; values of unexpected types fall back to the
    // defaults. Never fails.
    static AppUpdatePayload fromJson(const nlohmann::ordered_json& object);
    // The cache form (app_update_payload_v1), read back by fromJson.
    nlohmann::ordered_json toJson() const;

    // Reads the cached text: none when it is blank, not JSON or not an object.
    static std::optional<AppUpdatePayload> fromCacheText(const QString& text);
    QString toCacheText() const;
};
