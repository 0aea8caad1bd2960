#pragma once

#include "application/records/resource_booking_validator.h"
#include "core/utils/date_time_value.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

class DbExecutor;
class RecordDisplayResolver;

// One line of the diagnostics result: the violation and its text.
struct DiagnosticViolationLine {
    ResourceBookingViolation violation;
    QString text;
};

// Turns diagnostics violations into the lines a person reads: the rule,
// the table, the booking record and the resource named by their display
// texts, the field, the interval and the conflicting ids, joined by " | ".
// Reads a few single rows per line through the executor (the booking row,
// the resource row, the labels the resolver needs); names go into SQL only
// when they are safe identifiers, and a missing table, an unsafe name or a
// row that no longer exists shows the raw id. SQL errors reach the caller.
// Borrows the executor, the registry and the rules.
class DiagnosticViolationLines {
    Q_DECLARE_TR_FUNCTIONS(DiagnosticViolationLines)
public:
    // Lines are made for at most this many violations.
    static constexpr int kMaxLines = 80;

    // `languageCode` ("en" or "ru") chooses the words of the values the
    // resolver formats.
    DiagnosticViolationLines(DbExecutor& db, const MetaRegistry& registry, const QList<ResourceRuleMeta>& rules,
                             QString languageCode);

    // The lines of the first kMaxLines violations, in their order.
    QList<DiagnosticViolationLine> violationLines(const QList<ResourceBookingViolation>& violations);
    QString violationLine(RecordDisplayResolver& resolver, const ResourceBookingViolation& violation);
    // The booking's key-field and primary-key texts with its id, or the id.
    QString recordText(RecordDisplayResolver& resolver, const EntityMeta* entity, const SqlValue& recordId);
    // The resource as the booking shows it (a lookup's label) or as its own
    // row names it, with its value; else the value; "-" without one.
    QString resourceText(RecordDisplayResolver& resolver, const ResourceBookingViolation& violation);
    // The resource of the violation's rule that uses its field; null when
    // none does.
    const ResourceRuleItemMeta* ruleItemFor(const ResourceBookingViolation& violation) const;
    // The row whose primary key equals `id`; none without one or when a
    // name is unsafe (then nothing is read).
    std::optional<SqlRow> rowById(const EntityMeta& entity, const SqlValue& id);
    // 05.03.2024 14:07, in local time.
    static QString fmtDateTime(const DateTimeValue& value);

private:
    // The key field's text, then the primary key's when it differs, joined
    // by " / "; empty when neither has one.
    QString namingText(RecordDisplayResolver& resolver, const EntityMeta& entity, const SqlRow& row);
    // A stored moment of a violation as fmtDateTime writes it.
    static QString momentText(const SqlValue& value);

    DbExecutor& m_db;
    const MetaRegistry& m_registry;
    const QList<ResourceRuleMeta>& m_rules;
    QString m_languageCode;
};
