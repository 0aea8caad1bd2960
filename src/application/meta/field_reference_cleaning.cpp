/*
 * Removes references to missing fields from lists, width maps, filters, sorts and card settings,
 * and counts what went. The functions work on copies and hand back the cleaned value, where an
 * empty optional tells the caller to drop it. Two tests are in use: list entries, widths, view
 * filters and sorts need the whole name in the set, while filter trees and card lists are judged
 * by the root of a path.
 */
#include "application/meta/field_reference_cleaning.h"

namespace {

using Json = MetaJson::Json;

const std::string kField = "field";

// The field of a condition or row sort, when it names one that is missing.
bool namesMissingField(const Json& object, const QSet<QString>& names) {
    // An absent or null field does not count as missing, so a condition without one is kept.
    const auto it = object.find(kField);
    return it != object.end() && !it->is_null() && !names.contains(MetaJson::textForm(*it));
}

bool isWidthHint(const Json& width) {
    if (!width.is_number()) return false;
    const double value = width.get<double>();
    // With these bounds 0.5 and 2 are hints, while 0, negative numbers and 2.5 are kept as real
    // widths.
    return value > 0 && value <= 2;
}

}  // namespace

// With "customer" in the set, "self:customer.name" passes because its root is "customer". A blank
// reference has no root and passes too.
bool FieldReferenceCleaning::fieldAllowed(const QString& reference, const QSet<QString>& names) {
    const std::optional<QString> root = FieldReferenceRules::rootFieldName(reference);
    return !root || names.contains(*root);
}

FieldReferenceCleaning::List FieldReferenceCleaning::cleanList(const QStringList& list, const QSet<QString>& names) {
    List out;
    for (const QString& entry : list) (names.contains(entry) ? out.list : out.dropped).append(entry);
    return out;
}

// The reference test comes first, so a width of 1 on a missing field counts as a removed reference
// and not as a hint. An empty column list means no restriction by column.
FieldReferenceCleaning::Widths FieldReferenceCleaning::cleanWidths(const Json& widths, const QSet<QString>& names,
                                                                   const QStringList& columns) {
    Widths out{Json::object()};
    for (const auto& [key, value] : widths.items()) {
        const QString name = MetaJson::fromUtf8(key);
        if (!names.contains(name) || (!columns.isEmpty() && !columns.contains(name)))
            ++out.removedRefs;
        else if (isWidthHint(value))
            ++out.removedWidthHints;
        else
            out.widths[key] = value;
    }
    return out;
}

// Uses the exact test and does not descend into nested items, so a path such as "customer.name" is
// kept only if the set holds that whole text.
FieldReferenceCleaning::Value FieldReferenceCleaning::cleanFilters(const Json& list, const QSet<QString>& names) {
    Value out{Json::array()};
    for (const Json& element : list) {
        if (element.is_object() && namesMissingField(element, names))
            ++out.removedRefs;
        else
            out.value->push_back(element);
    }
    return out;
}

FieldReferenceCleaning::Value FieldReferenceCleaning::cleanFilterFields(const std::optional<Json>& value,
                                                                        const QSet<QString>& names) {
    if (!value) return {std::nullopt, 0};
    if (value->is_array()) {
        Value out{Json::array()};
        for (const Json& element : *value) {
            const Value cleaned = cleanFilterFields(element, names);
            out.removedRefs += cleaned.removedRefs;
            // An empty result marks a dropped condition, which must be skipped here, or the
            // fallback below would leave a null in its place.
            if (!cleaned.value && element.is_object() && element.contains(kField)) continue;
            out.value->push_back(cleaned.value.value_or(Json()));
        }
        return out;
    }
    if (!value->is_object()) return {value, 0};
    const auto field = value->find(kField);
    // A condition with a disallowed field goes as a whole and counts 1, whatever its own items
    // hold.
    if (field != value->end() && !field->is_null() && !fieldAllowed(MetaJson::textForm(*field), names))
        return {std::nullopt, 1};
    Value out{*value};
    const auto items = out.value->find("items");
    if (items != out.value->end() && !items->is_null()) {
        const Value cleaned = cleanFilterFields(*items, names);
        *items = cleaned.value.value_or(Json());
        out.removedRefs = cleaned.removedRefs;
    }
    return out;
}

FieldReferenceCleaning::Value FieldReferenceCleaning::cleanSort(const std::optional<Json>& value,
                                                                const QSet<QString>& names) {
    if (!value || !value->is_object()) return {std::nullopt, 0};
    // A sort with a top-level field is taken as the flat form, and its row and groups are then not
    // looked at.
    if (value->contains(kField)) {
        if (namesMissingField(*value, names)) return {std::nullopt, 1};
        return {value, 0};
    }
    Json out = *value;
    int removed = 0;
    const auto row = out.find("row");
    if (row != out.end() && row->is_object() && namesMissingField(*row, names)) {
        out.erase(row);
        ++removed;
    }
    // Looked up after the row may have been erased, since erasing a member can invalidate
    // iterators into the object.
    const auto groups = out.find("groups");
    if (groups != out.end() && groups->is_object()) {
        Json kept = Json::object();
        for (const auto& [key, ascending] : groups->items()) {
            if (names.contains(MetaJson::fromUtf8(key)))
                kept[key] = ascending;
            else
                ++removed;
        }
        *groups = kept;
    }
    const auto cleanedGroups = out.find("groups");
    // For a sort whose row names a missing field and whose one group is missing too, the row is
    // erased and the groups become empty: the result is none with 2 removed.
    const bool onlyEmptyGroups =
        cleanedGroups != out.end() && cleanedGroups->is_object() && cleanedGroups->empty() && !out.contains("row");
    if (out.empty() || onlyEmptyGroups) return {std::nullopt, removed};
    return {out, removed};
}

FieldReferenceCleaning::Text FieldReferenceCleaning::cleanCalendarCardJson(const SqlValue& stored,
                                                                           const QSet<QString>& names) {
    int removed = 0;
    const auto text = FieldReferenceRules::rebuildCardLists(stored, [&](const QStringList& entries) {
        QStringList kept;
        for (const QString& entry : entries) {
            if (fieldAllowed(entry, names))
                kept.append(entry);
            else
                ++removed;
        }
        return kept;
    });
    // A successful rebuild encodes the card anew, so the text can differ from the stored one even
    // when the count is 0.
    return {text.value_or(stored.toText()), removed};
}
