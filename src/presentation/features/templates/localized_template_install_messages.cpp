/*
 * Builds the two template install messages by translating a fixed lead-in and appending the
 * caller's details to it unchanged.
 */
#include "presentation/features/templates/localized_template_install_messages.h"

QString LocalizedTemplateInstallMessages::manifestValidationFailed(const QString& details) const {
    return tr("Template validation failed: ") + details;
}

QString LocalizedTemplateInstallMessages::metaSchemaValidationFailed(const QString& details) const {
    return tr("Meta/schema validation failed: ") + details;
}
