#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct TemplateVersionItem;

// One template of the catalog. A present value of any JSON kind is taken as
// its text form; the defaults below stand for a missing or null member.
struct TemplateCatalogItem {
    QString templateUid;
    QString name = QStringLiteral("Template");
    std::optional<QString> category;
    std::optional<QString> description;
    QString visibility = QStringLiteral("global");
    QString status = QStringLiteral("published");
    QString latestVersion;
    std::optional<QString> minAppVersion;
    std::optional<QString> changelog;

    // A list entry: every member read from the object itself; the uid and
    // the latest version default to empty.
    static TemplateCatalogItem fromListEntry(const nlohmann::ordered_json& object);
    // The template object of a versions or version reply: uid, name,
    // category, description, visibility and status from `object` (the uid
    // defaulting to `requestedUid`); the version fields come from the caller.
    static TemplateCatalogItem fromTemplateObject(const nlohmann::ordered_json& object, const QString& requestedUid);
};
