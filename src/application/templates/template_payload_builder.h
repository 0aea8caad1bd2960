#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// Turns a database file into the four objects of a template package
// (schema_json, meta_json, seed_json, manifest_json, in this order) for
// publishing to the template catalog.
//
// The file is read once through the builder's snapshot on a connection of
// its own (metadata and seed tables only: the rows of ordinary tables are
// never read), so the cost does not grow with the user's data. The metadata
// is then prepared so that it carries only what a template should carry:
// - app_meta loses the rows that describe this one database (identity,
//   template identity, fingerprints, cloud state);
// - each relation section's chosen grid columns and totals go into the
//   relation's fixed preset;
// - collapsed-group state is cleared (and its absence checked);
// - the user's own grid presets are replaced by presets made from the saved
//   view templates, with one active preset per entity;
// - every replaceable metadata table is present.
//
// Nothing is written to the file; the builder keeps nothing between calls.
// Pure functions, safe to run on a worker thread.
class TemplatePayloadBuilder {
public:
    using Json = nlohmann::ordered_json;

    TemplatePayloadBuilder() = delete;

    // `mode` "new_version" continues the database's template family and
    // names its current template fingerprint as the one this version
    // follows; any other mode makes a new template family `templateUid`.
    // Fails with the snapshot's failure for a file that cannot be read, with
    // a StateError when collapsed-group state survives the clearing, and
    // with the encoder's ArgumentError for a value JSON cannot hold.
    static Json buildTemplatePayloadFromPath(const QString& dbPath, const QString& mode, const QString& templateUid);

    // The same over an already read snapshot payload (its schema, meta and
    // seed members).
    static Json buildTemplatePayload(const Json& snapshot, const QString& mode, const QString& templateUid);

    // The key under which the record form keeps the grid presets of a
    // relation section: "rel" and the relation's seven key columns joined
    // by "|".
    static QString relationScopeKey(const Json& relation);

private:
    static Json _sanitizeTemplateMeta(const Json& meta);
    static bool _isTemplateRuntimeAppMetaKey(const QString& key);
    static Json _normalizeTemplateRelationPresets(const Json& meta);
    static Json _normalizeTemplatePresets(const Json& meta);
    static Json _completeTemplateMetaPayload(const Json& meta);
    static QString _appMetaValue(const Json& meta, const QString& key);
};
