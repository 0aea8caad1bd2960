/*
 * Puts translated texts behind the publisher's message interface, so code holding the base class
 * needs no knowledge of Qt translation. Objects have no fields.
 */
#pragma once

#include "application/cloud/cloud_schema_publish_messages.h"

#include <QCoreApplication>

// The publisher's texts in the language of the installed translation
// (English or Russian), looked up at each call.
class LocalizedCloudSchemaPublishMessages : public CloudSchemaPublishMessages {
    // Adds a static tr() without deriving from QObject. The class name given here is the
    // translation context: translations filed under another context are not found.
    Q_DECLARE_TR_FUNCTIONS(LocalizedCloudSchemaPublishMessages)

public:
    QString currentDbNotLinked() const override;
    QString targetCloudDbMissing() const override;
    QString unknownCloudError() const override;
    QString authRetry() const override;
    QString authSettings() const override;
    QString invalidApiKey() const override;
    QString emailPasswordRequired() const override;
    QString invalidCredentials() const override;
    QString storageLimit() const override;
    QString deviceIdAcquireFailed() const override;
    QString cloudSettingsRequired() const override;
    QString serverTimeout() const override;
    QString maintenanceDbUpload() const override;
    QString maintenanceStructureUpdate() const override;
    QString uploadValidationFailed(const QString& details) const override;
};
