#include "presentation/features/database/db_gate_page.h"

DbGatePage::DbGatePage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("dbGatePage")); }
