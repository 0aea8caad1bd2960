/*
 * Gives the cloud publisher's messages by passing fixed English literals to tr(). The literal is
 * both the lookup key and the text shown when no installed translation has it, so rewording one
 * here detaches its translation until the translation files are changed too. The methods keep no
 * state and do not call one another.
 */
#include "application/cloud/localized_cloud_schema_publish_messages.h"

QString LocalizedCloudSchemaPublishMessages::currentDbNotLinked() const {
    return tr("Current DB is not linked to cloud");
}
QString LocalizedCloudSchemaPublishMessages::targetCloudDbMissing() const {
    return tr("Target cloud DB is not specified.");
}
QString LocalizedCloudSchemaPublishMessages::unknownCloudError() const { return tr("Unknown cloud connection error."); }
// Shares its first sentence with authSettings(), but each full literal is a key of its own, so the
// two are translated separately.
QString LocalizedCloudSchemaPublishMessages::authRetry() const {
    return tr("Could not authorize in cloud. Sign in again.");
}
QString LocalizedCloudSchemaPublishMessages::authSettings() const {
    return tr("Could not authorize in cloud. Check connection settings.");
}
QString LocalizedCloudSchemaPublishMessages::invalidApiKey() const {
    return tr("Invalid API key or API access is disabled.");
}
QString LocalizedCloudSchemaPublishMessages::emailPasswordRequired() const { return tr("Enter e-mail and password."); }
QString LocalizedCloudSchemaPublishMessages::invalidCredentials() const { return tr("Invalid username or password."); }
QString LocalizedCloudSchemaPublishMessages::storageLimit() const {
    return tr("Cloud storage limit reached. Delete unused cloud databases or contact support.");
}
QString LocalizedCloudSchemaPublishMessages::deviceIdAcquireFailed() const { return tr("Could not get device_id"); }
QString LocalizedCloudSchemaPublishMessages::cloudSettingsRequired() const { return tr("Fill cloud settings."); }
QString LocalizedCloudSchemaPublishMessages::serverTimeout() const { return tr("Server response timeout"); }
QString LocalizedCloudSchemaPublishMessages::maintenanceDbUpload() const { return tr("DB upload in progress"); }
QString LocalizedCloudSchemaPublishMessages::maintenanceStructureUpdate() const {
    return tr("Structure update in progress");
}
// The details are server or check texts, appended as they are.
QString LocalizedCloudSchemaPublishMessages::uploadValidationFailed(const QString& details) const {
    // Only the prefix is translated, and its trailing space is part of the key. Details of "no
    // rows" give "Upload validation failed: no rows" in English.
    return tr("Upload validation failed: ") + details;
}
