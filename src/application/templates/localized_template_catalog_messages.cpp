/*
 * Looks up each failure text with tr() when it is asked for, so a change of translation shows at
 * the next call; the English text serves as lookup key and fallback.
 */
#include "application/templates/localized_template_catalog_messages.h"

QString LocalizedTemplateCatalogMessages::serverTimeout() const { return tr("Server response timeout"); }

QString LocalizedTemplateCatalogMessages::loginFailed() const { return tr("Login failed"); }

QString LocalizedTemplateCatalogMessages::cloudAccountRequired() const { return tr("Fill cloud account settings."); }

QString LocalizedTemplateCatalogMessages::cloudUrlAndKeyRequired() const {
    return tr("Fill cloud URL and API key.");
}

QString LocalizedTemplateCatalogMessages::templateDeleteFailed() const { return tr("Template delete failed"); }
