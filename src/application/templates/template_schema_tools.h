#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

// The template package format: its four JSON objects (schema, meta, seed,
// manifest), the normalised forms of schema and metadata, the fingerprints
// computed from them, the clearing and detection of grid group
// collapsed state (local to one screen, never part of a template), and the
// readers of the manifest. Pure functions over JSON values; nothing here
// touches a database.
//
// Meta and seed are objects from table name to an array of rows; a row is
// an object from column name to value. A fingerprint is the FNV-1a 64-bit
// hash of the value's canonical JSON text (CanonicalJson) in UTF-8, written
// as Fnv64::hexOf writes it.
class TemplateSchemaTools {
public:
    using Json = nlohmann::ordered_json;

    TemplateSchemaTools() = delete;

    static inline const QString kProductUid = QStringLiteral("brelloquin_app");

    // The metadata and configuration tables a template owns whole, in the
    // order they are added when missing.
    static const QStringList& replaceableMetaTables();
    // True when an app_meta key (trimmed, lower-cased) describes one
    // database rather than its template: empty, "cloud_..." or one of the
    // identity, fingerprint, time stamp and bookkeeping keys.
    static bool isTemplateRuntimeKey(QStringView key);

    // The manifest of a package, its members in their fixed order.
    // `schemaTables` is the schema's array of table descriptors. Throws
    // ArgumentError when a value cannot be encoded (a non-finite real).
    static Json buildManifest(const std::optional<QString>& fromTemplateFingerprint, const Json& meta,
                              const Json& schemaTables, const Json& seed, const QString& templateFamilyUid,
                              const QString& templateUid);

    static QString schemaFingerprint(const Json& schema);
    // Used for the meta and for the seed fingerprint.
    static QString metaFingerprint(const Json& meta);
    // The fingerprint of "schema::meta", or "schema::meta::seed" when a
    // non-empty seed fingerprint is given.
    static QString templateFingerprint(const QString& metaFingerprint, const QString& schemaFingerprint,
                                       const std::optional<QString>& seedFingerprint);

    static Json normalizeSchema(const Json& schema);
    static Json normalizeMeta(const Json& meta);

    // A copy of `meta` with every collapsed-group state cleared.
    static Json sanitizeTemplateRuntimeUiState(const Json& meta);
    // Whether collapsed-group state is left anywhere in the value; `key` is
    // the member name the value stands under, if any.
    static bool containsRuntimeUiState(const Json& value, const std::optional<QString>& key = std::nullopt);

    // The template type of a declared SQL column type. The one map of every
    // reader of a database's structure: the snapshot a package is made from
    // and the structure update that compares a database with a package, so
    // a database always reads as the types its own package declares. The
    // declared type, upper-cased: containing INT gives "integer"; else CHAR,
    // CLOB or TEXT "text"; else BLOB "blob"; else REAL, FLOA, DOUB or NUM
    // (NUMERIC, NUMBER(10,2)) "real"; else DATE or TIME "datetime"; else
    // (empty, BOOLEAN, DECIMAL ...) "text".
    static QString mapSqliteType(const QString& declaredType);

    static QString productUidFromManifest(const Json& manifest);
    static QString templateFamilyUidFromManifest(const Json& manifest, const QString& templateUid);
    static std::optional<QString> fromTemplateFingerprintFromManifest(const Json& manifest);
    // The replaceable tables a manifest declares; none for a manifest of an
    // older publisher (incomplete payload, no version or no list).
    static std::optional<QSet<QString>> declaredReplaceableMetaTablesFromManifest(const Json& manifest);

private:
    static QString _fnv1a64Hex(const std::string& utf8);
    static bool _isJsonField(const QString& key);
    static bool _isEmptyRuntimeUiValue(const Json& value);
    static Json _sanitizeRuntimeUiMap(const Json& object, bool topLevel);
    static QString _sanitizeRuntimeUiJsonString(const QString& text);
    static Json _sanitizeRuntimeUiList(const Json& array);
};
