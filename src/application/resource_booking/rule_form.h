#pragma once

#include "application/resource_booking/resource_rule_drafts.h"
#include "domain/meta/meta_registry.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

// The choices of the rule dialog and the rules that keep them fitting the
// chosen booking table. A new rule starts on the table with the smallest
// key (the registry's first) and its first date field.
class RuleForm {
    Q_DECLARE_TR_FUNCTIONS(RuleForm)
public:
    // A new rule when `rule` is none.
    RuleForm(const MetaRegistry& registry, const std::optional<ResourceRuleMeta>& rule);

    const QString& entityKey() const { return m_entityKey; }
    const std::optional<QString>& startField() const { return m_startField; }
    const std::optional<QString>& endField() const { return m_endField; }
    const std::optional<QString>& durationField() const { return m_durationField; }
    // The booking table; null when the registry lacks it.
    const EntityMeta* tableMeta() const;

    // Another booking table: start, end and duration are cleared, then
    // fitted (the start becomes its first date field).
    void chooseTable(const QString& entityKey);
    void setStartField(const std::optional<QString>& name) { m_startField = name; }
    void setEndField(const std::optional<QString>& name) { m_endField = name; }
    void setDurationField(const std::optional<QString>& name) { m_durationField = name; }

    // A start that is no date field of the table becomes its first date
    // field (none without one); an end that is no date field and a duration
    // that is no numeric field become none.
    void normalize();

    bool canSave() const { return m_startField.has_value(); }
    // Neither an end nor a duration: the check would have no interval.
    bool lacksEnd() const { return !m_endField && !m_durationField; }
    // The answer; the name trimmed, "Resource rule" when blank. Needs a
    // start field (canSave).
    RuleDraft draft(const QString& name, bool enabled, ResourceConflictPolicy policy) const;

    // The name a new rule starts with and a blank name becomes.
    static QString defaultName();

private:
    const MetaRegistry& m_registry;
    QString m_entityKey;
    std::optional<QString> m_startField;
    std::optional<QString> m_endField;
    std::optional<QString> m_durationField;
};
