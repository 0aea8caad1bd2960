#include "presentation/features/templates/template_catalog_page.h"

TemplateCatalogPage::TemplateCatalogPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("templateCatalogPage"));
}
