#pragma once

#include <QString>

// The texts a template install puts into its failures, each given the
// details and returning the whole message. English here; the catalog page
// passes a subclass that answers in the current language.
class TemplateInstallMessages {
public:
    virtual ~TemplateInstallMessages() = default;

    virtual QString manifestValidationFailed(const QString& details) const {
        return QStringLiteral("Template validation failed: ") + details;
    }
    virtual QString metaSchemaValidationFailed(const QString& details) const {
        return QStringLiteral("Meta/schema validation failed: ") + details;
    }
};
