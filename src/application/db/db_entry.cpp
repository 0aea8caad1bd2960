/*
 * Converts catalogue entries to and from JSON and derives changed copies. Reading takes each field
 * through scalarText, with cloudText on top for the cloud fields, so a bad value becomes a default
 * or none. Writing skips unset cloud fields, which read back as none.
 */
#include "application/db/db_entry.h"

using Json = nlohmann::ordered_json;

namespace {

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The text form of a scalar value; none for null, objects and arrays.
std::optional<QString> scalarText(const Json& object, const char* key) {
    // On a JSON value that is not an object, find gives end(), so such an element reads as
    // defaults throughout.
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return fromUtf8(it->get_ref<const std::string&>());
    // dump() gives the JSON literal: 42 becomes "42", true becomes "true".
    if (it->is_number() || it->is_boolean()) return fromUtf8(it->dump());
    return std::nullopt;
}

std::optional<QString> cloudText(const Json& object, const char* key) {
    std::optional<QString> text = scalarText(object, key);
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

void putOptional(Json& object, const char* key, const std::optional<QString>& value) {
    if (value) object[key] = value->toStdString();
}

}  // namespace

DbEntry::DbEntry(QString id, QString name, QString path, QString createdAt, OptionalText cloudDbName,
                 OptionalText cloudInstanceUid, OptionalText cloudDisplayName, OptionalText cloudLinkedAt)
    : m_id(std::move(id)), m_name(std::move(name)), m_path(std::move(path)), m_createdAt(std::move(createdAt)),
      m_cloudDbName(std::move(cloudDbName)), m_cloudInstanceUid(std::move(cloudInstanceUid)),
      m_cloudDisplayName(std::move(cloudDisplayName)), m_cloudLinkedAt(std::move(cloudLinkedAt)) {}

DbEntry DbEntry::fromJson(const Json& object) {
    // The default stands in only when scalarText gives none; a name stored as "" stays empty.
    return DbEntry(scalarText(object, "id").value_or(QString()),
                   scalarText(object, "name").value_or(QStringLiteral("DB")),
                   scalarText(object, "path").value_or(QString()), scalarText(object, "createdAt").value_or(QString()),
                   cloudText(object, "cloudDbName"), cloudText(object, "cloudInstanceUid"),
                   cloudText(object, "cloudDisplayName"), cloudText(object, "cloudLinkedAt"));
}

Json DbEntry::toJson() const {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    Json object = Json::object();
    object["id"] = m_id.toStdString();
    object["name"] = m_name.toStdString();
    object["path"] = m_path.toStdString();
    object["createdAt"] = m_createdAt.toStdString();
    putOptional(object, "cloudDbName", m_cloudDbName);
    putOptional(object, "cloudInstanceUid", m_cloudInstanceUid);
    putOptional(object, "cloudDisplayName", m_cloudDisplayName);
    putOptional(object, "cloudLinkedAt", m_cloudLinkedAt);
    return object;
}

DbEntry DbEntry::copyWith(const Changes& changes) const {
    // value_or unwraps only the outer optional. To clear a cloud field, pass OptionalText(); a
    // plain std::nullopt leaves the outer one unset and keeps the old value. The id and creation
    // time always carry over.
    return DbEntry(m_id, changes.name.value_or(m_name), changes.path.value_or(m_path), m_createdAt,
                   changes.cloudDbName.value_or(m_cloudDbName), changes.cloudInstanceUid.value_or(m_cloudInstanceUid),
                   changes.cloudDisplayName.value_or(m_cloudDisplayName),
                   changes.cloudLinkedAt.value_or(m_cloudLinkedAt));
}
