#pragma once

#include <QString>

#include <optional>

// The record event that runs a stored action; ordered as listed.
enum class ActionEvent { Create, Update, FieldChange, Link, Unlink, Delete };

// "create", "update", "field_change", "link", "unlink", "delete".
QString storedName(ActionEvent event);
// The event whose stored name equals the text exactly; none for any other
// text (a rule with such an event is not loaded).
std::optional<ActionEvent> actionEventFromString(const QString& text);
// "ActionEvent.fieldChange": for messages and logs, never stored.
QString toString(ActionEvent event);
