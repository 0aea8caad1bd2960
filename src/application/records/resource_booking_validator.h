#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>

#include <optional>

class EntityRepo;

enum class ResourceBookingSeverity { blocking, warning };

// One broken resource rule item of a record about to be saved. The three
// kinds differ by their fields: a missing required resource has no
// resourceValue; a booking without a usable interval has a resourceValue
// and no start or end; an exceeded capacity has all of them.
struct ResourceBookingViolation {
    // Blocking under the policy "blocking"; a warning under "warning" and
    // "allow".
    bool blocking = true;
    qint64 ruleId = 0;
    QString ruleName;
    // The booking entity.
    QString entityKey;
    // The record's key value; null for a new record.
    SqlValue recordId;
    QString resourceField;
    // None when the resource is not filled.
    SqlValue resourceValue;
    // The booking's interval as ISO-8601 moments with milliseconds ("Z"
    // for UTC); none unless the capacity is exceeded.
    SqlValue start;
    SqlValue end;
    // Key values of the overlapping bookings, by their start.
    QList<SqlValue> conflictingRecordIds;

    ResourceBookingSeverity severity() const {
        return blocking ? ResourceBookingSeverity::blocking : ResourceBookingSeverity::warning;
    }
    bool operator==(const ResourceBookingViolation&) const = default;
};

struct ResourceBookingValidationResult {
    QList<ResourceBookingViolation> violations;

    bool hasViolations() const { return !violations.isEmpty(); }
    bool hasBlockingViolations() const {
        for (const ResourceBookingViolation& v : violations) {
            if (v.blocking) return true;
        }
        return false;
    }
};

// Records of one booking entity that still use a resource through `field`.
struct ResourceUsageRef {
    QString entityKey;
    QString field;
    qint64 count = 0;

    bool operator==(const ResourceUsageRef&) const = default;
};

// Checks a record against the resource rules of its entity before it is
// stored (`recordId` none for a new record). The browser asks it over its
// own repository for every save; errors reach the caller.
class ResourceBookingValidator {
public:
    virtual ~ResourceBookingValidator() = default;
    virtual ResourceBookingValidationResult validateRecordChange(EntityRepo& repo, const QString& entityKey,
                                                                 const SqlRow& values,
                                                                 const std::optional<SqlValue>& recordId,
                                                                 const MetaRegistry& registry) = 0;
    // The bookings that still use the record as a resource under rules that
    // protect it from deletion; none by default.
    virtual QList<ResourceUsageRef> findResourceDeleteBlockers(EntityRepo& repo, const MetaRegistry& registry,
                                                               const QString& entityKey, const SqlValue& recordId) {
        (void)repo;
        (void)registry;
        (void)entityKey;
        (void)recordId;
        return {};
    }
};
