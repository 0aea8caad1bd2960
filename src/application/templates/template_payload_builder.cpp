/*
 * Turns a database snapshot into the four JSON parts of a template: schema, metadata, seed and
 * manifest. The metadata passes through a chain of steps, each taking the whole object and
 * returning a changed copy, and nothing is kept between calls. The order of the chain matters,
 * because relations are resolved against the snapshot's view presets before those presets are
 * replaced by ones made from view_template. The template's identity is read from the unfiltered
 * metadata, and the manifest is built last from the finished parts.
 */
#include "application/templates/template_payload_builder.h"

#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/templates/canonical_json.h"
#include "application/templates/template_schema_tools.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// A member as text: missing or null as empty, a string as itself, any
// other value in its JSON text form.
QString payloadText(const Json& row, const char* key) {
    if (!row.is_object()) return {};
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    return CanonicalJson::textForm(*it);
}

// The whole trimmed text must be an integer that fits 64 bits: " 12 " gives 12, while "12a" and an
// empty text give none.
std::optional<qint64> payloadInteger(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The object elements of a member that is an array; none otherwise.
std::vector<Json> payloadRows(const Json& meta, const char* table) {
    std::vector<Json> rows;
    if (!meta.is_object()) return rows;
    const auto it = meta.find(table);
    if (it == meta.end() || !it->is_array()) return rows;
    for (const Json& row : *it)
        if (row.is_object()) rows.push_back(row);
    return rows;
}

// The string list of a value: a JSON array text whose elements are taken
// as trimmed texts, nulls and empty texts left out; anything else is empty.
QStringList payloadStringList(const Json& value) {
    if (value.is_null()) return {};
    // A list may be held as a JSON text or as a real array; both become the same text here. ["a","
    // b ",null,""] gives a and b.
    const QString text = CanonicalJson::textForm(value).trimmed();
    if (text.isEmpty()) return {};
    const QByteArray utf8 = text.toUtf8();
    const Json decoded = BoundedJson::parse(utf8);
    if (decoded.is_discarded() || !decoded.is_array()) return {};
    QStringList out;
    for (const Json& element : decoded) {
        if (element.is_null()) continue;
        const QString item = CanonicalJson::textForm(element).trimmed();
        if (!item.isEmpty()) out << item;
    }
    return out;
}

Json payloadMember(const Json& row, const char* key) {
    if (!row.is_object()) return nullptr;
    const auto it = row.find(key);
    return it == row.end() ? Json(nullptr) : *it;
}

Json payloadTextArray(const QStringList& items) {
    Json out = Json::array();
    for (const QString& item : items) out.push_back(item.toStdString());
    return out;
}

// An object whose member values are the object elements of each array
// member of `source`; other members are dropped.
Json payloadTablesOf(const Json& source) {
    // An array without object elements keeps its name with an empty array: {"a":[1,{"x":2}],"b":5}
    // gives {"a":[{"x":2}]}, and {"a":[1]} gives {"a":[]}.
    Json out = Json::object();
    if (!source.is_object()) return out;
    for (const auto& [name, value] : source.items()) {
        if (!value.is_array()) continue;
        Json rows = Json::array();
        for (const Json& row : value)
            if (row.is_object()) rows.push_back(row);
        out[name] = std::move(rows);
    }
    return out;
}

Json payloadObjectMember(const Json& snapshot, const char* key) {
    if (!snapshot.is_object()) return Json::object();
    const auto it = snapshot.find(key);
    return it != snapshot.end() && it->is_object() ? *it : Json::object();
}

}  // namespace

Json TemplatePayloadBuilder::buildTemplatePayloadFromPath(const QString& dbPath, const QString& mode,
                                                          const QString& templateUid) {
    Json snapshot;
    {
        CloudDbSnapshot::Options options;
        options.form = CloudDbSnapshot::Form::builder;
        options.readData = false;
        // The messages are declared before the reader and so outlive it; the block destroys the
        // reader before the payload is built.
        const CloudSchemaPublishMessages messages;
        std::unique_ptr<CloudDbSnapshot> reader = CloudDbSnapshot::open(dbPath, messages, options);
        snapshot = reader->payload();
    }
    return buildTemplatePayload(snapshot, mode, templateUid);
}

Json TemplatePayloadBuilder::buildTemplatePayload(const Json& snapshot, const QString& mode,
                                                  const QString& templateUid) {
    const Json schema = payloadObjectMember(snapshot, "schema");
    Json schemaTables = Json::array();
    if (const auto tables = schema.find("tables"); tables != schema.end() && tables->is_array())
        for (const Json& table : *tables)
            if (table.is_object()) schemaTables.push_back(table);
    // The unfiltered metadata is kept for the identity values read further down, which the filter
    // may drop.
    const Json rawMeta = payloadTablesOf(payloadObjectMember(snapshot, "meta"));
    const Json seed = payloadTablesOf(payloadObjectMember(snapshot, "seed"));

    // The relation step must run before _normalizeTemplatePresets, which replaces the view_preset
    // and view_preset_active rows that it searches.
    Json meta = _sanitizeTemplateMeta(rawMeta);
    meta = _normalizeTemplateRelationPresets(meta);
    meta = TemplateSchemaTools::sanitizeTemplateRuntimeUiState(meta);
    meta = _normalizeTemplatePresets(meta);
    meta = _completeTemplateMetaPayload(meta);
    // Tested on the finished metadata, since _normalizeTemplatePresets copies collapsed_json into
    // new rows after the clean-up.
    if (TemplateSchemaTools::containsRuntimeUiState(meta))
        throw StateError(QStringLiteral("Template payload contains local collapsed group state."));

    const QString family = _appMetaValue(rawMeta, QStringLiteral("template_family_uid"));
    const QString uid = _appMetaValue(rawMeta, QStringLiteral("template_uid"));
    const QString previousFingerprint = _appMetaValue(rawMeta, QStringLiteral("template_fingerprint"));
    const bool newVersion = mode == QLatin1String("new_version");
    QString familyUid = templateUid;
    // A new version takes the stored family, else the stored template uid, else the given uid:
    // with no family, a stored uid u1 and a given u2, the family is u1. Any other mode takes u2.
    if (newVersion) familyUid = !family.isEmpty() ? family : !uid.isEmpty() ? uid : templateUid;
    std::optional<QString> fromFingerprint;
    if (newVersion && !previousFingerprint.isEmpty()) fromFingerprint = previousFingerprint;

    Json result = Json::object();
    result["schema_json"] = Json{{"tables", schemaTables}};
    result["meta_json"] = meta;
    result["seed_json"] = seed;
    result["manifest_json"] =
        TemplateSchemaTools::buildManifest(fromFingerprint, meta, schemaTables, seed, familyUid, templateUid);
    return result;
}

// Must equal the entity_key of a relation's view_preset row character for character. Missing
// fields keep their place: order, item and order_id with nothing else give
// rel|order|item|order_id||||.
QString TemplatePayloadBuilder::relationScopeKey(const Json& relation) {
    QStringList parts{QStringLiteral("rel")};
    for (const char* key : {"entity_key", "child_entity", "foreign_key_in_child", "parent_field", "via_entity",
                            "via_parent_field", "via_child_field"})
        parts << payloadText(relation, key);
    return parts.join(QLatin1Char('|'));
}

QString TemplatePayloadBuilder::_appMetaValue(const Json& meta, const QString& key) {
    for (const Json& row : payloadRows(meta, "app_meta"))
        if (payloadText(row, "key").trimmed() == key) return payloadText(row, "value").trimmed();
    return {};
}

bool TemplatePayloadBuilder::_isTemplateRuntimeAppMetaKey(const QString& key) {
    return TemplateSchemaTools::isTemplateRuntimeKey(key);
}

Json TemplatePayloadBuilder::_sanitizeTemplateMeta(const Json& meta) {
    Json out = Json::object();
    for (const auto& [name, value] : meta.items()) {
        if (name != "app_meta" || !value.is_array()) {
            out[name] = value;
            continue;
        }
        Json kept = Json::array();
        for (const Json& row : value)
            if (!_isTemplateRuntimeAppMetaKey(payloadText(row, "key"))) kept.push_back(row);
        out[name] = std::move(kept);
    }
    return out;
}

// Copies the columns and totals of the preset that applies to a relation into the relation's own
// row, as fixed_preset and display_fields.
Json TemplatePayloadBuilder::_normalizeTemplateRelationPresets(const Json& meta) {
    Json out = meta;
    std::vector<Json> relations = payloadRows(meta, "meta_relation");
    if (relations.empty()) return out;
    // The hashes below hold pointers into this vector, so it must not change while they are in
    // use.
    const std::vector<Json> presets = payloadRows(meta, "view_preset");
    const std::vector<Json> actives = payloadRows(meta, "view_preset_active");

    QHash<qint64, const Json*> byId;
    QHash<QString, QList<const Json*>> byScope;
    for (const Json& preset : presets) {
        if (const auto id = payloadInteger(payloadText(preset, "id"))) byId.insert(*id, &preset);
        const QString scope = payloadText(preset, "entity_key");
        if (!scope.isEmpty()) byScope[scope].append(&preset);
    }
    QHash<QString, qint64> activeByScope;
    for (const Json& active : actives) {
        const QString scope = payloadText(active, "entity_key");
        const auto id = payloadInteger(payloadText(active, "preset_id"));
        if (!scope.isEmpty() && id) activeByScope.insert(scope, *id);
    }
    // Tries the active preset, then the scope's first preset named "base" in any letter case, then
    // its first preset. An active id without a matching preset falls through to the later choices.
    const auto scopedPreset = [&](const QString& scope) -> const Json* {
        if (const auto active = activeByScope.constFind(scope); active != activeByScope.cend()) {
            if (const auto preset = byId.constFind(*active); preset != byId.cend()) return *preset;
        }
        const auto list = byScope.constFind(scope);
        if (list == byScope.cend() || list->isEmpty()) return nullptr;
        for (const Json* preset : *list)
            if (payloadText(*preset, "name").trimmed().toLower() == QLatin1String("base")) return preset;
        return list->first();
    };

    Json rows = Json::array();
    for (Json& relation : relations) {
        // Starts from the relation's stored object, so members other than columns and totals
        // survive; text that is not a JSON object counts as empty.
        Json fixed = Json::object();
        {
            const QByteArray text = payloadText(relation, "fixed_preset").trimmed().toUtf8();
            if (!text.isEmpty()) {
                const Json decoded = BoundedJson::parse(text);
                if (!decoded.is_discarded() && decoded.is_object()) fixed = decoded;
            }
        }
        const Json* scoped = scopedPreset(relationScopeKey(relation));
        const QStringList columns = scoped ? payloadStringList(payloadMember(*scoped, "columns_json")) : QStringList();
        QStringList totals = scoped ? payloadStringList(payloadMember(*scoped, "totals_json")) : QStringList();
        QStringList display = payloadStringList(payloadMember(relation, "display_fields"));
        // The preset's columns win over the relation's own display_fields. With neither, the row
        // passes through unchanged.
        if (!columns.isEmpty()) display = columns;
        if (display.isEmpty()) {
            rows.push_back(std::move(relation));
            continue;
        }
        // Without totals from a preset, the ones already in fixed_preset are used, whether held as
        // an array or as a JSON text.
        if (totals.isEmpty()) {
            const Json own = payloadMember(fixed, "totals");
            if (own.is_array()) {
                for (const Json& element : own) {
                    const QString item = CanonicalJson::textForm(element).trimmed();
                    if (!item.isEmpty()) totals << item;
                }
            } else {
                totals = payloadStringList(own);
            }
        }
        // A total must belong to a shown column: display a, b with totals b, c keeps b.
        QStringList shownTotals;
        for (const QString& total : totals)
            if (display.contains(total)) shownTotals << total;
        fixed["columns"] = payloadTextArray(display);
        fixed["totals"] = payloadTextArray(shownTotals);
        relation["fixed_preset"] = CanonicalJson::encode(fixed);
        relation["display_fields"] = CanonicalJson::encode(payloadTextArray(display));
        rows.push_back(std::move(relation));
    }
    out["meta_relation"] = std::move(rows);
    return out;
}

// Rebuilds both preset tables from view_template; the preset rows found in the snapshot do not
// survive. Without templates, both tables come out empty.
Json TemplatePayloadBuilder::_normalizeTemplatePresets(const Json& meta) {
    Json out = meta;
    std::vector<Json> templates = payloadRows(meta, "view_template");
    if (templates.empty()) {
        out["view_preset"] = Json::array();
        out["view_preset_active"] = Json::array();
        return out;
    }
    // Ids are handed out in this order, so sorting makes them independent of the row order in the
    // snapshot, unless entity, name and id are all equal. An id that is not an integer counts as
    // 0.
    std::stable_sort(templates.begin(), templates.end(), [](const Json& a, const Json& b) {
        if (const int c = QString::compare(payloadText(a, "entity_key"), payloadText(b, "entity_key")); c != 0)
            return c < 0;
        if (const int c = QString::compare(payloadText(a, "name"), payloadText(b, "name")); c != 0) return c < 0;
        return payloadInteger(payloadText(a, "id")).value_or(0) < payloadInteger(payloadText(b, "id")).value_or(0);
    });

    Json presets = Json::array();
    // Ordered by entity key: the active rows follow that order.
    std::map<QString, qint64> firstOf;
    QHash<QString, qint64> baseOf;
    QHash<QString, int> countOf;
    // Ids run across all entities while sort_order restarts for each: entity a with two templates
    // and b with one give ids 1, 2, 3 and sort orders 1, 2, 1.
    qint64 runningId = 1;
    for (const Json& tpl : templates) {
        const QString entity = payloadText(tpl, "entity_key");
        const QString name = payloadText(tpl, "name");
        if (entity.isEmpty() || name.isEmpty()) continue;
        const int sortOrder = ++countOf[entity];
        const QString uid = payloadText(tpl, "template_uid").trimmed();
        // Without a stored uid the running id keeps the text distinct: entity order, name "My
        // View" and id 3 give tpl::order::my_view::3.
        const QString presetUid =
            !uid.isEmpty() ? QStringLiteral("tpl::") + uid
                           : QStringLiteral("tpl::%1::%2::%3")
                                 .arg(entity, name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')))
                                 .arg(runningId);
        Json row = Json::object();
        row["id"] = runningId;
        row["entity_key"] = entity.toStdString();
        row["name"] = name.toStdString();
        row["preset_uid"] = presetUid.toStdString();
        row["sort_order"] = sortOrder;
        // Each row gets all seven members, null where the template has none, so the rows share one
        // column set.
        for (const char* key : {"columns_json", "widths_json", "filters_json", "group_by_json", "totals_json",
                                "sort_json", "collapsed_json"})
            row[key] = payloadMember(tpl, key);
        row["is_template"] = 0;
        presets.push_back(std::move(row));
        firstOf.emplace(entity, runningId);
        if (name.toLower() == QLatin1String("base")) baseOf.insert(entity, runningId);
        ++runningId;
    }
    // One row per entity, naming its "base" preset or else its first: "All" with id 1 and "Base"
    // with id 2 give 2.
    Json active = Json::array();
    for (const auto& [entity, first] : firstOf)
        active.push_back(Json{{"entity_key", entity.toStdString()}, {"preset_id", baseOf.value(entity, first)}});
    out["view_preset"] = std::move(presets);
    out["view_preset_active"] = std::move(active);
    return out;
}

// Adds an empty array for each listed table that is missing; tables already present, empty ones
// included, stay as they are.
Json TemplatePayloadBuilder::_completeTemplateMetaPayload(const Json& meta) {
    Json out = meta;
    for (const QString& table : TemplateSchemaTools::replaceableMetaTables()) {
        const std::string name = table.toStdString();
        if (!out.contains(name)) out[name] = Json::array();
    }
    return out;
}
