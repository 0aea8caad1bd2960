#pragma once

#include "core/errors/app_exception.h"

// A data export stopped on the user's request; nothing of it remains.
class DataExportCancelled : public AppException {
public:
    DataExportCancelled() : AppException(QStringLiteral("The export was cancelled.")) {}
};
