/*
 * Supplies the texts of the publish as virtual methods, so a subclass can change the wording
 * without touching the code that chooses a text. The methods are const and build their text on
 * each call, with no state in this class. The publish service also passes the object to the
 * snapshot opening on a worker thread, so an override may be called there.
 */
#pragma once

#include <QString>

// The user-visible texts of the structure publisher and of the database
// snapshot it sends. This base gives plain English; screens pass
// LocalizedCloudSchemaPublishMessages, which gives them in the user's
// language.
class CloudSchemaPublishMessages {
public:
    virtual ~CloudSchemaPublishMessages() = default;

    virtual QString currentDbNotLinked() const { return QStringLiteral("Current DB is not linked to cloud"); }
    virtual QString targetCloudDbMissing() const { return QStringLiteral("Target cloud DB is not specified."); }
    virtual QString unknownCloudError() const { return QStringLiteral("Unknown cloud connection error."); }
    virtual QString authRetry() const { return QStringLiteral("Could not authorize in cloud. Sign in again."); }
    virtual QString authSettings() const {
        return QStringLiteral("Could not authorize in cloud. Check connection settings.");
    }
    // Chosen when the ping is answered "unauthorized"; the same answer at a later stage gives
    // authSettings().
    virtual QString invalidApiKey() const { return QStringLiteral("Invalid API key or API access is disabled."); }
    virtual QString emailPasswordRequired() const { return QStringLiteral("Enter e-mail and password."); }
    virtual QString invalidCredentials() const { return QStringLiteral("Invalid username or password."); }
    virtual QString storageLimit() const {
        return QStringLiteral(
            "Cloud storage limit reached. Delete unused cloud databases or contact support.");
    }
    virtual QString deviceIdAcquireFailed() const { return QStringLiteral("Could not get device_id"); }
    virtual QString cloudSettingsRequired() const { return QStringLiteral("Fill cloud settings."); }
    virtual QString serverTimeout() const { return QStringLiteral("Server response timeout"); }
    // Also sent to the server, as the note of the maintenance mark set during a full upload.
    virtual QString maintenanceDbUpload() const { return QStringLiteral("DB upload in progress"); }
    virtual QString maintenanceStructureUpdate() const { return QStringLiteral("Structure update in progress"); }
    // `details` holds the server's entries joined by "; ", so two entries a and b read "Upload
    // validation failed: a; b".
    virtual QString uploadValidationFailed(const QString& details) const {
        return QStringLiteral("Upload validation failed: ") + details;
    }
};
