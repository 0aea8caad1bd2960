/*
 * Turns an update mode into the fixed name that the service puts in the log header's `mode`.
 */
#include "application/templates/template_update_mode.h"

QString templateUpdateModeName(TemplateUpdateMode mode) {
    switch (mode) {
    case TemplateUpdateMode::safe:
        return QStringLiteral("safe");
    case TemplateUpdateMode::expertOverride:
        return QStringLiteral("expertOverride");
    }
    return QStringLiteral("safe");
}
