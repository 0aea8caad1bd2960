/*
 * Translates ActionEvent to its stored name and its log name, and stored text back to the event,
 * all from one table. Writing and reading share the same column, so the two directions agree.
 */
#include "domain/meta/action_event.h"

#include <array>

namespace {

struct Names {
    ActionEvent event;
    const char* stored;
    const char* text;
};

// Entries must follow the enum's order, because namesOf uses the enum value as index: FieldChange
// is 2 and takes the third entry. An event added to the enum needs its row at the same position.
constexpr std::array<Names, 6> kNames{{
    {ActionEvent::Create, "create", "create"},
    {ActionEvent::Update, "update", "update"},
    {ActionEvent::FieldChange, "field_change", "fieldChange"},
    {ActionEvent::Link, "link", "link"},
    {ActionEvent::Unlink, "unlink", "unlink"},
    {ActionEvent::Delete, "delete", "delete"},
}};

const Names& namesOf(ActionEvent event) { return kNames.at(static_cast<size_t>(event)); }

}  // namespace

QString storedName(ActionEvent event) { return QLatin1String(namesOf(event).stored); }

std::optional<ActionEvent> actionEventFromString(const QString& text) {
    for (const Names& n : kNames)
        if (text == QLatin1String(n.stored)) return n.event;
    return std::nullopt;
}

QString toString(ActionEvent event) { return QStringLiteral("ActionEvent.") + QLatin1String(namesOf(event).text); }
