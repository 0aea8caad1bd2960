#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/meta_json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How stored metadata names a field, and how the stored JSON around those
// names is decoded. A reference is a plain field name, or a path that walks
// lookups with "." from a field of the entity, either optionally behind one
// scope prefix "self:" or "lookup:". Names compare exactly, case included.
class FieldReferenceRules {
public:
    using Json = MetaJson::Json;

    // The field a reference starts at: trimmed, one "self:" (else "lookup:")
    // prefix removed, the text before the first "."; none for a blank text.
    static std::optional<QString> rootFieldName(const QString& reference);
    // Whether a reference's root is `oldName`; a missing or empty reference
    // never matches.
    static bool fieldReferenceMatches(const std::optional<QString>& reference, const QString& oldName);
    // The reference with its root renamed, kept untrimmed: the name itself,
    // a path starting at it, or either behind a scope prefix. Anything else
    // (a blank in front, for one) is returned unchanged.
    static QString rewriteFieldReference(const QString& reference, const QString& oldName, const QString& newName);

    // A stored column's JSON: none for NULL and for text that does not parse.
    static std::optional<Json> decodeJson(const SqlValue& stored);
    // Stored text that is not JSON at all. Such a column is left as it is
    // by every rewrite and repair: it may be data that some other reader
    // still understands, and nothing in it can be told apart as a name.
    static bool isMalformed(const SqlValue& stored);
    // A member's JSON: a list or an object as it is; null none; any other
    // value parsed from its text form (so a string may hold encoded JSON).
    static std::optional<Json> decodeJson(const Json& member);
    // The entries of a decoded list by their text forms ("null" for a null
    // entry), empty texts dropped; none when the value is not a list.
    static std::optional<QStringList> decodeList(const std::optional<Json>& decoded);
    // The list a column stores as JSON; empty when it holds none or no list.
    static QStringList storedList(const SqlValue& stored) {
        return decodeList(decodeJson(stored)).value_or(QStringList{});
    }
    // A list as a column stores it: its JSON text, or null when empty.
    static SqlValue storedListValue(const QStringList& list) {
        return list.isEmpty() ? SqlValue() : SqlValue(MetaJson::encodeList(list));
    }
    // The decoded value when it is an object; none otherwise.
    static std::optional<Json> decodeMap(const std::optional<Json>& decoded);

    // The calendar card settings with each of the field lists "title_fields",
    // "subtitle_fields", "compact_fields" and "badge_fields" that holds a
    // value replaced by `rebuild` of its entries; other members stay. None
    // when the stored text is not a non-empty object: it is left as it is.
    static std::optional<QString> rebuildCardLists(const SqlValue& stored,
                                                   const std::function<QStringList(const QStringList&)>& rebuild);

    // The stored value of a rewritten JSON column: NULL for none, else its
    // compact text.
    static SqlValue encodeOrNull(const std::optional<Json>& value);
    // Whether writing `next` would change `stored`: texts compare character
    // by character; NULL equals only NULL.
    static bool differs(const SqlValue& stored, const SqlValue& next);
};
