/*
 * Reads each text of a version object independently: an absent version becomes an empty string,
 * while the other members stay unset so that callers can tell them apart from blank text.
 */
#include "application/templates/template_version_item.h"

#include "application/templates/template_json_fields.h"

TemplateVersionItem TemplateVersionItem::fromJson(const nlohmann::ordered_json& object) {
    TemplateVersionItem item;
    item.version = TemplateJsonFields::text(object, "version").value_or(QString());
    item.minAppVersion = TemplateJsonFields::text(object, "min_app_version");
    item.changelog = TemplateJsonFields::text(object, "changelog");
    item.publishedAt = TemplateJsonFields::text(object, "published_at");
    return item;
}
