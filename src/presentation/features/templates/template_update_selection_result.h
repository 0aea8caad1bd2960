#pragma once

#include "application/db/db_entry.h"
#include "application/templates/template_update_mode.h"

// What a template update dialog applied: the mode and the target database.
// The catalog page reloads the open database's watchers when the target is
// the open database.
struct TemplateUpdateSelectionResult {
    TemplateUpdateMode mode;
    DbEntry target;
};
