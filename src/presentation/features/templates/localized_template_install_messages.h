/*
 * Supplies the texts a template install reports, looked up through Qt's translation with this
 * class's name as the context.
 */
#pragma once

#include "application/templates/template_install_messages.h"

#include <QCoreApplication>

// The template install's messages in the current language.
class LocalizedTemplateInstallMessages : public TemplateInstallMessages {
    Q_DECLARE_TR_FUNCTIONS(LocalizedTemplateInstallMessages)
public:
    QString manifestValidationFailed(const QString& details) const override;
    QString metaSchemaValidationFailed(const QString& details) const override;
};
