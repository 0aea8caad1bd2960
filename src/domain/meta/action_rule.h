#pragma once

#include "domain/meta/action_event.h"
#include "domain/meta/action_step.h"

#include <QList>
#include <QString>

#include <optional>

// One stored action of an entity (a meta_action row). Rules of one event run
// in ascending sortOrder.
struct ActionRule {
    // Unique within the entity; form and field buttons refer to it.
    QString actionId;
    ActionEvent event = ActionEvent::Create;
    // For FieldChange: the field whose change runs the rule; none matches
    // every field.
    std::optional<QString> fieldName;
    // Never empty in a loaded registry.
    QList<ActionStep> steps;
    qint64 sortOrder = 0;

    bool operator==(const ActionRule&) const = default;
};
