#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One published version of a catalog template, as the catalog replies
// describe it. A present value of any JSON kind is taken as its text form.
struct TemplateVersionItem {
    QString version;
    std::optional<QString> minAppVersion;
    std::optional<QString> changelog;
    // The server's text as it comes.
    std::optional<QString> publishedAt;

    // Reads a version object; anything but an object reads as an empty one.
    static TemplateVersionItem fromJson(const nlohmann::ordered_json& object);
};
