#pragma once

#include "application/records/resource_booking_validator.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QList>
#include <QStringList>

class CloudSyncService;
class DbExecutor;
class DiagnosticViolationLines;
struct EntityMeta;
class RecordDisplayResolver;
class SqlValue;

// The resource booking check of the records a sync pass wrote: bookings
// made on two devices that overlap meet only here, after both were stored,
// so nothing refused them. Reads only, after the pass's transaction.
class CloudBookingConflicts {
    Q_DECLARE_TR_FUNCTIONS(CloudBookingConflicts)
public:
    using Json = nlohmann::ordered_json;

    // The violations the enabled resource rules find on the records that
    // `changes` (the pass's applied changes: "table", "id", "op") wrote,
    // each once, in the order found. Deleted records, tables without an
    // entity and records that are gone are passed over; a database without
    // rules gives none. SQL errors reach the caller.
    static QList<ResourceBookingViolation> check(DbExecutor& db, const QList<const Json*>& changes);
    // Takes the conflicts the service's passes found since the last call
    // (CloudSyncService::takeBookingConflicts) and words each in a short
    // sentence: the booking, its table, the bookings it meets and the
    // resource, the records named by their labels (their ids only without
    // one), and the rule; values in the language of `languageCode` ("en" or
    // "ru"). Empty when there were none. SQL errors reach the caller (the
    // conflicts are taken all the same).
    static QStringList takeTexts(CloudSyncService& service, const QString& languageCode);

private:
    // The record as a sentence names it: its label in quotes, else
    // "record" and its id.
    static QString bookingName(DiagnosticViolationLines& lines, RecordDisplayResolver& resolver,
                               const EntityMeta* entity, const SqlValue& recordId);
};
