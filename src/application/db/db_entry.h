#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// One known local database of the catalogue: an element of the preference
// "db_list". Immutable; copyWith() makes changed copies.
class DbEntry {
public:
    using OptionalText = std::optional<QString>;

    // What copyWith() replaces. An unset member keeps the entry's value; a
    // cloud member set to an empty optional clears that field.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> path = std::nullopt;
        std::optional<OptionalText> cloudDbName = std::nullopt;
        std::optional<OptionalText> cloudInstanceUid = std::nullopt;
        std::optional<OptionalText> cloudDisplayName = std::nullopt;
        std::optional<OptionalText> cloudLinkedAt = std::nullopt;
    };

    DbEntry(QString id, QString name, QString path, QString createdAt, OptionalText cloudDbName = {},
            OptionalText cloudInstanceUid = {}, OptionalText cloudDisplayName = {}, OptionalText cloudLinkedAt = {});

    // Reads one element leniently: a number or a boolean gives its text; a
    // missing or null id, path or createdAt gives "", a missing name "DB";
    // cloud fields are trimmed, and blank ones read as none.
    static DbEntry fromJson(const nlohmann::ordered_json& object);
    // The object with "id", "name", "path", "createdAt", then each cloud key
    // only when its field is set, in that order; every value a string.
    nlohmann::ordered_json toJson() const;

    DbEntry copyWith(const Changes& changes) const;

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }
    const QString& createdAt() const { return m_createdAt; }
    const OptionalText& cloudDbName() const { return m_cloudDbName; }
    const OptionalText& cloudInstanceUid() const { return m_cloudInstanceUid; }
    const OptionalText& cloudDisplayName() const { return m_cloudDisplayName; }
    const OptionalText& cloudLinkedAt() const { return m_cloudLinkedAt; }

    bool operator==(const DbEntry&) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_path;
    QString m_createdAt;
    OptionalText m_cloudDbName;
    OptionalText m_cloudInstanceUid;
    OptionalText m_cloudDisplayName;
    OptionalText m_cloudLinkedAt;
};
