#pragma once

#include "application/records/resource_booking_validator.h"
#include "core/utils/date_time_value.h"

#include <optional>

// The stored bookings a diagnostics run checks: those whose start is not
// before `from` and before `to`; a bound that is none does not limit.
struct ResourceBookingDiagnosticsPeriod {
    std::optional<DateTimeValue> from;
    std::optional<DateTimeValue> to;

    bool isBounded() const { return from || to; }
};

struct ResourceBookingDiagnosticsResult {
    // Enabled rules whose booking table could be read.
    qint64 checkedRules = 0;
    // Booking records checked, once per rule of their entity.
    qint64 checkedRecords = 0;
    // Checked records that name a resource but have no usable interval.
    qint64 skippedWithoutInterval = 0;
    // Checked records that name no resource of their rule.
    qint64 skippedWithoutResource = 0;
    // Distinct violations in the order first found.
    QList<ResourceBookingViolation> violations;

    bool hasViolations() const { return !violations.isEmpty(); }
    bool operator==(const ResourceBookingDiagnosticsResult&) const = default;
};
