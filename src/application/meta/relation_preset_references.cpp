/*
 * Rewrites or cleans the field names held in the two JSON columns of a relation row. Each row is
 * read, its columns decoded, changed as JSON and encoded again, and the row is written only if a
 * text differs from the stored one. A rename or delete visits the relations of one child entity; a
 * repair visits them all and judges each by the names of its own child entity. Both paths share
 * the decoding helpers and collect counts and log lines in a tally that becomes the step's result.
 */
#include "application/meta/relation_preset_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"

namespace {

using Json = MetaJson::Json;

const QString kPresetTable = QStringLiteral("meta_relation");
const QString kPresetId = QStringLiteral("id");
const QString kChildEntity = QStringLiteral("child_entity");
const QString kFixedPreset = QStringLiteral("fixed_preset");
const QString kDisplayFields = QStringLiteral("display_fields");
// Both read paths select these columns, and row.value() looks them up by the same names.
const QStringList kColumns{kPresetId, kChildEntity, kFixedPreset, kDisplayFields};
// The preset members that hold plain lists of names; "widths" and "sort" have other shapes and are
// handled separately.
const char* const kListKeys[] = {"columns", "groupBy", "group_by", "totals"};

// A list member of the preset: its names, or none when the key is absent or
// holds null and so is left out of the rewrite.
std::optional<QStringList> presetList(const Json& preset, const char* key) {
    // A present value that is no list gives an empty list, not none, so the caller stores [] in
    // its place. A string holding an encoded list is decoded and comes back as a real list.
    const auto it = preset.find(key);
    if (it == preset.end()) return std::nullopt;
    QStringList list = FieldReferenceRules::decodeList(FieldReferenceRules::decodeJson(*it)).value_or(QStringList{});
    if (list.isEmpty() && it->is_null()) return std::nullopt;
    return list;
}

// Anything that does not decode to an object, null included, becomes {}, so a "widths" of null is
// stored as {} after a rewrite, while a null list member stays null.
Json decodedObject(const Json& member) {
    return FieldReferenceRules::decodeMap(FieldReferenceRules::decodeJson(member)).value_or(Json::object());
}

// Turns a JSON null into none, the form in which the sort helpers take a missing value; the
// callers turn none back into null, so the "sort" key itself stays.
std::optional<Json> optionalJson(const Json& member) {
    return member.is_null() ? std::nullopt : std::optional<Json>(member);
}

// The preset as stored, or an empty object when it does not decode to one.
Json storedPreset(const SqlValue& stored) {
    return FieldReferenceRules::decodeMap(FieldReferenceRules::decodeJson(stored)).value_or(Json::object());
}

// Changes the preset in place and returns how many references were touched. Only members already
// present are set, so no key is added. Renaming a to b in {"columns":["a","c"],"groupBy":["a"]}
// gives {"columns":["b","c"],"groupBy":["b"]} and a count of 2.
int rewritePresetMap(Json& preset, const FieldReferenceChange& change) {
    int count = 0;
    for (const char* key : kListKeys) {
        const auto list = presetList(preset, key);
        if (!list) continue;
        const auto rewritten = FieldReferenceRewrite::rewriteList(*list, change.oldName, change.newName);
        preset[key] = MetaJson::fromList(rewritten.list);
        count += rewritten.count;
    }
    if (preset.contains("widths")) {
        const auto rewritten =
            FieldReferenceRewrite::rewriteMapKeys(decodedObject(preset["widths"]), change.oldName, change.newName);
        // Relies on rewriteMapKeys() giving a value whenever it is handed an object, which
        // decodedObject() ensures.
        preset["widths"] = *rewritten.value;
        count += rewritten.count;
    }
    if (preset.contains("sort")) {
        const auto rewritten =
            FieldReferenceRewrite::rewriteSortFields(optionalJson(preset["sort"]), change.oldName, change.newName);
        preset["sort"] = rewritten.value.value_or(Json());
        count += rewritten.count;
    }
    return count;
}

// Kept as two counts because the result reports removed references and dropped width hints
// separately.
struct CleanedPreset {
    int removedRefs = 0;
    int removedWidthHints = 0;
};

// The repair counterpart of rewritePresetMap(): it keeps the names found in `names` instead of
// following one change. With only a existing, "columns" ["a","x"] becomes ["a"] and adds 1 to the
// removed references.
CleanedPreset cleanPresetMap(Json& preset, const QSet<QString>& names) {
    CleanedPreset out;
    QStringList columns;
    for (const char* key : kListKeys) {
        const auto list = presetList(preset, key);
        if (!list) continue;
        const auto cleaned = FieldReferenceCleaning::cleanList(*list, names);
        preset[key] = MetaJson::fromList(cleaned.list);
        out.removedRefs += static_cast<int>(cleaned.dropped.size());
        // The cleaned columns are kept for the widths check below, which therefore has to come
        // after this loop. They stay empty when the preset has no "columns" or holds null there.
        if (std::string_view(key) == "columns") columns = cleaned.list;
    }
    if (preset.contains("widths")) {
        const auto cleaned = FieldReferenceCleaning::cleanWidths(decodedObject(preset["widths"]), names, columns);
        preset["widths"] = cleaned.widths;
        out.removedRefs += cleaned.removedRefs;
        out.removedWidthHints += cleaned.removedWidthHints;
    }
    if (preset.contains("sort")) {
        const auto cleaned = FieldReferenceCleaning::cleanSort(optionalJson(preset["sort"]), names);
        preset["sort"] = cleaned.value.value_or(Json());
        out.removedRefs += cleaned.removedRefs;
    }
    return out;
}

}  // namespace

MetaReferenceRepairResult RelationPresetReferences::rewriteRelations(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    // Decides which counter the tally's references end up in: two references touched by a rename
    // give 2 renamed and 0 removed, by a delete the reverse.
    const auto kind = change.isRename() ? MetaReferenceTally::Kind::Renamed : MetaReferenceTally::Kind::Removed;
    if (!m_store.tableExists(kPresetTable)) return tally.toResult(kind);
    const SqlRows rows =
        m_store.selectRows(kPresetTable, kColumns, MetaStoreAccess::equalsParam(kChildEntity), {change.entityKey});
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kPresetId);
        // The update finds its row by "id = ?", and in SQL a comparison with NULL matches nothing.
        if (id.isNull()) continue;
        const SqlValue& oldPreset = row.value(kFixedPreset);
        const SqlValue& oldDisplay = row.value(kDisplayFields);
        // Starting from the stored values means a malformed column, skipped below, compares as
        // unchanged and is written back as it was if the other column changes.
        SqlValue newPreset = oldPreset;
        SqlValue newDisplay = oldDisplay;
        if (!FieldReferenceRules::isMalformed(oldPreset)) {
            Json preset = storedPreset(oldPreset);
            tally.references += rewritePresetMap(preset, change);
            // Valid JSON that is no object, a list for example, was replaced by an empty object in
            // storedPreset() and is encoded as such.
            newPreset = MetaJson::encode(preset);
        }
        if (!FieldReferenceRules::isMalformed(oldDisplay)) {
            const QStringList display =
                FieldReferenceRules::decodeList(FieldReferenceRules::decodeJson(oldDisplay)).value_or(QStringList{});
            const auto rewritten = FieldReferenceRewrite::rewriteList(display, change.oldName, change.newName);
            tally.references += rewritten.count;
            // A list left without entries is stored as NULL, not as "[]".
            newDisplay = FieldReferenceRules::storedListValue(rewritten.list);
        }
        // The texts decide, not the reference count, so a row whose JSON only encodes differently
        // from the stored text is written too.
        if (!FieldReferenceRules::differs(oldPreset, newPreset) &&
            !FieldReferenceRules::differs(oldDisplay, newDisplay))
            continue;
        m_store.updateById(kPresetTable, id, {{kFixedPreset, newPreset}, {kDisplayFields, newDisplay}});
        const QString prefix = QStringLiteral("meta_relation#%1 ").arg(id.toText());
        // The new name is dereferenced only in the rename branch, as a delete has none. arg()
        // applies to the literal alone, before the prefix is joined, so a "%1" in the id text is
        // not replaced.
        tally.log(change.isRename()
                      ? prefix + QStringLiteral("renamed references %1 -> %2")
                                     .arg(MetaReferenceTally::quoted(change.oldName),
                                          MetaReferenceTally::quoted(*change.newName))
                      : prefix + QStringLiteral("removed references to ") + MetaReferenceTally::quoted(change.oldName));
        ++tally.updatedRows;
    }
    return tally.toResult(kind);
}

MetaReferenceRepairResult RelationPresetReferences::repairRelations(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(kPresetTable)) return tally.toResult(MetaReferenceTally::Kind::Removed);
    for (const SqlRow& row : m_store.selectRows(kPresetTable, kColumns)) {
        const SqlValue& id = row.value(kPresetId);
        const QString child = row.value(kChildEntity).toText();
        // Without the entity's names every reference would look missing and the preset would be
        // emptied, so relations of an unknown child entity are passed over.
        if (id.isNull() || !existing.hasEntity(child)) continue;
        const QSet<QString>& names = existing.names(child);
        const SqlValue& oldPreset = row.value(kFixedPreset);
        const SqlValue& oldDisplay = row.value(kDisplayFields);
        SqlValue newPreset = oldPreset;
        SqlValue newDisplay = oldDisplay;
        CleanedPreset presetCounts;
        QStringList droppedDisplay;
        if (!FieldReferenceRules::isMalformed(oldPreset)) {
            Json preset = storedPreset(oldPreset);
            presetCounts = cleanPresetMap(preset, names);
            newPreset = MetaJson::encode(preset);
        }
        if (!FieldReferenceRules::isMalformed(oldDisplay)) {
            const QStringList display =
                FieldReferenceRules::decodeList(FieldReferenceRules::decodeJson(oldDisplay)).value_or(QStringList{});
            const auto cleaned = FieldReferenceCleaning::cleanList(display, names);
            droppedDisplay = cleaned.dropped;
            newDisplay = FieldReferenceRules::storedListValue(cleaned.list);
        }
        // Display names and preset references share one counter; width hints have their own. Two
        // names dropped from the display list and one from the preset add 3.
        tally.references += presetCounts.removedRefs + droppedDisplay.size();
        tally.widthHints += presetCounts.removedWidthHints;
        if (!FieldReferenceRules::differs(oldPreset, newPreset) &&
            !FieldReferenceRules::differs(oldDisplay, newDisplay))
            continue;
        m_store.updateById(kPresetTable, id, {{kFixedPreset, newPreset}, {kDisplayFields, newDisplay}});
        const QString prefix = QStringLiteral("meta_relation#%1 ").arg(id.toText());
        if (!droppedDisplay.isEmpty())
            tally.log(prefix + QStringLiteral("display_fields removed: ") + droppedDisplay.join(QStringLiteral(", ")));
        // Each column gets its own line, and only if something was removed from it.
        if (presetCounts.removedRefs > 0 || presetCounts.removedWidthHints > 0)
            tally.log(prefix + QStringLiteral("fixed_preset cleaned: removedRefs=%1, removedWidthHints=%2")
                                   .arg(presetCounts.removedRefs)
                                   .arg(presetCounts.removedWidthHints));
        ++tally.updatedRows;
    }
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
