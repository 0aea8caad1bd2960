#pragma once

#include <QLoggingCategory>

// The log category of the data floor, "brelloquin.data": the floor's diagnostics
// go through it, so QT_LOGGING_RULES can switch them.
Q_DECLARE_LOGGING_CATEGORY(lcData)
