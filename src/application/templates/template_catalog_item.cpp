/*
 * Turns catalog JSON into items. Both factories share one helper for the common members; a list
 * entry then adds its version fields, while a template object leaves them for the caller to set.
 */
#include "application/templates/template_catalog_item.h"

#include "application/templates/template_json_fields.h"

namespace {

TemplateCatalogItem templateCatalogItemBase(const nlohmann::ordered_json& object, const QString& uidDefault) {
    TemplateCatalogItem item;
    // Without a uid in the reply the item takes the caller's default, so it still names the
    // template that was asked for.
    item.templateUid = TemplateJsonFields::text(object, "template_uid").value_or(uidDefault);
    // Assigned only when a text was read, so the default set in the struct survives otherwise;
    // visibility and status work the same way.
    if (auto name = TemplateJsonFields::text(object, "name")) item.name = *name;
    item.category = TemplateJsonFields::text(object, "category");
    item.description = TemplateJsonFields::text(object, "description");
    if (auto visibility = TemplateJsonFields::text(object, "visibility")) item.visibility = *visibility;
    if (auto status = TemplateJsonFields::text(object, "status")) item.status = *status;
    return item;
}

}  // namespace

TemplateCatalogItem TemplateCatalogItem::fromListEntry(const nlohmann::ordered_json& object) {
    TemplateCatalogItem item = templateCatalogItemBase(object, QString());
    item.latestVersion = TemplateJsonFields::text(object, "latest_version").value_or(QString());
    item.minAppVersion = TemplateJsonFields::text(object, "min_app_version");
    item.changelog = TemplateJsonFields::text(object, "changelog");
    return item;
}

TemplateCatalogItem TemplateCatalogItem::fromTemplateObject(const nlohmann::ordered_json& object,
                                                            const QString& requestedUid) {
    return templateCatalogItemBase(object, requestedUid);
}
