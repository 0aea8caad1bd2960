#pragma once

#include "application/actions/meta_action_sql.h"
#include "application/records/temporal_overlap_window.h"
#include "application/resource_booking/resource_booking_values.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/resource_rule_meta.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class DbExecutor;

// One booking table as the rules of its entity see it: its columns (listed
// once), the value of a field or formula over a record's values, a
// booking's interval under a rule, and the window that reads only the
// bookings of a resource that can overlap an interval.
class ResourceBookingTable {
public:
    ResourceBookingTable(DbExecutor& db, const EntityMeta& entity);

    const EntityMeta& entity() const { return m_entity; }
    DbExecutor& executor() const { return m_db; }
    // The table's column names ("PRAGMA table_info"), read on first use.
    const QSet<QString>& tableColumns();
    // The table name and its primary key are safe identifiers and the
    // table has the primary key and `field` as columns.
    bool hasKeyAnd(const QString& field);

    // A formula of that name evaluated over the values, falling back to the
    // plain value when the evaluation fails; any other name its plain value.
    SqlValue fieldValue(const QString& name, const SqlRow& values) const;
    // From the start field to the end field when it reads as later, else to
    // the start plus the duration (at least one minute); none otherwise.
    std::optional<ResourceBookingValues::Interval> intervalForRule(const ResourceRuleMeta& rule,
                                                                   const SqlRow& values) const;

    // Whether the other bookings of an item's resource can be looked up:
    // safe names and the key, start and resource columns present.
    bool canFindOverlaps(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item);
    // The window over (resource, start[, end][, duration]) when the rule's
    // start and resource are plain columns (a formula start is never
    // indexed); its end and duration columns only when they are plain
    // columns too. `boundsReach` is false when a formula end or duration
    // makes a row's reach unknown: the window then bounds only the start.
    struct Window {
        TemporalOverlapWindow window;
        bool boundsReach = true;
    };
    std::optional<Window> overlapWindow(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item);

    // Minutes: at least the largest duration durationFromValue reads from
    // any booking of the resource in `durationColumn` (0 when none has one);
    // a stored form SQL cannot read the same way (Unicode spaces,
    // hexadecimal, other characters, blobs) counts as unbounded. Read from
    // the window's index alone.
    double largestDuration(const QString& durationColumn, const QString& resourceField, const SqlValue& resourceValue);

private:
    bool isFormula(const QString& name) const { return m_entity.formulas.contains(name); }
    // A field name that stands for a column of the table, not a formula.
    bool isPlainColumn(const std::optional<QString>& name);

    // A value read as a date-time with its moment; texts are remembered, as
    // the same text reads the same way (and a local time's moment costs a
    // time zone lookup).
    struct Moment {
        DateTimeValue value;
        qint64 at = 0;
    };
    std::optional<Moment> momentOf(const SqlValue& value) const;

    DbExecutor& m_db;
    const EntityMeta& m_entity;
    mutable QHash<QString, std::optional<Moment>> m_moments;
    std::optional<QSet<QString>> m_columns;
};
