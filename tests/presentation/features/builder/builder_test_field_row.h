#pragma once

#include "application/builder/builder_field_row.h"
#include "support/utf8_text.h"

// A field row with a name and a label, as the builder lists show it.
inline builder::FieldRow field(const char* name, const char* label) {
    builder::FieldRow row;
    row.name = t(name);
    row.label = t(label);
    return row;
}
