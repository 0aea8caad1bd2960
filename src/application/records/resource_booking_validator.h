#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>

#include <optional>

class EntityRepo;

// One broken resource rule of a record about to be saved.
struct ResourceBookingViolation {
    QString ruleName;
    QString resourceField;
    // None when the resource is not filled.
    SqlValue resourceValue;
    // None when the booking interval is not filled.
    SqlValue start;
    SqlValue end;
    QList<SqlValue> conflictingRecordIds;
    bool blocking = true;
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
