#pragma once

#include "application/templates/template_catalog_item.h"
#include "application/templates/template_version_item.h"

#include <nlohmann/json.hpp>

// One downloaded template version: the catalog entry, the version, and the
// four objects of its package (manifest, schema with `tables`, meta and seed
// from table name to rows), moved as they came.
struct TemplateVersionPayload {
    TemplateCatalogItem item;
    TemplateVersionItem versionItem;
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    nlohmann::ordered_json schema = nlohmann::ordered_json::object();
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    nlohmann::ordered_json seed = nlohmann::ordered_json::object();

    // Reads a version reply for `requestedUid` and `requestedVersion`.
    // `schema` given as an array is taken as its tables; `seed` falls back
    // to `seed_json` when missing or null (a JSON text there is not
    // decoded); any member of the wrong kind reads as an empty object.
    static TemplateVersionPayload fromReply(nlohmann::ordered_json reply, const QString& requestedUid,
                                            const QString& requestedVersion);
};
