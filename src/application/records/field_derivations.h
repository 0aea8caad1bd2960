#pragma once

#include "data/sqlite/sql_row.h"

#include <QCoreApplication>
#include <QStringList>

class EntityRepo;
struct EntityMeta;

// The values a field edit of one record derives for other fields of it:
// cross filters, auto-fill rules and auto-now stamps. None of them changes
// the record passed in; each gives its changes (field name to new value,
// none to clear) for the caller to merge. Errors of the repository reach
// the caller.
class FieldDerivations {
    Q_DECLARE_TR_FUNCTIONS(FieldDerivations)

public:
    struct CrossFilterChanges {
        SqlRow changes;
        // One notice per change, for the user.
        QStringList notices;
    };

    // For each cross filter group (groups over dotted paths are passed
    // over): an edit of B sets A to the A that B's record belongs to; an
    // edit of A clears B when B's record belongs to another A. Every group
    // reads `record` as passed, never an earlier group's change.
    static CrossFilterChanges crossFilters(EntityRepo& repo, const EntityMeta& entity, const QString& field,
                                           const SqlRow& record);

    // The auto-fill rules triggered by `field`, in order: a date one year on
    // less a day from the source field, or a value read through the
    // trigger's record; targets of type datetimeTz are normalised.
    static SqlRow autoFill(EntityRepo& repo, const EntityMeta& entity, const QString& field, const SqlRow& record);

    // One stamp per auto-now-on-update name, in list order.
    static SqlRow autoNowOnUpdate(const EntityMeta& entity);

    static QString fieldUpdatedNotice(const QString& fieldA, const QString& fieldB);
    static QString fieldResetNotice(const QString& fieldB, const QString& fieldA);
};
