/*
 * Turns filter values and search text into typed conditions for the repository. A preset filter
 * goes one of three ways: null tests pass without a value, plain fields are parsed by their type,
 * and lookup fields take a typed key as it stands or have their labels searched for the matching
 * keys. The two kinds of failure differ: a value that cannot be parsed drops its condition, while
 * a label search without a match keeps its condition with an empty key list.
 */
#include "application/records/grid_filter_utils.h"

#include "data/repositories/entity_repo.h"

#include <QHash>
#include <QSet>

namespace {

using Json = MetaJson::Json;

// Reads a sign, an optional 0x and then digits alone: "+7" gives 7 and "-0x1F" gives -31, while "1
// 000" and "1.0" give none. The sign is taken off before the conversion, so negating n cannot
// overflow, and the lowest qint64, whose magnitude does not fit, gives none.
std::optional<qint64> parseInteger(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    // Without this check toLongLong would accept a second sign, as in "--5".
    for (const QChar c : t) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                        (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
        if (!digit && !hex) return std::nullopt;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    return negative ? -n : n;
}

// Drops spaces anywhere and reads a comma as the decimal point: "1 234,5" gives 1234.5. With both
// marks, "1,234.5" becomes "1.234.5" and gives none.
std::optional<double> parseReal(const QString& text) {
    QString t;
    for (const QChar c : text) {
        if (!c.isSpace()) t += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

// Gives the numbers 1 and 0, not JSON booleans. The text must come trimmed, as
// parseGridFilterValue passes it.
std::optional<Json> parseBool(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QStringLiteral("да")) return Json(1);
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QStringLiteral("нет")) return Json(0);
    return std::nullopt;
}

bool hasWildcard(const QString& text) { return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_')); }

// Plain text is searched anywhere in the value: "ann" becomes "%ann%". A text with a wildcard of
// its own stays as typed, so "ann%" matches only at the start; an underscore counts as a wildcard
// too.
QString likePattern(const QString& text) {
    return hasWildcard(text) ? text : QLatin1Char('%') + text + QLatin1Char('%');
}

// The operator matters to the text and date types alone, where like needs a pattern. Dates are
// passed on as typed, without a check of their form.
std::optional<Json> parseByType(FieldType type, const QString& text, FilterOp op) {
    switch (type) {
    case FieldType::Int:
        if (const auto n = parseInteger(text)) return Json(static_cast<std::int64_t>(*n));
        return std::nullopt;
    case FieldType::Real:
        if (const auto d = parseReal(text)) return Json(*d);
        return std::nullopt;
    case FieldType::Bool: return parseBool(text);
    case FieldType::Text:
    case FieldType::TextMultiline:
    case FieldType::Date:
    case FieldType::Datetime:
    case FieldType::DatetimeTz: return Json(MetaJson::toUtf8(op == FilterOp::Like ? likePattern(text) : text));
    }
    return std::nullopt;
}

// Integers and reals keep their type so that they are compared as numbers; other keys go as text.
Json keysJson(const SqlArgs& keys) {
    Json out = Json::array();
    for (const SqlValue& key : keys) {
        if (key.isInteger()) {
            out.push_back(static_cast<std::int64_t>(*key.asInteger()));
        } else if (key.isReal()) {
            out.push_back(*key.asReal());
        } else {
            out.push_back(MetaJson::toUtf8(key.toText()));
        }
    }
    return out;
}

QHash<QString, LookupFieldMeta> lookupsByField(const EntityMeta& entity) {
    QHash<QString, LookupFieldMeta> byField;
    for (const LookupFieldMeta& lookup : entity.lookups) byField.insert(lookup.fieldName, lookup);
    return byField;
}

// Null becomes empty text, which the callers treat as no value given.
QString valueText(const Json& value) { return value.is_null() ? QString() : MetaJson::textForm(value).trimmed(); }

}  // namespace

std::optional<Json> parseGridFilterValue(FieldType type, const Json& raw, FilterOp op) {
    if (raw.is_null()) return std::nullopt;
    // A JSON number or boolean counts as typed already and is returned whatever the field's type.
    if (raw.is_number() || raw.is_boolean()) return raw;
    const QString text = valueText(raw);
    if (text.isEmpty()) return std::nullopt;
    if (op == FilterOp::InList || op == FilterOp::NotInList) {
        QStringList parts;
        // The comma separates even on real fields, so "1,5" means 1 and 5. On an int field "1, x,
        // ,3" gives [1, 3]: blank parts go first, then parts that do not parse. "x" alone gives an
        // empty list, while "," gives none.
        for (const QString& part : text.split(QLatin1Char(','))) {
            if (!part.trimmed().isEmpty()) parts.append(part.trimmed());
        }
        if (parts.isEmpty()) return std::nullopt;
        Json list = Json::array();
        for (const QString& part : parts) {
            // Parsed as for equality, so that list items never get wildcards put around them.
            if (auto v = parseByType(type, part, FilterOp::Eq)) list.push_back(std::move(*v));
        }
        return list;
    }
    return parseByType(type, text, op);
}

// Types other than int and real give none, which sends their text to the label search.
std::optional<Json> parseLookupIdValue(FieldType type, const QString& text) {
    if (type == FieldType::Int) {
        if (const auto n = parseInteger(text)) return Json(static_cast<std::int64_t>(*n));
    } else if (type == FieldType::Real) {
        if (const auto d = parseReal(text)) return Json(*d);
    }
    return std::nullopt;
}

// The label field may name several alternatives separated by a bar: "name | code" searches both
// paths. Of the operators only like changes the search; with the others the label has to equal the
// value.
SqlArgs resolveLookupIds(EntityRepo& repo, const LookupFieldMeta& lookup, FilterOp op, const SqlValue& value) {
    QStringList paths;
    for (const QString& part : lookup.labelField.split(QLatin1Char('|'))) {
        if (!part.trimmed().isEmpty()) paths.append(part.trimmed());
    }
    if (paths.isEmpty()) paths.append(QStringLiteral("id"));
    return repo.resolveIdsByAnyPath(lookup.lookupEntity, paths, op == FilterOp::Like, value);
}

std::optional<FilterSpec> _buildLookupPresetFilter(EntityRepo& repo, const LookupFieldMeta& lookup,
                                                   const EntityMeta& entity, const PresetFilter& filter) {
    const FieldType type = entity.field(lookup.fieldName).type;
    const QString text = valueText(filter.value);
    switch (filter.op) {
    case FilterOp::InList:
    case FilterOp::NotInList:
    case FilterOp::Lt:
    case FilterOp::Lte:
    case FilterOp::Gt:
    case FilterOp::Gte: {
        // Lists and ordering tests work on the stored key itself, so the user gives keys here, not
        // labels.
        auto value = parseGridFilterValue(type, filter.value, filter.op);
        if (!value) return std::nullopt;
        return FilterSpec{filter.field, filter.op, std::move(value)};
    }
    case FilterOp::Eq:
    case FilterOp::Ne:
    case FilterOp::Like: {
        if (text.isEmpty()) return std::nullopt;
        if (filter.op != FilterOp::Like) {
            // A number is taken as a key before any label is tried: "12" on an int lookup means
            // key 12, even if some record is labelled 12. Like skips this and searches the labels.
            if (auto key = parseLookupIdValue(type, text)) return FilterSpec{filter.field, filter.op, std::move(key)};
        }
        const QString wanted = filter.op == FilterOp::Like ? likePattern(text) : text;
        const SqlArgs keys = resolveLookupIds(repo, lookup, filter.op, wanted);
        // If the label matches the keys 4 and 9, equality becomes inList [4, 9] and inequality
        // notInList [4, 9]. Without a match the list is empty but the condition stays; dropping it
        // would make an unknown label show every row.
        return FilterSpec{filter.field, filter.op == FilterOp::Ne ? FilterOp::NotInList : FilterOp::InList,
                          keysJson(keys)};
    }
    case FilterOp::IsNull:
    case FilterOp::IsNotNull: break;
    }
    return std::nullopt;
}

QList<FilterSpec> buildGridPresetFilters(EntityRepo& repo, const EntityMeta& entity, const ViewPreset& preset) {
    QList<FilterSpec> conditions;
    if (preset.filters().isEmpty()) return conditions;
    const QHash<QString, LookupFieldMeta> lookups = lookupsByField(entity);
    for (const PresetFilter& filter : preset.filters()) {
        if (!entity.hasField(filter.field)) continue;
        // Has to come before the parsing, which would give none for the missing value and so lose
        // the condition.
        if (isNullOp(filter.op)) {
            conditions.append(FilterSpec{filter.field, filter.op, std::nullopt});
            continue;
        }
        const auto lookup = lookups.constFind(filter.field);
        if (lookup == lookups.constEnd()) {
            if (auto value = parseGridFilterValue(entity.field(filter.field).type, filter.value, filter.op))
                conditions.append(FilterSpec{filter.field, filter.op, std::move(value)});
        } else if (auto condition = _buildLookupPresetFilter(repo, *lookup, entity, filter)) {
            conditions.append(std::move(*condition));
        }
    }
    return conditions;
}

QList<FilterSpec> buildLookupSearchFilters(EntityRepo& repo, const QStringList& searchFields, const EntityMeta& entity,
                                           const QString& searchText) {
    const QString text = searchText.trimmed();
    if (text.isEmpty()) return {};
    const QHash<QString, LookupFieldMeta> lookups = lookupsByField(entity);
    if (lookups.isEmpty()) return {};
    const QString pattern = likePattern(text);
    QList<FilterSpec> conditions;
    QSet<QString> done;
    for (const QString& field : searchFields) {
        const auto lookup = lookups.constFind(field);
        // A field named twice is searched once, as each search asks the repository. A field whose
        // labels match nothing still adds its condition, with an empty list.
        if (lookup == lookups.constEnd() || done.contains(field)) continue;
        done.insert(field);
        conditions.append(
            FilterSpec{field, FilterOp::InList, keysJson(resolveLookupIds(repo, *lookup, FilterOp::Like, pattern))});
    }
    return conditions;
}
