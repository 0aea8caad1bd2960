#pragma once

#include "application/templates/template_catalog_messages.h"

#include <QCoreApplication>

// The catalog client's texts in the language of the installed translation
// (English or Russian), looked up at each call. The catalog page and the
// builder's publish dialog both pass one.
class LocalizedTemplateCatalogMessages : public TemplateCatalogMessages {
    Q_DECLARE_TR_FUNCTIONS(LocalizedTemplateCatalogMessages)

public:
    QString serverTimeout() const override;
    QString loginFailed() const override;
    QString cloudAccountRequired() const override;
    QString cloudUrlAndKeyRequired() const override;
    QString templateDeleteFailed() const override;
};
