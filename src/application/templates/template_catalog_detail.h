#pragma once

#include "application/templates/template_catalog_item.h"
#include "application/templates/template_version_item.h"

#include <QList>

// A template with its published versions, the first counting as the latest.
struct TemplateCatalogDetail {
    TemplateCatalogItem item;
    QList<TemplateVersionItem> versions;

    // Reads a versions reply for the template `requestedUid`: `template` as
    // an object (else empty), `versions` as its object elements (else none);
    // the item's latest version, minimum app version and changelog come from
    // the first version.
    static TemplateCatalogDetail fromReply(const nlohmann::ordered_json& reply, const QString& requestedUid);
};
