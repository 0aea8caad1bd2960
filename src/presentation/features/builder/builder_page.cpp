#include "presentation/features/builder/builder_page.h"

BuilderPage::BuilderPage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("builderPage")); }
