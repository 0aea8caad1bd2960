#pragma once

#include <QString>

// The user texts of the data export service; the shell passes its
// localised implementation, the defaults are the English texts.
class DataExportMessages {
public:
    virtual ~DataExportMessages() = default;

    virtual QString zipBuildFailed() const { return QStringLiteral("Could not build ZIP archive"); }
};
