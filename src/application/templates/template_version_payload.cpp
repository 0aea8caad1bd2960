/*
 * Splits a version reply into the catalog entry, the version and the package parts. The small
 * texts are read first, then the large objects are moved out of the reply, which is taken by value
 * for that purpose. Members that are missing or of the wrong kind leave empty objects, so reading
 * goes on to the end.
 */
#include "application/templates/template_version_payload.h"

#include "application/templates/template_json_fields.h"

#include <utility>

namespace {

using Json = nlohmann::ordered_json;

// Moves the member out of the reply when it is an object.
Json templatePayloadTakeObject(Json& reply, const char* name) {
    const auto it = reply.find(name);
    if (it == reply.end() || !it->is_object()) return Json::object();
    // The member is left moved-from in the reply, so each name should be taken only once.
    return std::move(*it);
}

}  // namespace

TemplateVersionPayload TemplateVersionPayload::fromReply(nlohmann::ordered_json reply, const QString& requestedUid,
                                                         const QString& requestedVersion) {
    TemplateVersionPayload payload;
    // Any other kind of reply is read as an empty object, so the latest version then falls back to
    // `requestedVersion`.
    if (!reply.is_object()) reply = Json::object();
    const Json version = TemplateJsonFields::object(reply, "version");
    payload.item = TemplateCatalogItem::fromTemplateObject(TemplateJsonFields::object(reply, "template"), requestedUid);
    payload.item.latestVersion = TemplateJsonFields::text(version, "version").value_or(requestedVersion);
    payload.item.minAppVersion = TemplateJsonFields::text(version, "min_app_version");
    payload.item.changelog = TemplateJsonFields::text(version, "changelog");
    payload.versionItem = TemplateVersionItem::fromJson(version);
    payload.manifest = templatePayloadTakeObject(reply, "manifest");
    payload.meta = templatePayloadTakeObject(reply, "meta");

    const auto schema = reply.find("schema");
    if (schema != reply.end() && schema->is_object()) {
        payload.schema = std::move(*schema);
    } else if (schema != reply.end() && schema->is_array()) {
        payload.schema = Json::object();
        // An array [a, b] becomes {"tables": [a, b]}, the same shape as the object form.
        payload.schema["tables"] = std::move(*schema);
    }

    const auto seed = reply.find("seed");
    // Only a missing or null seed selects the other member: a seed of [] is still chosen here and
    // then reads as an empty object.
    const char* seedMember = seed == reply.end() || seed->is_null() ? "seed_json" : "seed";
    payload.seed = templatePayloadTakeObject(reply, seedMember);
    return payload;
}
