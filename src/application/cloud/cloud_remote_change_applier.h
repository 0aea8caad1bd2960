#pragma once

#include <nlohmann/json.hpp>

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <optional>

class DbExecutor;
class SqlValue;

// Writes changes received from the cloud into the local database, driven by
// its schema: only columns the local table has, only tables that hold
// records (registered in meta_entity) and the view templates; every
// operation other than "delete" is an upsert. View templates are matched by
// their template uid (the local id differs per device); other tables by
// `id`. Names are quoted and values bound; nothing here is logged in the
// change log.
//
// Each change is all or nothing without a transaction of its own: it writes
// through one statement (an upsert is an UPDATE by id, and an INSERT only
// when that UPDATE found no row), and one failing statement undoes only
// itself. Only on a table with triggers, whose statements may write other
// rows before failing, does a change run under a savepoint. The SQL texts
// are made once per table, column set and kind, so the connection's
// prepared statements are found again for every change of a page.
class CloudRemoteChangeApplier {
public:
    using Json = nlohmann::ordered_json;

    // What one apply did: written; nothing to change (or the record held
    // whole by a local edit); no record table here takes it; or this
    // database has no table, id column or data it could be written to.
    enum class Outcome { applied, ignored, refusedTable, notApplicable };

    explicit CloudRemoteChangeApplier(DbExecutor& db) : m_db(db) {}

    // Applies one change. `keep` names columns that must keep their local
    // value (unsent local edits); a keep of none leaves an upsert out
    // entirely. `held` (an object, or none) gives those columns' local values:
    // when the record is missing here (deleted by an earlier change of the
    // page) the inserted row takes them instead of the incoming ones, so the
    // local edit still holds once it is sent. SQL failures are raised; the
    // change has then written nothing.
    Outcome apply(const QString& table, const Json& id, const QString& op, const Json& data,
                  const std::optional<QSet<QString>>& keep = QSet<QString>(), const Json* held = nullptr);

    // The cached column names of a local table; empty for a missing table.
    const QStringList& tableColumns(const QString& table);
    // The template uid of a view template change: data's `template_uid`
    // when not blank, else the change's id as text, trimmed.
    static QString extractTemplateUid(const Json& id, const Json& data);
    // Forgets the cached columns, statements and record tables (after the
    // structure changed).
    void clearCaches();
    // Reads the record tables and the tables' triggers afresh at the next
    // change (an entity or a trigger may have been added since the last
    // page).
    void beginPage() {
        m_recordTables.reset();
        m_triggered.clear();
    }

private:
    // What the applier knows of one local table: its columns and the SQL
    // texts made for it so far.
    struct TableShape {
        QStringList columns;
        QSet<QString> columnSet;
        QString quoted;
        QString deleteSql;
        QString existsSql;
        // By the column names written, in order.
        QHash<QStringList, QString> updateSql;
        QHash<QStringList, QString> insertSql;
    };
    // Column names with the values written to them, which stay owned by the
    // change they come from.
    using Entries = QList<QPair<QString, const Json*>>;

    TableShape& _shape(const QString& table);
    Outcome _applyRecordChange(TableShape& shape, const Json& id, const QString& op, const Json& data,
                               const QSet<QString>* keep, const Json* held);
    // Inserts one row of the given column values.
    void _insertRow(TableShape& shape, const Entries& values);
    // Sets the values on the rows whose `id` equals `id`; the number of rows
    // changed.
    qint64 _updateRows(TableShape& shape, const Entries& values, const SqlValue& id);
    Outcome _applyTemplateChange(const Json& id, const QString& op, const Json& data);
    bool _acceptsTable(const QString& table);
    bool _hasTriggers(const QString& table);

    DbExecutor& m_db;
    QHash<QString, TableShape> m_shapes;
    std::optional<QSet<QString>> m_recordTables;
    QHash<QString, bool> m_triggered;
};
