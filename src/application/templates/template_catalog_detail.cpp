/*
 * Builds a template's detail from one reply in two steps: the item from the template object, then
 * the version list, whose first entry fills the item's version fields.
 */
#include "application/templates/template_catalog_detail.h"

#include "application/templates/template_json_fields.h"

TemplateCatalogDetail TemplateCatalogDetail::fromReply(const nlohmann::ordered_json& reply,
                                                       const QString& requestedUid) {
    TemplateCatalogDetail detail;
    detail.item = TemplateCatalogItem::fromTemplateObject(TemplateJsonFields::object(reply, "template"), requestedUid);
    if (reply.is_object()) {
        const auto versions = reply.find("versions");
        if (versions != reply.end() && versions->is_array()) {
            for (const auto& version : *versions) {
                if (version.is_object()) detail.versions.append(TemplateVersionItem::fromJson(version));
            }
        }
    }
    // fromTemplateObject leaves these three fields at their defaults, and they stay so when the
    // reply has no usable version. The list keeps the reply's order; nothing here compares version
    // numbers.
    if (!detail.versions.isEmpty()) {
        const TemplateVersionItem& latest = detail.versions.constFirst();
        detail.item.latestVersion = latest.version;
        detail.item.minAppVersion = latest.minAppVersion;
        detail.item.changelog = latest.changelog;
    }
    return detail;
}
