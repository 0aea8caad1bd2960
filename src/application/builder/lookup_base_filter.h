#pragma once

#include "application/builder/field_path_node.h"
#include "domain/meta/meta_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace builder {

// A base-filter condition of a lookup: its field path without the scope
// prefix (empty while none is chosen), the scope ("self" or "lookup"), the
// operation and the value.
struct FilterSeed {
    QString field;
    QString scope = QStringLiteral("lookup");
    std::optional<QString> op = QStringLiteral("eq");
    std::optional<QString> value;

    bool operator==(const FilterSeed&) const = default;
};

// A relation-filter pair: the field of this table whose value restricts the
// list, and the field of the lookup's table that must match it.
struct CrossFilterSeed {
    std::optional<QString> source;
    std::optional<QString> target;

    bool isComplete() const { return source && target; }
    bool operator==(const CrossFilterSeed&) const = default;
};

struct BaseFilterSeeds {
    QList<FilterSeed> seeds;
    QString join = QStringLiteral("and");
};

struct CrossFilterSeeds {
    QList<CrossFilterSeed> seeds;
    QString join = QStringLiteral("and");
};

// A lookup's stored base filter (meta_lookup.base_filter), its relation
// filter pairs and its display fields, read into the edit-field dialog's
// rows and written back. Values are stored as typed: the record side binds
// them when it filters.
class LookupBaseFilter {
public:
    using Json = MetaJson::Json;

    // The trimmed field text without a leading "self:" or "lookup:".
    static QString stripScope(const QString& field);
    // "self" for a "self:" field, else "lookup".
    static QString scopeOf(const QString& field);

    // The stored text's conditions: an object with an "items" list, or one
    // condition object; not JSON or blank gives no condition.
    static BaseFilterSeeds readStored(const std::optional<QString>& stored);
    // The text to store; none when no seed has a field and an operation.
    static std::optional<QString> storedJson(const QList<FilterSeed>& seeds, const QString& join);
    // As stored, but an empty value shows as null; null without conditions.
    static Json codeJson(const QList<FilterSeed>& seeds, const QString& join);
    // The Code pane's "base_filter"; none when it gives no condition (the
    // Settings rows hold then). An "op" replaces `currentJoin`.
    static std::optional<BaseFilterSeeds> readCode(const Json& value, const QString& currentJoin);

    static Json crossCodeJson(const QList<CrossFilterSeed>& seeds, const QString& join);
    static std::optional<CrossFilterSeeds> readCrossCode(const Json& value, const QString& currentJoin);

    // The display fields as stored: the parts typed (split at ",", "|" and
    // "\"), a display label of `nodes` replaced by its path, joined by "|";
    // "id" when nothing is typed.
    static QString normalizeLookupLabelWithLabels(const QString& text, const QList<PathNode>& nodes);

private:
    static FilterSeed seedOf(const Json& condition);
    static Json conditionsJson(const QList<FilterSeed>& seeds, bool emptyValueAsNull);
};

}  // namespace builder
