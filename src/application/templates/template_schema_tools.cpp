/*
 * Brings schema and metadata JSON into normal forms that do not depend on the order of tables,
 * columns or rows, and hashes those forms into fingerprints. buildManifest ties this together: it
 * takes the schema, meta and seed fingerprints first, since the template fingerprint is computed
 * from them. Metadata is normalised by one helper for both hashing and normalizeMeta, so the two
 * agree on what counts. Separately, one group of functions clears collapsed state in a copy of the
 * metadata and another detects it, both recognising the same key names. Any change to the sorting,
 * filtering or encoding changes the fingerprints of unchanged content.
 */
#include "application/templates/template_schema_tools.h"

#include "core/utils/bounded_json.h"
#include "core/utils/fnv64.h"
#include "application/templates/canonical_json.h"
#include "data/sqlite/table_roles.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Json = TemplateSchemaTools::Json;

QString templateToolsText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string templateToolsUtf8(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The member as text; the empty text when it is missing or null.
QString templateToolsMemberText(const Json& object, const char* name) {
    // A value that is not an object, such as a column given as a bare string, reads as if the
    // member were missing.
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return CanonicalJson::textForm(*it);
}

QString templateToolsKey(const QString& key) {
    return key.trimmed().toLower();
}

// Orders UTF-8 texts by their UTF-16 code units, as the package format
// sorts names and rows. Byte order is code point order, which differs from
// UTF-16 order only between a character above U+FFFF (a surrogate pair,
// D800..DBFF first) and one of U+E000..U+FFFF; only the first differing
// character is decoded.
bool templateToolsUtf16Less(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common && a[i] == b[i]) ++i;
    // One text is a prefix of the other, so the shorter goes first: "ab" before "abc". Equal texts
    // give false, as std::sort requires.
    if (i == common) return a.size() < b.size();
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
    // The loop above has stepped back to the lead byte. For é (C3 A9) and è (C3 A8) the first
    // difference is the second byte, so i moves back to C3. The bytes before the difference are
    // equal, so the same i suits both texts.
    const auto decode = [i](const std::string& text) -> char32_t {
        const auto byte = [&](std::size_t at) -> char32_t {
            // Reading past the end gives 0, so a sequence cut short does not run off the string.
            return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
        };
        const char32_t lead = byte(i);
        if (lead < 0x80) return lead;
        if (lead < 0xE0) return ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        if (lead < 0xF0) return ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        return ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    };
    // U+1F600 gives D800 + (F600 >> 10) = D83D, so it sorts before U+FF01 although its code point
    // is higher.
    const auto firstUnit = [](char32_t cp) -> char32_t { return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp; };
    const char32_t ca = decode(a);
    const char32_t cb = decode(b);
    if (firstUnit(ca) != firstUnit(cb)) return firstUnit(ca) < firstUnit(cb);
    // Two characters above U+FFFF with the same high surrogate differ only in the low one, which
    // rises with the code point.
    return ca < cb;
}

// The member names of an object in ascending order.
std::vector<std::string> templateToolsSortedNames(const Json& object) {
    std::vector<std::string> names;
    names.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
    std::sort(names.begin(), names.end(), templateToolsUtf16Less);
    return names;
}

// An object with its members, and those of the objects it holds, in
// ascending order of name; an array's object elements sorted the same way,
// every other element (an array included) kept as it is.
Json templateToolsSortMap(const Json& object) {
    // ordered_json keeps insertion order, so adding the members by sorted name is what fixes their
    // order.
    Json result = Json::object();
    for (const std::string& key : templateToolsSortedNames(object)) {
        const Json& value = object[key];
        if (value.is_object()) {
            result[key] = templateToolsSortMap(value);
        } else if (value.is_array()) {
            Json array = Json::array();
            for (const Json& element : value) array.push_back(element.is_object() ? templateToolsSortMap(element) : element);
            result[key] = std::move(array);
        } else {
            result[key] = value;
        }
    }
    return result;
}

// One table of normalised metadata: its rows as canonical texts in their
// order, and, when asked for, the sorted rows themselves.
struct TemplateToolsMetaTable {
    std::string name;
    std::vector<std::pair<std::string, Json>> rows;
};

bool templateToolsIsRuntimeKeyOfRow(const Json& row);

// Members that are not arrays and rows that are not objects are dropped. A table whose rows are
// all dropped still stays with an empty list, so an empty table and an absent one give different
// hash input. Duplicate rows are kept.
std::vector<TemplateToolsMetaTable> templateToolsNormalizedMeta(const Json& meta, bool keepRows) {
    std::vector<TemplateToolsMetaTable> tables;
    if (!meta.is_object()) return tables;
    for (const std::string& key : templateToolsSortedNames(meta)) {
        const Json& rows = meta[key];
        if (!rows.is_array()) continue;
        const bool isAppMeta = key == "app_meta";
        TemplateToolsMetaTable table{key, {}};
        table.rows.reserve(rows.size());
        for (const Json& row : rows) {
            if (!row.is_object()) continue;
            // Rows that describe one database rather than its template must not influence the
            // fingerprint, so they go before sorting and hashing.
            if (isAppMeta && templateToolsIsRuntimeKeyOfRow(row)) continue;
            Json sorted = templateToolsSortMap(row);
            std::string text = CanonicalJson::encode(sorted);
            // Without keepRows the second half is a null JSON value, and only the text is held for
            // each row.
            table.rows.emplace_back(std::move(text), keepRows ? std::move(sorted) : Json());
        }
        // Sorting by the whole canonical text makes the result independent of the order in which
        // the rows were read.
        std::sort(table.rows.begin(), table.rows.end(),
                  [](const auto& a, const auto& b) { return templateToolsUtf16Less(a.first, b.first); });
        tables.push_back(std::move(table));
    }
    return tables;
}

// Expects a key already passed through templateToolsKey: "collapsedGroups" matches only once
// lower-cased.
bool templateToolsIsCollapsedKey(const QString& k) {
    return k == u"collapsed_json" || k == u"collapsed" || k == u"collapsedgroups" || k == u"collapsed_groups";
}

// Reads a whole text as JSON; none when it is not JSON.
std::optional<Json> templateToolsDecode(const QString& text) {
    // The temporary string lives until the end of this full expression, so the view stays valid
    // throughout the parse.
    Json decoded = BoundedJson::parse(std::string_view(templateToolsUtf8(text)));
    if (decoded.is_discarded()) return std::nullopt;
    return decoded;
}

// Whole text as a decimal integer, blanks around and a sign allowed.
std::optional<qint64> templateToolsInteger(const QString& text) {
    // " +12 " gives 12, while "1.0", "++5" and a blank text give none.
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'+')) trimmed.remove(0, 1);
    if (trimmed.isEmpty() || trimmed.startsWith(u'+')) return std::nullopt;
    for (qsizetype i = trimmed.startsWith(u'-') ? 1 : 0; i < trimmed.size(); ++i) {
        // isDigit also accepts digits of other scripts, so the ASCII bound is needed as well.
        if (!trimmed[i].isDigit() || trimmed[i].unicode() > 0x7f) return std::nullopt;
    }
    bool ok = false;
    // A lone "-" passes the loop without a digit being checked and fails here, as does a number
    // beyond 64 bits.
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A row with a missing or null key yields the empty text, which counts as a runtime key, so such a
// row is left out too.
bool templateToolsIsRuntimeKeyOfRow(const Json& row) {
    return TemplateSchemaTools::isTemplateRuntimeKey(templateToolsMemberText(row, "key"));
}

}  // namespace

const QStringList& TemplateSchemaTools::replaceableMetaTables() { return TableRoles::tables(TableRoles::TemplateOwned); }

bool TemplateSchemaTools::isTemplateRuntimeKey(QStringView key) {
    // Entries must be lower-case, because the lookup uses the lower-cased key. Adding or removing
    // one changes the metadata fingerprint of every package whose app_meta holds that key.
    static const QSet<QString> runtimeKeys = {
        QStringLiteral("db_title"),
        QStringLiteral("db_id"),
        QStringLiteral("db_refresh_hash"),
        QStringLiteral("db_kind"),
        QStringLiteral("db_version"),
        QStringLiteral("schema_version"),
        QStringLiteral("meta_version"),
        QStringLiteral("product_uid"),
        QStringLiteral("template_uid"),
        QStringLiteral("template_family_uid"),
        QStringLiteral("template_version"),
        QStringLiteral("template_fingerprint"),
        QStringLiteral("schema_fingerprint"),
        QStringLiteral("meta_fingerprint"),
        QStringLiteral("seed_fingerprint"),
        QStringLiteral("template_installed_at"),
        QStringLiteral("template_seed_rows"),
        QStringLiteral("origin_db_id"),
        QStringLiteral("template_updated_at"),
        QStringLiteral("template_published_at"),
        QStringLiteral("template_override_at"),
        QStringLiteral("db_hash_snapshot"),
        QStringLiteral("last_entity_key"),
        QStringLiteral("builder_last_entity_key"),
        QStringLiteral("sync_log_pruned_at"),
    };
    const QString k = templateToolsKey(key.toString());
    return k.isEmpty() || k.startsWith(u"cloud_") || runtimeKeys.contains(k);
}

TemplateSchemaTools::Json TemplateSchemaTools::buildManifest(const std::optional<QString>& fromTemplateFingerprint,
                                                             const Json& meta, const Json& schemaTables,
                                                             const Json& seed, const QString& templateFamilyUid,
                                                             const QString& templateUid) {
    // schemaFingerprint expects an object with a "tables" member, so the bare array is wrapped
    // first.
    Json schema = Json::object();
    schema["tables"] = schemaTables;
    const QString schemaPrint = schemaFingerprint(schema);
    const QString metaPrint = metaFingerprint(meta);
    std::optional<QString> seedPrint;
    // An empty seed, or one that is not an object, leaves this unset. It then appears neither in
    // the manifest nor in the template fingerprint.
    if (seed.is_object() && !seed.empty()) seedPrint = metaFingerprint(seed);

    // Counts rows as given, before normalising: app_meta with three rows, one of them db_id,
    // counts 3 although only two are hashed. Meta is searched before seed, and the first holder
    // that has the table decides, with 0 if its value is not an array.
    const auto rowCount = [&](const std::string& table) -> std::int64_t {
        for (const Json* holder : {&meta, &seed}) {
            if (!holder->is_object()) continue;
            const auto it = holder->find(table);
            if (it != holder->end()) return it->is_array() ? static_cast<std::int64_t>(it->size()) : 0;
        }
        return 0;
    };

    Json tables = Json::array();
    if (schemaTables.is_array()) {
        for (const Json& table : schemaTables) {
            Json entry = Json::object();
            // A table without a name still gets an entry, with a null name and a row count of 0,
            // whereas normalizeSchema drops it.
            const Json name = table.is_object() && table.contains("name") ? table["name"] : Json();
            entry["name"] = name;
            Json columns = Json::array();
            if (table.is_object() && table.contains("columns") && table["columns"].is_array()) {
                // Columns keep the order of the schema here; only the fingerprint works on sorted
                // ones.
                for (const Json& column : table["columns"]) {
                    const QString columnName = templateToolsMemberText(column, "name");
                    if (!columnName.isEmpty()) columns.push_back(templateToolsUtf8(columnName));
                }
            }
            entry["columns"] = std::move(columns);
            entry["row_count"] = name.is_null() ? 0 : rowCount(templateToolsUtf8(CanonicalJson::textForm(name)));
            tables.push_back(std::move(entry));
        }
    }

    // Sorts a copy, since the shared list has an order of its own that other callers rely on.
    QStringList replaceable = replaceableMetaTables();
    std::sort(replaceable.begin(), replaceable.end());
    Json replaceableJson = Json::array();
    for (const QString& table : replaceable) replaceableJson.push_back(templateToolsUtf8(table));

    // Members are written in insertion order, so moving one of these assignments changes the
    // manifest's text.
    Json manifest = Json::object();
    manifest["tables"] = std::move(tables);
    manifest["product_uid"] = templateToolsUtf8(kProductUid);
    manifest["template_uid"] = templateToolsUtf8(templateUid);
    manifest["template_family_uid"] = templateToolsUtf8(templateFamilyUid);
    // declaredReplaceableMetaTablesFromManifest accepts the table list only with a version above 0
    // and a complete flag of true, so these two must accompany the list.
    manifest["meta_manifest_version"] = 1;
    manifest["meta_payload_complete"] = true;
    manifest["replaceable_meta_tables"] = std::move(replaceableJson);
    // A blank fingerprint is omitted rather than written empty, which the reader below would treat
    // as none in either case.
    if (fromTemplateFingerprint && !fromTemplateFingerprint->trimmed().isEmpty()) {
        manifest["from_template_fingerprint"] = templateToolsUtf8(fromTemplateFingerprint->trimmed());
    }
    manifest["schema_fingerprint"] = templateToolsUtf8(schemaPrint);
    manifest["meta_fingerprint"] = templateToolsUtf8(metaPrint);
    if (seedPrint) manifest["seed_fingerprint"] = templateToolsUtf8(*seedPrint);
    manifest["template_fingerprint"] = templateToolsUtf8(templateFingerprint(metaPrint, schemaPrint, seedPrint));
    return manifest;
}

QString TemplateSchemaTools::schemaFingerprint(const Json& schema) {
    return _fnv1a64Hex(CanonicalJson::encode(normalizeSchema(schema)));
}

QString TemplateSchemaTools::metaFingerprint(const Json& meta) {
    // The canonical text of the normalised metadata, fed to the hash piece
    // by piece from the rows' sort keys: the whole text is never built.
    Fnv64 hash;
    // FNV-1a works byte by byte, so hashing the pieces in turn gives the same result as hashing
    // the joined text.
    const auto add = [&hash](const std::string& text) { hash.addAscii(text.data(), text.size()); };
    add("{");
    bool firstTable = true;
    // Punctuation is added by hand around the row texts: table "t" with rows A and B feeds
    // {"t":[A,B]}, and metadata without tables feeds {}. This must stay in step with the canonical
    // encoding of what normalizeMeta returns.
    for (const TemplateToolsMetaTable& table : templateToolsNormalizedMeta(meta, false)) {
        if (!firstTable) add(",");
        firstTable = false;
        add(CanonicalJson::encode(Json(table.name)));
        add(":[");
        bool firstRow = true;
        for (const auto& row : table.rows) {
            if (!firstRow) add(",");
            firstRow = false;
            add(row.first);
        }
        add("]");
    }
    add("}");
    return hash.hex();
}

// The parameters start with meta, but the joined text starts with schema. Both are QString, so
// swapped arguments would compile and give another fingerprint.
QString TemplateSchemaTools::templateFingerprint(const QString& metaFingerprint, const QString& schemaFingerprint,
                                                 const std::optional<QString>& seedFingerprint) {
    QString joined = schemaFingerprint + QStringLiteral("::") + metaFingerprint;
    if (seedFingerprint && !seedFingerprint->isEmpty()) joined += QStringLiteral("::") + *seedFingerprint;
    return _fnv1a64Hex(templateToolsUtf8(joined));
}

TemplateSchemaTools::Json TemplateSchemaTools::normalizeSchema(const Json& schema) {
    Json result = Json::object();
    // Set before the input is checked, so a malformed schema and one without tables normalise to
    // the same value.
    result["tables"] = Json::array();
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array()) return result;

    std::vector<std::pair<QString, Json>> tables;
    for (const Json& table : schema["tables"]) {
        if (!table.is_object()) continue;
        const QString name = templateToolsMemberText(table, "name");
        if (name.isEmpty()) continue;
        std::vector<std::pair<QString, Json>> columns;
        const auto columnsIt = table.find("columns");
        if (columnsIt != table.end() && columnsIt->is_array()) {
            for (const Json& column : *columnsIt) {
                if (!column.is_object()) continue;
                const QString columnName = templateToolsMemberText(column, "name");
                if (columnName.isEmpty()) continue;
                // Only a JSON true sets a flag; a missing member, 1 or the text "true" reads as
                // false.
                const auto flag = [&](const char* member) {
                    const auto it = column.find(member);
                    return it != column.end() && it->is_boolean() && it->get<bool>();
                };
                const auto typeIt = column.find("type");
                // A missing or null type becomes "text", so it normalises like a column declared
                // "TEXT".
                const QString type = typeIt == column.end() || typeIt->is_null()
                                         ? QStringLiteral("text")
                                         : CanonicalJson::textForm(*typeIt).toLower();
                // Only the members copied here reach the fingerprint; anything else in the
                // column's descriptor is ignored.
                Json descriptor = Json::object();
                descriptor["name"] = templateToolsUtf8(columnName);
                descriptor["type"] = templateToolsUtf8(type);
                descriptor["nullable"] = flag("nullable");
                descriptor["pk"] = flag("pk");
                descriptor["unique"] = flag("unique");
                const auto defaultIt = column.find("default");
                // A null default is treated as no default; other values keep their JSON type.
                if (defaultIt != column.end() && !defaultIt->is_null()) descriptor["default"] = *defaultIt;
                columns.emplace_back(columnName, std::move(descriptor));
            }
        }
        // QString compares by UTF-16 code unit and case-sensitively, the same order as
        // templateToolsUtf16Less. The stable sort keeps columns of equal name in input order.
        std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json columnArray = Json::array();
        for (auto& column : columns) columnArray.push_back(std::move(column.second));
        Json entry = Json::object();
        entry["name"] = templateToolsUtf8(name);
        entry["columns"] = std::move(columnArray);
        tables.emplace_back(name, std::move(entry));
    }
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& table : tables) result["tables"].push_back(std::move(table.second));
    return result;
}

TemplateSchemaTools::Json TemplateSchemaTools::normalizeMeta(const Json& meta) {
    Json result = Json::object();
    // The tables arrive sorted by name, so inserting them in turn keeps that order in the result.
    for (TemplateToolsMetaTable& table : templateToolsNormalizedMeta(meta, true)) {
        Json array = Json::array();
        for (auto& row : table.rows) array.push_back(std::move(row.second));
        result[table.name] = std::move(array);
    }
    return result;
}

TemplateSchemaTools::Json TemplateSchemaTools::sanitizeTemplateRuntimeUiState(const Json& meta) {
    Json result = Json::object();
    if (!meta.is_object()) return result;
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        if (!it->is_array()) {
            result[it.key()] = *it;
            continue;
        }
        Json rows = Json::array();
        // Passing true marks the row level, where text columns holding JSON are decoded and
        // cleared as well. Rows that are not objects are copied, and row order is kept.
        for (const Json& row : *it) rows.push_back(row.is_object() ? _sanitizeRuntimeUiMap(row, true) : row);
        result[it.key()] = std::move(rows);
    }
    return result;
}

bool TemplateSchemaTools::containsRuntimeUiState(const Json& value, const std::optional<QString>& key) {
    if (key) {
        const QString k = templateToolsKey(*key);
        // Under a collapsed key the value's emptiness alone decides and nothing below it is
        // searched: {"collapsed":[]} gives false, {"collapsed":["A"]} gives true.
        if (templateToolsIsCollapsedKey(k)) return !_isEmptyRuntimeUiValue(value);
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (containsRuntimeUiState(it.value(), templateToolsText(it.key()))) return true;
        }
        return false;
    }
    if (value.is_array()) {
        for (const Json& element : value) {
            // Elements are checked without a key, so a string inside an array is never decoded as
            // JSON.
            if (containsRuntimeUiState(element)) return true;
        }
        return false;
    }
    if (value.is_string() && key && _isJsonField(*key)) {
        const QString text = templateToolsText(value.get_ref<const std::string&>()).trimmed();
        if (text.isEmpty()) return false;
        const std::optional<Json> decoded = templateToolsDecode(text);
        // Text that is not valid JSON counts as holding no state. The decoded value is searched
        // without a key, so a decoded plain string ends the search.
        return decoded && containsRuntimeUiState(*decoded);
    }
    return false;
}

QString TemplateSchemaTools::mapSqliteType(const QString& declaredType) {
    const QString t = declaredType.toUpper();
    // The first match wins, so the order of the tests matters: "INTERVAL" gives integer because it
    // contains INT.
    if (t.contains(u"INT")) return QStringLiteral("integer");
    if (t.contains(u"CHAR") || t.contains(u"CLOB") || t.contains(u"TEXT")) return QStringLiteral("text");
    if (t.contains(u"BLOB")) return QStringLiteral("blob");
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB") || t.contains(u"NUM"))
        return QStringLiteral("real");
    if (t.contains(u"DATE") || t.contains(u"TIME")) return QStringLiteral("datetime");
    return QStringLiteral("text");
}

QString TemplateSchemaTools::productUidFromManifest(const Json& manifest) {
    const QString uid = templateToolsMemberText(manifest, "product_uid").trimmed();
    // A missing, null or blank member falls back to the built-in uid.
    return uid.isEmpty() ? kProductUid : uid;
}

QString TemplateSchemaTools::templateFamilyUidFromManifest(const Json& manifest, const QString& templateUid) {
    const QString uid = templateToolsMemberText(manifest, "template_family_uid").trimmed();
    // A template without a family uid counts as a family of its own, under its own uid.
    return uid.isEmpty() ? templateUid : uid;
}

std::optional<QString> TemplateSchemaTools::fromTemplateFingerprintFromManifest(const Json& manifest) {
    const QString fingerprint = templateToolsMemberText(manifest, "from_template_fingerprint").trimmed();
    if (fingerprint.isEmpty()) return std::nullopt;
    return fingerprint;
}

std::optional<QSet<QString>> TemplateSchemaTools::declaredReplaceableMetaTablesFromManifest(const Json& manifest) {
    if (!manifest.is_object()) return std::nullopt;
    const auto complete = manifest.find("meta_payload_complete");
    // Only a JSON true is accepted; the text "true" or the number 1 makes the whole declaration
    // count as absent.
    if (complete == manifest.end() || !complete->is_boolean() || !complete->get<bool>()) return std::nullopt;
    // The version is read through its text form, so a version stored as text is accepted like a
    // number.
    const std::optional<qint64> version = templateToolsInteger(templateToolsMemberText(manifest, "meta_manifest_version"));
    if (!version || *version <= 0) return std::nullopt;
    const auto tables = manifest.find("replaceable_meta_tables");
    if (tables == manifest.end() || !tables->is_array()) return std::nullopt;
    // An empty list gives an empty set, which callers can tell apart from none.
    QSet<QString> declared;
    for (const Json& table : *tables) {
        const QString name = CanonicalJson::textForm(table).trimmed();
        if (!name.isEmpty()) declared.insert(name);
    }
    return declared;
}

QString TemplateSchemaTools::_fnv1a64Hex(const std::string& utf8) {
    Fnv64 hash;
    hash.addAscii(utf8.data(), utf8.size());
    return hash.hex();
}

// Matches by name alone: "layout_json" qualifies by its suffix, and fixed_preset is the one name
// accepted without it.
bool TemplateSchemaTools::_isJsonField(const QString& key) {
    const QString k = templateToolsKey(key);
    return k.endsWith(u"_json") || k == u"fixed_preset";
}

bool TemplateSchemaTools::_isEmptyRuntimeUiValue(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_array() || value.is_object()) return value.empty();
    // A collapsed value may itself be JSON held as text, so the texts "[]", "{}" and "null" count
    // as empty. The match is exact after trimming: "[ ]" with a blank inside counts as state.
    const QString text = templateToolsKey(CanonicalJson::textForm(value));
    return text.isEmpty() || text == u"[]" || text == u"{}" || text == u"null";
}

TemplateSchemaTools::Json TemplateSchemaTools::_sanitizeRuntimeUiMap(const Json& object, bool topLevel) {
    Json result = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString k = templateToolsKey(templateToolsText(it.key()));
        const Json& value = it.value();
        // Must come before the general test, which matches this key too and would write an array
        // where the column holds JSON as text. Both key tests precede the type tests, so the value
        // is replaced whatever its type, under the key's original spelling.
        if (k == u"collapsed_json") {
            result[it.key()] = "[]";
        } else if (templateToolsIsCollapsedKey(k)) {
            result[it.key()] = Json::array();
        } else if (value.is_object()) {
            result[it.key()] = _sanitizeRuntimeUiMap(value, false);
        } else if (value.is_array()) {
            result[it.key()] = _sanitizeRuntimeUiList(value);
        } else if (topLevel && value.is_string() && _isJsonField(k)) {
            // Reached only for a row's own columns; text found deeper is copied as it stands.
            result[it.key()] = templateToolsUtf8(
                _sanitizeRuntimeUiJsonString(templateToolsText(value.get_ref<const std::string&>())));
        } else {
            result[it.key()] = value;
        }
    }
    return result;
}

QString TemplateSchemaTools::_sanitizeRuntimeUiJsonString(const QString& text) {
    const QString trimmed = text.trimmed();
    // Text that never mentions the word is returned untouched, blanks included, so columns without
    // such state keep their exact text.
    if (trimmed.isEmpty() || !trimmed.toLower().contains(u"collapsed")) return text;
    const std::optional<Json> decoded = templateToolsDecode(trimmed);
    if (!decoded) return text;
    // Re-encoding may change spacing: {"collapsedGroups": ["A"], "w": 1} comes back in canonical
    // form with an empty group list. Passing false means JSON text nested inside the decoded value
    // is not decoded again.
    if (decoded->is_object()) return CanonicalJson::encodeText(_sanitizeRuntimeUiMap(*decoded, false));
    if (decoded->is_array()) return CanonicalJson::encodeText(_sanitizeRuntimeUiList(*decoded));
    // A scalar has no members to clear and is only re-encoded.
    return CanonicalJson::encodeText(*decoded);
}

// Elements have no key of their own, so state can only sit in maps below them. This and
// _sanitizeRuntimeUiMap call each other down to any depth, keeping the number and order of
// elements.
TemplateSchemaTools::Json TemplateSchemaTools::_sanitizeRuntimeUiList(const Json& array) {
    Json result = Json::array();
    for (const Json& element : array) {
        if (element.is_object()) {
            result.push_back(_sanitizeRuntimeUiMap(element, false));
        } else if (element.is_array()) {
            result.push_back(_sanitizeRuntimeUiList(element));
        } else {
            result.push_back(element);
        }
    }
    return result;
}
