/*
 * Converts a whole feed document between JSON and AppUpdatePayload, and between that and the text
 * kept as a cache. Reading is tolerant and leaves each entry to AppUpdateVersionEntry. Writing
 * uses the same key names that reading looks up, so cached text passes through the same rules as a
 * feed object.
 */
#include "application/update/app_update_payload.h"

#include "core/utils/bounded_json.h"

using Json = nlohmann::ordered_json;

namespace {

// Takes an integer or a text holding one, so 7 and " 7 " both give 7, while 2.5, null or "weekly"
// give 3. The result is not limited here: 0 or 90 passes through, and the code using it must clamp
// it.
qint64 intervalDays(const Json& object) {
    auto it = object.find("check_interval_days");
    if (it == object.end()) return 3;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return 3;
}

}  // namespace

AppUpdatePayload AppUpdatePayload::fromJson(const Json& object) {
    AppUpdatePayload p;
    if (!object.is_object()) return p;
    p.checkIntervalDays = intervalDays(object);
    if (auto it = object.find("latest"); it != object.end() && it->is_object())
        p.latest = AppUpdateVersionEntry::fromJson(*it);
    if (auto it = object.find("versions"); it != object.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (!item.is_object()) continue;
            AppUpdateVersionEntry entry = AppUpdateVersionEntry::fromJson(item);
            if (!entry.version.isEmpty()) p.versions.append(std::move(entry));
        }
    }
    // Both version and build must match, so 2.5.0 build 12 does not stand in for 2.5.0 build 13.
    // Afterwards the list contains the latest entry, at the front if it had to be added.
    const bool latestListed = std::any_of(p.versions.cbegin(), p.versions.cend(), [&](const AppUpdateVersionEntry& e) {
        return e.version == p.latest.version && e.build == p.latest.build;
    });
    if (!latestListed) p.versions.prepend(p.latest);
    return p;
}

Json AppUpdatePayload::toJson() const {
    Json out = Json::object();
    out["check_interval_days"] = checkIntervalDays;
    out["latest"] = latest.toJson();
    Json list = Json::array();
    for (const AppUpdateVersionEntry& e : versions) list.push_back(e.toJson());
    out["versions"] = std::move(list);
    return out;
}

std::optional<AppUpdatePayload> AppUpdatePayload::fromCacheText(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    const Json parsed = BoundedJson::parse(utf8);
    // A parse failure shows up as a discarded value, so it is tested before the content is used.
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return fromJson(parsed);
}

QString AppUpdatePayload::toCacheText() const { return QString::fromStdString(toJson().dump()); }
