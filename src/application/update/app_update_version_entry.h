#pragma once

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One version announced by the update feed.
struct AppUpdateVersionEntry {
    QString version;                         // trimmed; "" when absent
    qint64 build = 0;                        // 0 when absent or not an integer
    std::optional<QString> releasedAt;       // kept as given
    QString info;                            // the plain description
    QStringList changes;                     // the plain list of changes
    QMap<QString, QString> infoI18n;         // language code -> description
    QMap<QString, QStringList> changesI18n;  // language code -> non-empty list
    std::optional<QString> downloadUrl;
    std::optional<QString> detailsUrl;

    bool operator==(const AppUpdateVersionEntry&) const = default;

    // Reads one entry object of the feed; values of unexpected types fall
    // back to the defaults above. Never fails.
    static AppUpdateVersionEntry fromJson(const nlohmann::ordered_json& object);
    // The entry in the cache form that fromJson reads back.
    nlohmann::ordered_json toJson() const;

    // The description for a language code: the localised one for the code,
    // else for "en", else for "ru", else the plain text.
    QString infoForLocale(const QString& languageCode) const;
    // The changes for a language code, with the same fall-backs; the plain
    // list when none of them has any.
    QStringList changesForLocale(const QString& languageCode) const;
};
