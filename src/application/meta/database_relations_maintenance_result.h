#pragma once

#include <QtGlobal>

// The counters of one refresh pass.
struct RefreshPassResult {
    // Records whose auto-fill update changed a row.
    qint64 autoFillUpdates = 0;
    // Action steps executed.
    qint64 ruleSteps = 0;
    // Records whose processing failed (and was undone).
    qint64 errors = 0;

    RefreshPassResult& operator+=(const RefreshPassResult& other) {
        autoFillUpdates += other.autoFillUpdates;
        ruleSteps += other.ruleSteps;
        errors += other.errors;
        return *this;
    }
    bool operator==(const RefreshPassResult&) const = default;
};

// The outcome of a whole-database refresh (DatabaseRelationsMaintenanceService).
struct DatabaseRelationsMaintenanceResult {
    // Refresh passes run, 1 to 10.
    qint64 passes = 0;
    // Over all passes, records for which auto-fill changed a row.
    qint64 autoFillUpdates = 0;
    // Over all passes, action steps executed.
    qint64 ruleSteps = 0;
    // Over all passes, records whose processing failed.
    qint64 errors = 0;
    // The four counters of the reference repair, summed.
    qint64 repairedReferences = 0;
    // The content hash after a pass equalled the one before it.
    bool converged = false;

    bool operator==(const DatabaseRelationsMaintenanceResult&) const = default;
};
