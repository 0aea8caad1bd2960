#pragma once

#include "domain/meta/field_action.h"
#include "domain/meta/field_type.h"

#include <QList>
#include <QString>

#include <optional>

// One field of an entity (a meta_field row).
struct FieldMeta {
    // The column in the entity's table.
    QString name;
    QString label;
    FieldType type = FieldType::Text;
    bool isNullable = true;
    bool isReadonly = false;
    bool isHidden = false;
    QList<FieldAction> fieldActions;
    // Width hint of the field's action area in the form.
    std::optional<double> actionWidth;
    // The form reads a value in (0, 1] as its share of a row; the grid reads a
    // value above 2 as a column width in pixels.
    std::optional<double> width;
    std::optional<QString> displayFormat;
    // Text lines of a multi-line editor.
    std::optional<qint64> uiRows;
    // Default of a new record, as text.
    std::optional<QString> defaultValue;
    // Default expression of a new record, evaluated by the action engine.
    std::optional<QString> defaultExpr;
    // Position in the form.
    std::optional<qint64> sortOrder;

    bool operator==(const FieldMeta&) const = default;
};
