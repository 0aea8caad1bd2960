#pragma once

#include "application/records/resource_booking_validator.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

class DbExecutor;

// The resource booking rules of a database: the tables resource_rule and
// resource_rule_item, created on first use. Borrows the executor and never
// closes it; made for one piece of work and dropped afterwards. SQL errors
// reach the caller unchanged.
class ResourceRuleRepo {
public:
    explicit ResourceRuleRepo(DbExecutor& db) : m_db(db) {}

    DbExecutor& executor() const { return m_db; }

    // Creates the two tables, adds the columns older files lack and the
    // three indexes; once per store, again after a failure.
    void ensureSchema();
    // For a store on a read-only connection whose schema the caller has
    // ensured on the writing connection: ensureSchema does nothing.
    void assumeSchemaEnsured() { m_schemaEnsured = true; }
    // Both tables exist; creates nothing.
    bool hasSchema();

    // All rules, or only those whose enabled is 1, by name (case-blind),
    // then id; each with its items in sort order.
    QList<ResourceRuleMeta> listRules(bool enabledOnly = false);
    // The enabled rules of one booking entity, in the same order.
    QList<ResourceRuleMeta> listRulesForEntity(const QString& entityKey);

    qint64 createRule(const QString& name, const QString& entityKey, const QString& startField,
                      const std::optional<QString>& endField, const std::optional<QString>& durationField, bool enabled,
                      ResourceConflictPolicy conflictPolicy);
    void updateRule(qint64 id, const QString& name, const QString& entityKey, const QString& startField,
                    const std::optional<QString>& endField, const std::optional<QString>& durationField, bool enabled,
                    ResourceConflictPolicy conflictPolicy);
    // The items, then the rule, as one unit: both go or neither.
    void deleteRule(qint64 id);

    // The columns of an item row; its id is not written.
    using ItemFields = ResourceRuleItemMeta;
    qint64 createRuleItem(const ItemFields& item);
    void updateRuleItem(qint64 id, const ItemFields& item);
    void deleteRuleItem(qint64 id);

    // The bookings under enabled rules whose items refuse deleting the
    // resource record `resourceId` of `resourceEntityKey`: one entry per
    // rule item with at least one booking, in rule and item order. Without
    // the rule tables, empty, and nothing is created.
    QList<ResourceUsageRef> findResourceUsage(const MetaRegistry& registry, const QString& resourceEntityKey,
                                              const SqlValue& resourceId);

    // The CREATE INDEX IF NOT EXISTS statements of the indexes that let a
    // booking check read only the bookings of one resource near a moment
    // (TemporalOverlapWindow), for every enabled rule whose booking entity
    // is known and whose names are safe; each statement once.
    QStringList bookingIndexStatements(const MetaRegistry& registry);
    // Those of them whose index does not exist yet. The resource rules page
    // builds them on the database's index builder; a check made before they
    // exist reads more rows, never fewer.
    QStringList missingBookingIndexStatements(const MetaRegistry& registry);
    // Runs bookingIndexStatements on this connection (tests, benchmarks).
    void ensureBookingIndexes(const MetaRegistry& registry);
    // The names of the indexes the booking window makes for the rules, all
    // of them or only the enabled ones.
    QSet<QString> bookingIndexNames(const MetaRegistry& registry, bool enabledOnly);
    // Drops every index of `made` (names the booking window made for rules)
    // that no enabled rule needs now and that exists.
    void dropUnneededBookingIndexes(const MetaRegistry& registry, const QSet<QString>& made);
    // The index a statement of bookingIndexStatements creates.
    static QString createdIndexName(const QString& statement);

    // A table, column or field name that may be quoted into SQL: a Unicode
    // letter or "_", then Unicode letters, digits or "_".
    static bool isSafeIdent(const QString& name);
    // Also an absent or empty name.
    static bool isOptionalSafeIdent(const std::optional<QString>& name);

    // Rule ids per IN query, below SQLite's host-parameter limit.
    static constexpr qsizetype kItemQueryChunk = 500;

private:
    bool tableExists(const QString& name);
    void _addColumnIfMissing(const QString& column);
    QList<ResourceRuleMeta> _rulesFromRows(const SqlRows& rows);
    // The statements of the rules, all of them or only the enabled ones.
    QStringList _bookingIndexStatements(const MetaRegistry& registry, bool enabledOnly);

    DbExecutor& m_db;
    bool m_schemaEnsured = false;
};
