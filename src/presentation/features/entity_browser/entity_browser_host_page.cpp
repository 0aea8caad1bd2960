#include "presentation/features/entity_browser/entity_browser_host_page.h"

EntityBrowserHostPage::EntityBrowserHostPage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("entityBrowserHostPage")); }
