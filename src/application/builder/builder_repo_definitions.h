#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The editable attributes of a field, as BuilderRepo::updateFieldDefinition
// writes them. The name is changed only by renameField.
struct BuilderFieldDefinition {
    QString label;
    // A stored FieldType name ("int", "text", ...).
    QString type;
    bool isNullable = true;
    bool isReadonly = false;
    bool isHidden = false;
    std::optional<double> width = std::nullopt;
    std::optional<double> actionWidth = std::nullopt;
    std::optional<QString> displayFormat = std::nullopt;
    std::optional<qint64> uiRows = std::nullopt;
    std::optional<QString> defaultValue = std::nullopt;
    std::optional<QString> defaultExpr = std::nullopt;
};

// The optional attributes of BuilderRepo::createField.
struct BuilderNewFieldOptions {
    std::optional<double> width = std::nullopt;
    std::optional<QString> displayFormat = std::nullopt;
    std::optional<qint64> uiRows = std::nullopt;
    std::optional<QString> defaultValue = std::nullopt;
    std::optional<QString> defaultExpr = std::nullopt;
    // False for a computed field: its values come from a formula, so the
    // table gets no column.
    bool createColumn = true;
};

// The optional values of BuilderRepo::saveLookup.
struct BuilderLookupOptions {
    // A filter group JSON text.
    std::optional<QString> baseFilter = std::nullopt;
    bool enableSearch = false;
    // The row to update; none inserts a new row.
    std::optional<qint64> id = std::nullopt;
};

// A tab or divider of the record form, as updateFormLayoutItem writes it.
struct BuilderLayoutItemDefinition {
    // "divider" or "tab".
    QString kind;
    QString label;
    bool isHidden = false;
};

// What else uses a field or an entity, by name, shown before a delete. Both
// lists are sorted by code unit and hold each name once.
struct BuilderDeleteImpact {
    QStringList calendarViews;
    QStringList resourceRules;

    bool hasImpact() const { return !calendarViews.isEmpty() || !resourceRules.isEmpty(); }
    bool operator==(const BuilderDeleteImpact&) const = default;
};

struct BuilderFieldDeleteImpact : BuilderDeleteImpact {};
struct BuilderEntityDeleteImpact : BuilderDeleteImpact {};
