#pragma once

#include "application/cloud/cloud_db_info.h"
#include "application/cloud/cloud_schema_publish_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PreferenceStore;

// Uploads that were to create a new cloud database and whose answer never
// came (a time-out, a lost connection, a cancel after the body went out):
// the server may have made the database all the same. Each is kept in the
// preference "unconfirmed_cloud_uploads_v1", keyed by the file's normalised
// path, with what tells the database it made from the others: the cloud
// names the account had before the upload, the display name sent and the
// file's identity, which the uploaded copy carries in its app_meta. Before
// anything is created again for the file, the new cloud databases are
// searched for that identity, so that a retry never leaves a second cloud
// copy nor links another database.
//
// Every change reads, changes and writes the whole preference under one
// lock of the process.
class UnconfirmedCloudUploads {
public:
    static inline const QString kPreferenceKey = QStringLiteral("unconfirmed_cloud_uploads_v1");

    struct Upload {
        // Cloud names of the account before the upload.
        QStringList knownNames;
        QString displayName;
        // The highest change-log id in what was sent.
        qint64 snapshotLogId = 0;
        // The uploaded file's identity ("db_id"), by which a link found
        // later is written only into the same file.
        std::optional<QString> localDbId;
    };

    explicit UnconfirmedCloudUploads(PreferenceStore& prefs) : m_prefs(prefs) {}

    std::optional<Upload> read(const QString& path) const;
    void save(const QString& path, const Upload& upload) const;
    void clear(const QString& path) const;

    // The cloud databases the upload may have made: those of the list whose
    // name was not known before, the ones showing the display name sent
    // first. A title proves nothing (another device or file may have made a
    // database of the same title meanwhile): the caller tells the upload's
    // own by the file identity its copy carries, or asks the user.
    static QList<CloudDbInfo> candidates(const Upload& upload, const QList<CloudDbInfo>& list);
    // How a question names `candidates`, in order: each by its title; where
    // titles repeat, the title and `copyName` filled with the cloud name.
    static QStringList labels(const QList<CloudDbInfo>& candidates, const QString& copyName);
    // The result of a successful create-new upload that made `made`.
    static CloudSchemaPublishResult resultFor(const Upload& upload, const CloudDbInfo& made);

private:
    PreferenceStore& m_prefs;
};
