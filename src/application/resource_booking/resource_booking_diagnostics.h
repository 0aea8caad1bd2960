#pragma once

#include "application/resource_booking/resource_booking_diagnostics_result.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroTask>

#include <memory>

class DbExecutor;
class RecordReader;
class ResourceRuleRepo;

// Checks the stored bookings of every enabled rule, optionally only those
// starting within a period, and gives the counters and the distinct
// violations, exactly as running the save check (ResourceBookingValidation-
// Service::validateRecordChange) on every row of every readable rule would:
// each row checked against every enabled rule of its entity, once per rule
// of that entity, violations kept once by their key, in the order first
// found. Writes nothing and never creates the rule tables.
//
// Instead of a query per row and item, each booking table is read once.
// For each rule of the entity every row's interval is worked out once, the
// rows are grouped by (rule, item, resource value), sorted by start and
// swept: the units in use over time form a step function whose range
// maximum gives each booking the peak the others hold during its interval,
// and the set of bookings still running at each start gives the
// conflicting ids of the bookings that break the capacity. For n bookings
// and m reported conflicting ids this costs O(n log n + m), plus one
// capacity query per resource and the formula evaluations of the save
// check (one query per formula used and row).
class ResourceBookingDiagnostics {
public:
    explicit ResourceBookingDiagnostics(ResourceRuleRepo& repo) : m_repo(repo) {}

    ResourceBookingDiagnosticsResult run(const ResourceBookingDiagnosticsPeriod& period, const MetaRegistry& registry);

    // On the worker's read-only connection: the rule tables' columns and
    // indexes are completed on `main` first (only when both tables exist),
    // then the run reads through `reader`.
    static QCoro::Task<ResourceBookingDiagnosticsResult> runOnReader(RecordReader& reader, DbExecutor& main,
                                                                     ResourceBookingDiagnosticsPeriod period,
                                                                     std::shared_ptr<const MetaRegistry> registry);

    // The texts of ruleId, entityKey, recordId, resourceField,
    // resourceValue, start, end and the conflicting ids (as texts, sorted,
    // joined by ","), joined by "|"; none is "null".
    static QString diagnosticViolationKey(const ResourceBookingViolation& violation);

private:
    ResourceRuleRepo& m_repo;
};
