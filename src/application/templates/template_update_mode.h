#pragma once

#include <QString>

// How a template structure update treats a database that does not follow
// the template's declared update line: `safe` refuses, `expertOverride`
// forces the template's metadata over it with warnings instead of most
// refusals.
enum class TemplateUpdateMode {
    safe,
    expertOverride,
};

// The mode's name as the update log writes it: "safe" or "expertOverride".
QString templateUpdateModeName(TemplateUpdateMode mode);
