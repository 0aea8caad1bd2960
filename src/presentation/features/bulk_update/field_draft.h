#pragma once

#include "data/repositories/bulk_update_request.h"
#include "domain/meta/field_meta.h"

#include <QString>

#include <optional>

// What the dialog does with one field.
enum class BulkFieldMode { Skip, Constant, Computed, Clear };

// The user's choice for one editable field of the bulk update, as typed;
// validated and typed only on Preview and Update.
class FieldDraft {
public:
    FieldDraft(FieldMeta field, bool isLookup) : field(std::move(field)), isLookup(isLookup) {}

    FieldMeta field;
    bool isLookup = false;
    BulkFieldMode mode = BulkFieldMode::Skip;
    QString constantText;
    bool constantBool = false;
    QString expression;

    // The error text in the current language, or none.
    std::optional<QString> validate() const;
    // The repository's change; a StateError for a Skip draft.
    BulkUpdateSpec toSpec() const;
    // The typed constant: a whole number (sign, "0x" hexadecimal) for an
    // integer field, a number (a comma read as a point) for a real one, the
    // choice for a boolean one, the text exactly as typed otherwise. None when
    // the text does not read as the field's type.
    std::optional<SqlValue> constantValue() const;
};
