/*
 * Answers requests under templates/ straight from the template map held in the model, which it
 * reads and changes in place. The dispatcher resolves the bearer token to an optional user, hands
 * list and publish to their own methods and serves the per-template paths itself. One visibility
 * rule decides both what a listing shows and whether a single template counts as found. Publishing
 * checks its whole input before it touches the map and keeps versions newest first, an order the
 * listing and the next publication both rely on.
 */
#include "support/cloud/fake_cloud_template_routes.h"

#include <QDateTime>
#include <QUrl>
#include <QRegularExpression>
#include <QVersionNumber>

// Returns nullopt for a path outside templates/, so the caller can tell "not mine" from an
// answered error. The fixed paths are compared before the path is split, because templates/list
// and templates/publish have just two segments and would otherwise end in the 404 for short paths.
std::optional<FakeCloudReply> FakeCloudTemplateRoutes::handle(const FakeCloudRequest& request) {
    if (!request.path.startsWith(QLatin1String("templates/"))) return std::nullopt;
    const auto user = m_model.userForToken(request.bearerToken());
    // Separates a token that matches no user ("invalid token") from no token at all
    // ("unauthorized"). The list route uses neither answer: a bad token there simply reads as an
    // anonymous caller.
    const bool tokenSent = !request.bearerToken().isEmpty();
    if (request.path == QLatin1String("templates/list")) return list(request, user);
    if (request.path == QLatin1String("templates/publish")) {
        if (!user) return FakeCloudReply::error(401, tokenSent ? "invalid token" : "unauthorized");
        return publish(*user, request.json());
    }
    // Split as sent, so that an encoded "/" stays inside its segment.
    QStringList parts = (request.encodedPath.isEmpty() ? request.path : request.encodedPath).split(QLatin1Char('/'));
    // Decoding comes after the split: "templates/a%2Fb/versions" gives three parts with "a/b" in
    // the middle, where decoding first would give four.
    for (QString& part : parts) part = QUrl::fromPercentEncoding(part.toUtf8());
    if (parts.size() < 3) return FakeCloudReply::error(404, "not found");
    const auto it = m_model.templates.find(parts[1]);
    // A template the caller may not see is treated as missing, so the 404 does not reveal that it
    // exists. The end test must come first, as visible() reads through the iterator.
    const bool found = it != m_model.templates.end() && visible(it->second, user);
    if (parts.size() == 3 && parts[2] == QLatin1String("delete")) {
        if (!user) return FakeCloudReply::error(401, tokenSent ? "invalid token" : "unauthorized");
        if (!found) return FakeCloudReply::error(404, "template not found");
        const FakeCloudModel::Account* account = m_model.accountById(*user);
        // Seeing a template is not enough to delete it: a stranger gets 403 for a published global
        // one. An admin passes here, but another account's private template has already ended as
        // 404 above.
        if (it->second.ownerUserId != *user && !(account && account->admin))
            return FakeCloudReply::error(403, "forbidden");
        m_model.templates.erase(it);
        return FakeCloudReply::json({{"ok", true}});
    }
    if (!found) return FakeCloudReply::error(404, "template not found");
    const FakeCloudModel::Template& t = it->second;
    if (parts.size() == 3 && parts[2] == QLatin1String("versions")) {
        FakeCloudJson versions = FakeCloudJson::array();
        for (const auto& v : t.versions) versions.push_back(versionOf(v));
        return FakeCloudReply::json({{"ok", true}, {"template", itemOf(t)}, {"versions", versions}});
    }
    // The version is matched as exact text, so "1.0" does not find "1.0.0". This reply carries the
    // manifest, schema, meta and seed, which the versions list leaves out.
    if (parts.size() == 4 && parts[2] == QLatin1String("version")) {
        for (const auto& v : t.versions) {
            if (v.version != parts[3]) continue;
            return FakeCloudReply::json({{"ok", true},
                                         {"template", itemOf(t)},
                                         {"version", versionOf(v)},
                                         {"manifest", v.manifest},
                                         {"schema", v.schema},
                                         {"meta", v.meta},
                                         {"seed", v.seed}});
        }
        return FakeCloudReply::error(404, "template version not found");
    }
    return FakeCloudReply::error(404, "not found");
}

// A global template is open to everyone once published; while it is a draft, its owner and admins
// see it. A private one is visible to its owner alone, even when the caller is an admin.
bool FakeCloudTemplateRoutes::visible(const FakeCloudModel::Template& t, std::optional<qint64> userId) {
    if (t.visibility == QLatin1String("global") && t.status == QLatin1String("published")) return true;
    if (!userId) return false;
    if (t.ownerUserId == *userId) return true;
    const FakeCloudModel::Account* account = m_model.accountById(*userId);
    return account && account->admin && t.visibility == QLatin1String("global");
}

// Works without a user, in which case visible() leaves just the published global templates. The
// filters add up: the category must be equal, case included, while the query may occur anywhere in
// the uid, name or description in any case. An empty filter lets everything through.
FakeCloudReply FakeCloudTemplateRoutes::list(const FakeCloudRequest& request, std::optional<qint64> userId) {
    const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    const QString category = request.query.queryItemValue(QStringLiteral("category"), QUrl::FullyDecoded).trimmed();
    FakeCloudJson items = FakeCloudJson::array();
    for (const auto& [uid, t] : m_model.templates) {
        if (!visible(t, userId)) continue;
        if (!category.isEmpty() && t.category != category) continue;
        const bool matches = q.isEmpty() || t.uid.contains(q, Qt::CaseInsensitive) ||
                             t.name.contains(q, Qt::CaseInsensitive) || t.description.contains(q, Qt::CaseInsensitive);
        if (matches) items.push_back(itemOf(t));
    }
    return FakeCloudReply::json({{"ok", true}, {"templates", items}});
}

FakeCloudReply FakeCloudTemplateRoutes::publish(qint64 userId, const FakeCloudJson& body) {
    const FakeCloudModel::Account* account = m_model.accountById(userId);
    const bool admin = account && account->admin;
    const QString uid = fakeCloudText(body, "template_uid").trimmed();
    const QString version = fakeCloudText(body, "version").trimmed();
    const QString name = fakeCloudText(body, "name").trimmed();
    const QString mode = fakeCloudText(body, "mode");
    // Any value other than "global", a missing one included, publishes privately.
    const QString publishMode = fakeCloudText(body, "publish_mode") == QLatin1String("global")
                                    ? QStringLiteral("global")
                                    : QStringLiteral("private");
    // The uid becomes one path segment of the other routes, and this pattern keeps slashes, spaces
    // and an empty uid out.
    static const QRegularExpression uidPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!uidPattern.match(uid).hasMatch()) return FakeCloudReply::error(400, "invalid template_uid");
    if (version.isEmpty()) return FakeCloudReply::error(400, "version required");
    if (name.isEmpty()) return FakeCloudReply::error(400, "name required");
    const FakeCloudJson schema = body.value("schema_json", FakeCloudJson());
    // A missing key falls back to a null value, which is not an object, so absent and wrongly
    // typed parts fail alike. The unguarded body["meta_json"] and body["manifest_json"] further
    // down depend on this check, since reading an absent key of a const object is not allowed.
    if (!schema.is_object() || !body.value("meta_json", FakeCloudJson()).is_object() ||
        !body.value("manifest_json", FakeCloudJson()).is_object())
        return FakeCloudReply::error(400, "schema_json, meta_json and manifest_json required");
    if (!schema.contains("tables") || !schema["tables"].is_array() || schema["tables"].empty())
        return FakeCloudReply::error(400, "schema tables required");
    if (publishMode == QLatin1String("global") && account && !account->globalPublishAllowed && !admin)
        return FakeCloudReply::error(403, "global publish requires admin role");

    const auto existing = m_model.templates.find(uid);
    // Any other mode means a first publication, for which the uid must still be free.
    if (mode == QLatin1String("new_version")) {
        if (existing == m_model.templates.end()) return FakeCloudReply::error(404, "template not found");
        if (existing->second.ownerUserId != userId && !admin)
            return FakeCloudReply::error(403, "template publish is allowed only for owner or admin");
        for (const auto& v : existing->second.versions)
            if (v.version == version) return FakeCloudReply::error(409, "template version already exists");
        // Compared number by number with the newest version: after "1.9", "1.10" is accepted
        // because 10 is above 9, though as text it would sort lower. A suffix is not counted, so
        // "1.9-b" after "1.9" is refused as not increasing.
        if (!existing->second.versions.isEmpty() &&
            QVersionNumber::fromString(version) <=
                QVersionNumber::fromString(existing->second.versions.first().version))
            return FakeCloudReply::error(409, "template version must increase");
    } else if (existing != m_model.templates.end()) {
        return FakeCloudReply::error(409, "template already exists");
    }

    // Finds the entry or creates it. It has to stay below the checks, so that a refused
    // publication leaves no empty template behind.
    FakeCloudModel::Template& t = m_model.templates[uid];
    t.uid = uid;
    t.name = name;
    t.category = fakeCloudText(body, "category");
    t.description = fakeCloudText(body, "description");
    t.visibility = publishMode;
    // A new global version puts the whole template back to draft, which hides its earlier versions
    // too from callers who are neither owner nor admin.
    t.status = publishMode == QLatin1String("global") ? QStringLiteral("draft") : QStringLiteral("published");
    // The owner is set once, so an admin who adds a version to someone else's template does not
    // take it over.
    if (t.ownerUserId == 0) t.ownerUserId = userId;
    // The values are matched by position and must follow the member order of TemplateVersion.
    FakeCloudModel::TemplateVersion v{version,
                                      fakeCloudText(body, "min_app_version"),
                                      fakeCloudText(body, "changelog"),
                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                                      publishMode,
                                      schema,
                                      body["meta_json"],
                                      body.value("seed_json", FakeCloudJson::object()),
                                      body["manifest_json"]};
    // Newest first: itemOf() and the increase check above both take first() as the latest version.
    t.versions.prepend(v);
    return FakeCloudReply::json({{"ok", true},
                                 {"template_uid", fakeCloudStd(uid)},
                                 {"version", fakeCloudStd(version)},
                                 {"status", fakeCloudStd(t.status)}});
}

// The listing's view of a template, with version details taken from the newest version, or empty
// strings when it has none.
FakeCloudJson FakeCloudTemplateRoutes::itemOf(const FakeCloudModel::Template& t) {
    const FakeCloudModel::TemplateVersion* latest = t.versions.isEmpty() ? nullptr : &t.versions.first();
    return {{"template_uid", fakeCloudStd(t.uid)},
            {"name", fakeCloudStd(t.name)},
            {"category", fakeCloudStd(t.category)},
            {"description", fakeCloudStd(t.description)},
            {"visibility", fakeCloudStd(t.visibility)},
            {"status", fakeCloudStd(t.status)},
            {"latest_version", latest ? fakeCloudStd(latest->version) : std::string()},
            {"min_app_version", latest ? fakeCloudStd(latest->minAppVersion) : std::string()},
            {"changelog", latest ? fakeCloudStd(latest->changelog) : std::string()}};
}

FakeCloudJson FakeCloudTemplateRoutes::versionOf(const FakeCloudModel::TemplateVersion& v) {
    return {{"version", fakeCloudStd(v.version)},
            {"min_app_version", fakeCloudStd(v.minAppVersion)},
            {"changelog", fakeCloudStd(v.changelog)},
            {"published_at", fakeCloudStd(v.publishedAt)},
            {"publish_mode", fakeCloudStd(v.publishMode)}};
}
