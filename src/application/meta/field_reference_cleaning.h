#pragma once

#include "application/meta/field_reference_rules.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The JSON cleaning of a reference repair: references to names that an
// entity does not have are dropped. `names` is the entity's set of existing
// names. The exact test keeps a name only when the set holds it; the allowed
// test judges a path by its root and lets a blank reference pass.
class FieldReferenceCleaning {
public:
    using Json = MetaJson::Json;

    struct List {
        QStringList list;
        QStringList dropped;
    };
    struct Value {
        std::optional<Json> value;
        int removedRefs = 0;
    };
    struct Widths {
        Json widths;
        int removedRefs = 0;
        int removedWidthHints = 0;
    };
    struct Text {
        QString text;
        int removedRefs = 0;
    };

    static bool fieldAllowed(const QString& reference, const QSet<QString>& names);
    // The entries the set holds, in order; duplicates stay.
    static List cleanList(const QStringList& list, const QSet<QString>& names);
    // Drops the widths of missing fields, and of fields outside `columns`
    // when that is non-empty (removed references), then the outdated hints:
    // numbers above 0 and at most 2 (removed width hints).
    static Widths cleanWidths(const Json& widths, const QSet<QString>& names, const QStringList& columns);
    // The top-level conditions of a view's filter list whose field is
    // missing are dropped.
    static Value cleanFilters(const Json& list, const QSet<QString>& names);
    // A filter tree cleaned by the allowed test; groups stay even when empty.
    static Value cleanFilterFields(const std::optional<Json>& value, const QSet<QString>& names);
    // A sort without its missing fields; none when nothing is left.
    static Value cleanSort(const std::optional<Json>& value, const QSet<QString>& names);
    // The stored card settings with disallowed entries dropped from the four
    // field lists (duplicates stay). Stored text that is not a non-empty
    // object is returned unchanged.
    static Text cleanCalendarCardJson(const SqlValue& stored, const QSet<QString>& names);
};
