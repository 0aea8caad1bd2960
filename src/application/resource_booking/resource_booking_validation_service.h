#pragma once

#include "application/records/resource_booking_validator.h"
#include "application/resource_booking/resource_booking_diagnostics_result.h"
#include "application/resource_booking/resource_booking_values.h"

#include <optional>

class DbExecutor;
class ResourceBookingTable;
class ResourceRuleRepo;
struct ResourceRuleItemMeta;
struct ResourceRuleMeta;

// Checks a record of a booking table against the enabled resource rules of
// its entity before it is saved, names the bookings that still use a
// resource record before that record is deleted, and checks every stored
// booking (diagnoseActiveRules). Reads through the store's executor and
// never writes records or rules, nor creates the rule tables; SQL errors
// reach the caller unchanged. A check passes silently wherever it cannot
// work safely: no rule tables, an entity missing from the registry, an
// unsafe name, a missing column, a failing formula (its plain value counts).
//
// Capacity: the record's own units plus the most units the other bookings
// hold at any one moment of the record's interval must fit the resource's
// capacity; bookings that never meet each other do not add up.
//
// As the browser's validator it makes a store over the browser
// repository's executor for each call.
class ResourceBookingValidationService : public ResourceBookingValidator {
public:
    ResourceBookingValidationService() = default;
    explicit ResourceBookingValidationService(ResourceRuleRepo& repo) : m_repo(&repo) {}

    // `recordId` none (or null) for a new record, which is compared with
    // every stored booking; a stored record is never compared with its own
    // row.
    ResourceBookingValidationResult validateRecordChange(const QString& entityKey, const SqlRow& values,
                                                         const std::optional<SqlValue>& recordId,
                                                         const MetaRegistry& registry);
    QList<ResourceUsageRef> findResourceDeleteBlockers(const MetaRegistry& registry, const QString& entityKey,
                                                       const SqlValue& recordId);
    // Every stored booking of every enabled rule, optionally only those
    // starting within the period, checked as a save would check it
    // (ResourceBookingDiagnostics).
    ResourceBookingDiagnosticsResult diagnoseActiveRules(const ResourceBookingDiagnosticsPeriod& period,
                                                         const MetaRegistry& registry);

    // The browser's check of a change (validateChange over the repository's
    // executor).
    ResourceBookingValidationResult validateRecordChange(EntityRepo& repo, const QString& entityKey,
                                                         const SqlRow& values, const std::optional<SqlValue>& recordId,
                                                         const MetaRegistry& registry) override;
    // The check of a change about to be written: as validateRecordChange,
    // but a rule is passed over when the change leaves the record's
    // resources, interval and units under it as they were (its stored row;
    // for a new record, a record without values). A title edit of a booking
    // already in conflict, or a new record still empty, is therefore not
    // refused for a conflict it did not create.
    static ResourceBookingValidationResult validateChange(ResourceRuleRepo& store, const QString& entityKey,
                                                          const SqlRow& values, const std::optional<SqlValue>& recordId,
                                                          const MetaRegistry& registry);
    // The check of the given enabled rules of the table's entity (in name
    // order); `before` as for check.
    static ResourceBookingValidationResult checkRules(ResourceBookingTable& table, const QList<ResourceRuleMeta>& rules,
                                                      const SqlRow& values, const std::optional<SqlValue>& recordId,
                                                      const MetaRegistry& registry, const SqlRow* before);
    // The record's resources (safe items), interval and own units under the
    // rule are the same in both rows.
    static bool sameFootprint(const ResourceBookingTable& table, const ResourceRuleMeta& rule, const SqlRow& a,
                              const SqlRow& b);
    QList<ResourceUsageRef> findResourceDeleteBlockers(EntityRepo& repo, const MetaRegistry& registry,
                                                       const QString& entityKey, const SqlValue& recordId) override;

    // The other bookings of a resource that overlap an interval: their key
    // values (by start) and the most units they hold at any one moment.
    struct OverlapUsage {
        QList<SqlValue> ids;
        qint64 peakUnits = 0;
    };
    static OverlapUsage findOverlapUsage(ResourceBookingTable& table, const ResourceRuleMeta& rule,
                                         const ResourceRuleItemMeta& item, const SqlValue& recordId,
                                         const SqlValue& resourceValue,
                                         const ResourceBookingValues::Interval& interval);
    // The item's fixed capacity (1 when unset or below 1), or the capacity
    // field of the resource record when it reads as a quantity above 0.
    static qint64 resourceCapacity(DbExecutor& db, const ResourceRuleItemMeta& item, const MetaRegistry& registry,
                                   const SqlValue& resourceValue);
    // The same over the resource entity's table (null when the registry
    // lacks the entity), which a caller asking for many resources keeps.
    static qint64 resourceCapacity(ResourceBookingTable* resourceTable, const ResourceRuleItemMeta& item,
                                   const SqlValue& resourceValue);
    // A violation of the item for the record, without resource value,
    // interval or conflicts; blocking under the policy "blocking".
    static ResourceBookingViolation violationOf(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item,
                                                const SqlValue& recordId);
    // The record's own units of an item's resource.
    static qint64 ownQuantity(const ResourceRuleItemMeta& item, const SqlRow& values);

private:
    // `before`: the record before the change, or null for the full check.
    static ResourceBookingValidationResult check(ResourceRuleRepo& repo, const QString& entityKey, const SqlRow& values,
                                                 const std::optional<SqlValue>& recordId, const MetaRegistry& registry,
                                                 const SqlRow* before = nullptr);

    ResourceRuleRepo* m_repo = nullptr;
};
