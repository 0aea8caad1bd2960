/*
 * Defines how a field reference is read, matched and renamed, and how stored JSON is decoded and
 * compared, for the cleaning and rewriting code. A reference may carry a self or lookup prefix and
 * a dotted path, and its first path segment is what identifies the field. Decoding reports null
 * and unparsable input alike as none; isMalformed tells the two apart.
 */
#include "application/meta/field_reference_rules.h"

namespace {

const QString kSelfPrefix = QStringLiteral("self:");
const QString kLookupPrefix = QStringLiteral("lookup:");

// Rules 1 and 2 of a rename: the name itself, or a path starting at it.
std::optional<QString> renamedPlain(const QString& reference, const QString& oldName, const QString& newName) {
    if (reference == oldName) return newName;
    // The character after the old name must be a dot: renaming a to b turns "a.x" into "b.x" but
    // leaves "ab" alone. The size test keeps the index in range.
    if (reference.size() > oldName.size() && reference.startsWith(oldName) &&
        reference.at(oldName.size()) == QLatin1Char('.'))
        return newName + reference.mid(oldName.size());
    return std::nullopt;
}

}  // namespace

// "self:customer.name" and "lookup:customer" both give "customer". At most one prefix is stripped,
// and a bare "self:" gives an empty name, not none.
std::optional<QString> FieldReferenceRules::rootFieldName(const QString& reference) {
    QString text = reference.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text.startsWith(kSelfPrefix))
        text = text.mid(kSelfPrefix.size());
    else if (text.startsWith(kLookupPrefix))
        text = text.mid(kLookupPrefix.size());
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

bool FieldReferenceRules::fieldReferenceMatches(const std::optional<QString>& reference, const QString& oldName) {
    if (!reference || reference->isEmpty()) return false;
    // A blank reference has no root, and an empty optional never equals a name, so it does not
    // match.
    return rootFieldName(*reference) == oldName;
}

QString FieldReferenceRules::rewriteFieldReference(const QString& reference, const QString& oldName,
                                                   const QString& newName) {
    if (auto renamed = renamedPlain(reference, oldName, newName)) return *renamed;
    for (const QString& prefix : {kSelfPrefix, kLookupPrefix}) {
        if (!reference.startsWith(prefix)) continue;
        const auto renamed = renamedPlain(reference.mid(prefix.size()), oldName, newName);
        // The prefix is put back in front of the renamed path; if the rest does not match, the
        // reference is returned as it came.
        return renamed ? prefix + *renamed : reference;
    }
    return reference;
}

std::optional<MetaJson::Json> FieldReferenceRules::decodeJson(const SqlValue& stored) {
    if (stored.isNull()) return std::nullopt;
    return MetaJson::parse(stored.toText());
}

bool FieldReferenceRules::isMalformed(const SqlValue& stored) { return !stored.isNull() && !decodeJson(stored); }

// A member may hold its list or map directly or as JSON text inside a string, so containers pass
// through and other values are parsed from their text.
std::optional<MetaJson::Json> FieldReferenceRules::decodeJson(const Json& member) {
    if (member.is_array() || member.is_object()) return member;
    if (member.is_null()) return std::nullopt;
    return MetaJson::parse(MetaJson::textForm(member));
}

std::optional<QStringList> FieldReferenceRules::decodeList(const std::optional<Json>& decoded) {
    if (!decoded) return std::nullopt;
    std::optional<QStringList> list = MetaJson::textList(*decoded);
    if (list) list->removeAll(QString());
    return list;
}

std::optional<MetaJson::Json> FieldReferenceRules::decodeMap(const std::optional<Json>& decoded) {
    if (!decoded || !decoded->is_object()) return std::nullopt;
    return decoded;
}

std::optional<QString> FieldReferenceRules::rebuildCardLists(
    const SqlValue& stored, const std::function<QStringList(const QStringList&)>& rebuild) {
    std::optional<Json> card = decodeMap(decodeJson(stored));
    if (!card || card->empty()) return std::nullopt;
    for (const char* key : {"title_fields", "subtitle_fields", "compact_fields", "badge_fields"}) {
        const auto it = card->find(key);
        if (it == card->end()) continue;
        const QStringList entries = decodeList(decodeJson(*it)).value_or(QStringList{});
        // A null member stays null. Other members are rebuilt even when no entries could be
        // decoded, so the callback must accept an empty list.
        if (entries.isEmpty() && it->is_null()) continue;
        *it = MetaJson::fromList(rebuild(entries));
    }
    return MetaJson::encode(*card);
}

SqlValue FieldReferenceRules::encodeOrNull(const std::optional<Json>& value) {
    return value ? SqlValue(MetaJson::encode(*value)) : SqlValue();
}

// Null and an empty string differ, and two nulls do not. Otherwise the raw text decides, so the
// same JSON formatted differently counts as a change.
bool FieldReferenceRules::differs(const SqlValue& stored, const SqlValue& next) {
    if (stored.isNull() || next.isNull()) return stored.isNull() != next.isNull();
    return stored.toText() != next.toText();
}
