#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class DbExecutor;
class SqliteConnection;

// What every logged write consults but what rarely changes: the cloud link
// and write block of the database (app_meta) and whether an entity has any
// enabled record edit rule (meta_rule). Answers are kept until something may
// have changed them: a commit by another connection (PRAGMA data_version),
// or a row this connection wrote to
// app_meta or meta_rule. refresh() checks that with one statement and drops
// what may be stale; call it before each write that uses the answers.
class EntityRepoWriteState {
public:
    struct CloudState {
        // The linked cloud database; none when not linked.
        std::optional<QString> dbName;
        // Why writes are refused while linked; none when they are not.
        std::optional<QString> blockReason;
    };

    explicit EntityRepoWriteState(std::shared_ptr<SqliteConnection> connection);

    void refresh();

    const std::optional<CloudState>& cloud() const { return m_cloud; }
    void setCloud(CloudState state) { m_cloud = std::move(state); }

    // Whether the entity has an enabled rule of scope "record"; true when that
    // cannot be read (the caller's check then decides), and only a reading
    // that succeeded is kept.
    bool hasRecordRules(DbExecutor& db, const QString& entityKey);

private:
    struct Versions {
        qint64 data = 0;
        quint64 watchedWrites = 0;
        bool operator==(const Versions&) const = default;
    };

    std::shared_ptr<SqliteConnection> m_connection;
    std::optional<Versions> m_versions;
    std::optional<CloudState> m_cloud;
    QHash<QString, bool> m_recordRules;
};
