#pragma once

#include "application/cloud/cloud_schema_publish_result.h"

#include <QMap>
#include <QString>

#include <optional>

class PreferenceStore;

// The uploads whose cloud link is not yet written into their file, kept in
// the preference "pending_cloud_links_v1" as one JSON object from a file's
// normalised path key to its publish result. A later upload of the file or
// its next opening finishes the link.
//
// Every change reads, changes and writes the whole preference while holding
// one lock of the process, so two changes that meet (an upload ending while
// a file opens, or calls from a worker thread) never lose each other's
// link. Reads take the same lock. Nothing is cached: each call reads anew.
class PendingCloudLinks {
public:
    static inline const QString kPreferenceKey = QStringLiteral("pending_cloud_links_v1");

    // The store must outlive this object and be safe to use from every
    // thread that calls here.
    explicit PendingCloudLinks(PreferenceStore& prefs) : m_prefs(prefs) {}

    // Path key -> result. Absent, blank, not JSON or not an object gives an
    // empty map; invalid entries are left out one by one (and stay stored
    // until the next write).
    QMap<QString, CloudSchemaPublishResult> load() const;
    std::optional<CloudSchemaPublishResult> readPublication(const QString& path) const;
    // The pending link's cloud name.
    std::optional<QString> readName(const QString& path) const;
    // Keeps `result` for the file; creates the preference when needed.
    void save(const QString& path, const CloudSchemaPublishResult& result) const;
    // Drops the file's pending link; removes the preference with the last.
    void clear(const QString& path) const;

private:
    QMap<QString, CloudSchemaPublishResult> _loadLocked() const;

    PreferenceStore& m_prefs;
};
