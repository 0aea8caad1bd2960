#pragma once

#include "application/export/data_export_messages.h"

// The data export service's messages in the current language.
class LocalizedDataExportMessages : public DataExportMessages {
public:
    QString zipBuildFailed() const override;
};
