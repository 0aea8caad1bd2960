/*
 * Applies one field rename or delete to the stored forms a reference can take: lists, map keys,
 * filter trees, sorts, card settings and title templates. An absent new name means delete
 * throughout. Filters and card lists match by the root of a path and leave that matching to
 * FieldReferenceRules; the others compare the exact name. Inputs stay untouched, and an empty
 * optional in a result tells the caller that the value itself is to be removed.
 */
#include "application/meta/field_reference_rewrite.h"

#include <QRegularExpression>

namespace {

using Json = MetaJson::Json;

const std::string kFieldMember = "field";
const std::string kItemsMember = "items";

void appendOnce(QStringList& list, const QString& entry) {
    if (!list.contains(entry)) list.append(entry);
}

bool matchesExactly(const Json& object, const std::string& key, const QString& name) {
    const auto it = object.find(key);
    return it != object.end() && !it->is_null() && MetaJson::textForm(*it) == name;
}

}  // namespace

// Renaming a to c in [a, b, c] gives [c, b]: c takes the place of a, and the later c is skipped as
// a duplicate. The count is then 1, as only a is missing from the other list.
FieldReferenceRewrite::List FieldReferenceRewrite::rewriteList(const QStringList& list, const QString& oldName,
                                                               const std::optional<QString>& newName) {
    QStringList out;
    for (const QString& entry : list) {
        if (entry != oldName)
            appendOnce(out, entry);
        else if (newName)
            appendOnce(out, *newName);
    }
    return {out, changedListCount(list, out)};
}

// Repeated entries count each time they occur: [a, a] renamed to [b] gives 2 for the lost entries
// plus 1 for the new one, 3 in all.
int FieldReferenceRewrite::changedListCount(const QStringList& before, const QStringList& after) {
    int count = 0;
    for (const QString& entry : before) count += after.contains(entry) ? 0 : 1;
    for (const QString& entry : after) count += before.contains(entry) ? 0 : 1;
    return count;
}

FieldReferenceRewrite::Value FieldReferenceRewrite::rewriteMapKeys(const Json& object, const QString& oldName,
                                                                   const std::optional<QString>& newName) {
    Json out = Json::object();
    int count = 0;
    for (const auto& [key, value] : object.items()) {
        std::string target = key;
        if (MetaJson::fromUtf8(key) == oldName) {
            ++count;
            if (!newName) continue;
            target = MetaJson::toUtf8(*newName);
        }
        // Renaming a to b in {a: 1, b: 2} first writes b as 1 and then overwrites it with 2; the
        // count stays 1.
        out[target] = value;  // an existing key keeps its place and takes the later value
    }
    return {out, count};
}

FieldReferenceRewrite::Value FieldReferenceRewrite::rewriteFilterFields(const std::optional<Json>& value,
                                                                        const QString& oldName,
                                                                        const std::optional<QString>& newName) {
    if (!value) return {std::nullopt, 0};
    if (value->is_array()) {
        Json out = Json::array();
        int count = 0;
        for (const Json& element : *value) {
            const Value rewritten = rewriteFilterFields(element, oldName, newName);
            count += rewritten.count;
            // An empty result for an object with a field is a deleted condition, so it is left out
            // of the array instead of becoming null.
            if (!rewritten.value && element.is_object() && element.contains(kFieldMember)) continue;
            out.push_back(rewritten.value.value_or(Json()));
        }
        return {out, count};
    }
    if (!value->is_object()) return {value, 0};

    Json out = *value;
    int count = 0;
    const auto field = out.find(kFieldMember);
    if (field != out.end() && !field->is_null() &&
        FieldReferenceRules::fieldReferenceMatches(MetaJson::textForm(*field), oldName)) {
        // A delete ends here with a count of 1, so matching references nested in this condition's
        // items are not counted separately.
        if (!newName) return {std::nullopt, 1};
        *field =
            MetaJson::toUtf8(FieldReferenceRules::rewriteFieldReference(MetaJson::textForm(*field), oldName, *newName));
        ++count;
    }
    // Reached by groups and also by conditions that were renamed or did not match, so nested items
    // are rewritten at any depth.
    const auto items = out.find(kItemsMember);
    if (items != out.end() && !items->is_null()) {
        const Value rewritten = rewriteFilterFields(*items, oldName, newName);
        *items = rewritten.value.value_or(Json());
        count += rewritten.count;
    }
    return {out, count};
}

FieldReferenceRewrite::Value FieldReferenceRewrite::rewriteSortFields(const std::optional<Json>& value,
                                                                      const QString& oldName,
                                                                      const std::optional<QString>& newName) {
    // A value that is not an object passes through unchanged, unlike in
    // FieldReferenceCleaning::cleanSort, which turns it into none.
    if (!value || !value->is_object()) return {value, 0};
    Json out = *value;
    int count = 0;
    if (matchesExactly(out, kFieldMember, oldName)) {
        if (!newName) return {std::nullopt, 1};
        out[kFieldMember] = MetaJson::toUtf8(*newName);
        ++count;
    }
    // The row and groups are checked even after a top-level field was renamed, so one sort can
    // count up to 3.
    const auto row = out.find("row");
    if (row != out.end() && row->is_object() && matchesExactly(*row, kFieldMember, oldName)) {
        if (newName)
            (*row)[kFieldMember] = MetaJson::toUtf8(*newName);
        else
            out.erase(row);
        ++count;
    }
    const auto groups = out.find("groups");
    const std::string oldKey = MetaJson::toUtf8(oldName);
    if (groups != out.end() && groups->is_object() && groups->contains(oldKey)) {
        // Copied before the erase, because a reference to the flag would dangle. If the new name
        // already has a group entry, the copied flag replaces that entry's value.
        const Json flag = (*groups)[oldKey];
        groups->erase(oldKey);
        if (newName) (*groups)[MetaJson::toUtf8(*newName)] = flag;
        ++count;
    }
    // A delete that erases the sole row leaves an empty object, which becomes none. Groups that
    // were emptied remain as a member, so such a sort is still returned.
    if (out.empty()) return {std::nullopt, count};
    return {out, count};
}

FieldReferenceRewrite::Text FieldReferenceRewrite::rewriteCalendarCardJson(const SqlValue& stored,
                                                                           const QString& oldName,
                                                                           const std::optional<QString>& newName) {
    int count = 0;
    const auto text = FieldReferenceRules::rebuildCardLists(stored, [&](const QStringList& entries) {
        QStringList rebuilt;
        for (const QString& entry : entries) {
            if (!FieldReferenceRules::fieldReferenceMatches(entry, oldName)) {
                appendOnce(rebuilt, entry);
                continue;
            }
            // Counts each matching entry before duplicates collapse: deleting a from [a, a.x, b]
            // leaves [b] with a count of 2.
            ++count;
            if (newName) appendOnce(rebuilt, FieldReferenceRules::rewriteFieldReference(entry, oldName, *newName));
        }
        return rebuilt;
    });
    return {text.value_or(stored.toText()), count};
}

// The old name is escaped, so characters special to a pattern match literally. The two captured
// groups hold the braces with their blanks, so renaming old to new turns "{{ old }}" into "{{ new
// }}" with its spacing kept.
FieldReferenceRewrite::Text FieldReferenceRewrite::rewriteTemplatePlaceholders(const QString& text,
                                                                               const QString& oldName,
                                                                               const std::optional<QString>& newName) {
    // The calendar substitutes "{{ name }}" placeholders whose name is a plain
    // identifier; only exactly the old name is touched, never a longer name
    // that merely starts with it.
    const QRegularExpression placeholder(
        QStringLiteral("(\\{\\{\\s*)%1(\\s*\\}\\})").arg(QRegularExpression::escape(oldName)),
        QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    int count = 0;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous match and this one; for a delete nothing else is
        // added, which removes the placeholder.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        if (newName) out += match.captured(1) + *newName + match.captured(2);
        last = match.capturedEnd();
        ++count;
    }
    out += QStringView(text).mid(last);
    return {count ? out : text, count};
}
