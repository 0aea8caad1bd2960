#pragma once

#include "domain/meta/meta_registry.h"

#include <QString>

#include <optional>

class DbExecutor;

// The metadata tables of a database file (the fourteen meta_ tables and the
// key-value table app_meta) and the registry built from them. Borrows the
// executor and never closes it; holds no other state, so make one where
// needed. SQL errors propagate unchanged; bad metadata never fails a load
// (see MetaRowReader).
class MetaRepo {
public:
    explicit MetaRepo(DbExecutor& executor) : m_executor(executor) {}

    // Creates missing metadata tables and their two unique indexes and adds
    // the columns that older files lack. Safe on every open: it changes
    // nothing on a current database. Runs without a transaction, so a
    // failure leaves the steps before it done; the unique indexes fail on
    // files whose rows already break them.
    void ensureSchema();
    // The part of ensureSchema that the edit rules need: meta_rule and the
    // columns older files lack, nothing else.
    void ensureRuleTable();

    // Runs ensureSchema, then reads each metadata table once and builds the
    // registry: one EntityMeta per meta_entity row with a non-empty key.
    // Rows of other tables whose entity has no meta_entity row are ignored.
    MetaRegistry loadRegistry();

    // Creates app_meta when missing. ensureSchema does not: its writers do.
    void ensureAppMeta();
    // The text of a key; none when the key has no row, its value is NULL, or
    // no writer has created app_meta yet.
    std::optional<QString> getAppMeta(const QString& key);
    // Stores a value, replacing an earlier one (creates app_meta when missing).
    void setAppMeta(const QString& key, const QString& value);
    // Stores a value only when the key has no row yet, so that identity keys
    // (db_id, db_kind, db_version) keep their first value.
    void setAppMetaIfAbsent(const QString& key, const QString& value);

private:
    DbExecutor& m_executor;
};
