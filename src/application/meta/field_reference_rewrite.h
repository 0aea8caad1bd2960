#pragma once

#include "application/meta/field_reference_rules.h"

#include <QString>
#include <QStringList>

#include <optional>

// The JSON rewrites of a field rename (a new name given) or delete (none).
// Each returns the rewritten value with the number of references it changed.
class FieldReferenceRewrite {
public:
    using Json = MetaJson::Json;

    struct List {
        QStringList list;
        int count = 0;
    };
    struct Value {
        std::optional<Json> value;
        int count = 0;
    };
    struct Text {
        QString text;
        int count = 0;
    };

    // Entries equal to the old name are dropped or renamed; later duplicates
    // collapse onto their first place. Counted by changedListCount.
    static List rewriteList(const QStringList& list, const QString& oldName, const std::optional<QString>& newName);
    // Entries of either list that the other lacks: a rename counts 2, a
    // removal 1, collapsed duplicates 0.
    static int changedListCount(const QStringList& before, const QStringList& after);
    // The object with the old key dropped or renamed in place, 1 per entry.
    // Should the new key exist too, the later value wins at the first place.
    static Value rewriteMapKeys(const Json& object, const QString& oldName, const std::optional<QString>& newName);
    // A filter condition ({"field": ...}), group ({"items": [...]}) or list
    // of them, matched by root: a delete drops matching conditions (a
    // matching condition at the top gives none); a rename rewrites them.
    // Groups stay even when emptied; other members are carried along.
    static Value rewriteFilterFields(const std::optional<Json>& value, const QString& oldName,
                                     const std::optional<QString>& newName);
    // A sort {"field", "asc"} or {"row": {...}, "groups": {...}}, matched by
    // exact name; none when nothing is left of it.
    static Value rewriteSortFields(const std::optional<Json>& value, const QString& oldName,
                                   const std::optional<QString>& newName);
    // The stored card settings with the four field lists rewritten by root
    // (duplicates collapse). Stored text that is not a non-empty object is
    // returned unchanged.
    static Text rewriteCalendarCardJson(const SqlValue& stored, const QString& oldName,
                                        const std::optional<QString>& newName);
    // A title template with every "{{old}}" placeholder (blanks allowed
    // inside the braces) renamed, or removed for a delete; 1 per placeholder.
    static Text rewriteTemplatePlaceholders(const QString& text, const QString& oldName,
                                            const std::optional<QString>& newName);
};
