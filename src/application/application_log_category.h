#pragma once

#include <QLoggingCategory>

// The log category of the application floor, "brelloquin.application": the floor's diagnostics
// go through it, so QT_LOGGING_RULES can switch them.
Q_DECLARE_LOGGING_CATEGORY(lcApplication)
