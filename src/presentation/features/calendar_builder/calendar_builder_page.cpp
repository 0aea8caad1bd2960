#include "presentation/features/calendar_builder/calendar_builder_page.h"

CalendarBuilderPage::CalendarBuilderPage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("calendarBuilderPage")); }
