#pragma once

#include <nlohmann/json.hpp>

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <optional>

class DbExecutor;

// Writes changes received from the cloud into the local database, driven by
// its schema: only columns the local table has, only tables that hold
// records (registered in meta_entity) and the view templates; every
// operation other than "delete" is an upsert. View templates are matched by
// their template uid (the local id differs per device); other tables by
// `id`. Names are quoted and values bound; nothing here is logged in the
// change log.
class CloudRemoteChangeApplier {
public:
    using Json = nlohmann::ordered_json;

    // What one apply did.
    enum class Outcome { applied, ignored, refusedTable };

    explicit CloudRemoteChangeApplier(DbExecutor& db) : m_db(db) {}

    // Applies one change. `keep` names columns that must keep their local
    // value (unsent local edits); a keep of none leaves an upsert out
    // entirely. SQL failures are raised.
    Outcome apply(const QString& table, const Json& id, const QString& op, const Json& data,
                  const std::optional<QSet<QString>>& keep = QSet<QString>());

    // The cached column names of a local table; empty for a missing table.
    const QStringList& tableColumns(const QString& table);
    // The template uid of a view template change: data's `template_uid`
    // when not blank, else the change's id as text, trimmed.
    static QString extractTemplateUid(const Json& id, const Json& data);
    // Forgets the cached columns and record tables (after the structure
    // changed).
    void clearCaches();
    // Reads the record tables afresh at the next change (an entity may have
    // been added since the last page).
    void beginPage() { m_recordTables.reset(); }

private:
    // Inserts one row of the given column values into the quoted table.
    void _insertRow(const QString& quotedTable, const QList<QPair<QString, Json>>& values);
    Outcome _applyTemplateChange(const Json& id, const QString& op, const Json& data);
    bool _acceptsTable(const QString& table);

    DbExecutor& m_db;
    QHash<QString, QStringList> m_columns;
    std::optional<QSet<QString>> m_recordTables;
};
