// The gate's links between local files and cloud databases: the copy in the
// catalogue entries, the path maps the cards read and the one-time backfill.

#include "application/cloud/cloud_link_reader.h"
#include "application/cloud/cloud_local_binding.h"
#include "application/cloud/pending_cloud_links.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_path_utils.h"
#include "application/db/last_db_store.h"
#include "application/db/db_gate_messages.h"
#include "data/sqlite/cipher_work.h"

#include <QPointer>

#include <QCoro/QCoroFuture>

#include <vector>

namespace {

// The identities of the files probed by the backfill, in probe order.
struct GateLinkProbe {
    // Together with `path`, matches a probe to its entry again once the files have been read,
    // since the entry list may have changed meanwhile.
    QString id;
    QString path;
    CloudLinkReader::Identity identity;
};

// Missing, empty and whitespace-only text all count as blank.
bool gateLinkBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// Puts into the stored list (read again, it may hold entries another process
// added) each entry of `changed` that differs from `before`, by id.
bool gateLinkTakeChanged(QList<DbEntry>& stored, const QList<DbEntry>& before, const QList<DbEntry>& changed) {
    bool any = false;
    // The two lists are paired by position, so `changed` has to be `before` edited in place: same
    // order, nothing inserted or removed.
    for (qsizetype i = 0; i < changed.size(); ++i) {
        if (i < before.size() && before.at(i) == changed.at(i)) continue;
        for (DbEntry& entry : stored) {
            // An id that is no longer stored matches nothing and is not added, so an entry removed
            // meanwhile does not come back.
            if (entry.id() != changed.at(i).id()) continue;
            entry = changed.at(i);
            any = true;
        }
    }
    return any;
}

}  // namespace

// The backfill and the migration run first because both can write the entries and pending links
// from which the maps are then built.
QCoro::Task<> DbGateCloud::loadCloudLinks() {
    QPointer<DbGateCloud> self(this);
    // Calls can overlap at each co_await. If a second call raises the number from 1 to 2, the
    // first finds 1 != 2 below and leaves the maps to the newer one.
    const quint64 generation = ++m_linksGeneration;
    // A counter rather than a flag: with two loads running it goes to 2, and the first to end
    // leaves it at 1, still loading.
    ++m_linksLoading;
    emit changed();
    try {
        co_await backfillCloudLinksIfNeeded();
        if (!self) co_return;
        co_await migrateEarlierPendingLinks();
        if (!self) co_return;
        const PendingCloudLinks pending(*m_host.prefs);
        const QMap<QString, CloudSchemaPublishResult> links = pending.load();
        QMap<QString, QString> names;
        QMap<QString, QString> uids;
        for (const DbEntry& entry : m_host.entries()) {
            const QString p = sanitizePath(entry.path());
            if (p.isEmpty()) continue;
            // The entry's own name wins; a pending link is consulted only when that name is blank.
            QString name = entry.cloudDbName().value_or(QString()).trimmed();
            if (name.isEmpty()) {
                // Pending links are looked up by the normalized key, while both maps are keyed by
                // the sanitized path.
                const auto it = links.constFind(normalizePathKey(p));
                if (it != links.constEnd() && !it->dbName.trimmed().isEmpty()) name = it->dbName.trimmed();
            }
            if (name.isEmpty()) continue;
            names.insert(p, name);
            if (entry.cloudInstanceUid()) uids.insert(p, entry.cloudInstanceUid()->trimmed());
        }
        if (generation == m_linksGeneration) {
            m_cloudNameByPath = names;
            m_cloudUidByPath = uids;
        }
    } catch (...) {
        // The maps stay as they were.
    }
    // Also reached after a failure, so the counter goes down and listeners are told either way.
    if (!self) co_return;
    --m_linksLoading;
    emit changed();
}

// The flags are set only at the very end, so a read that throws, or a gate that goes during it,
// leaves the whole backfill to be done by a later load.
QCoro::Task<> DbGateCloud::backfillCloudLinksIfNeeded() {
    QPointer<DbGateCloud> self(this);
    const LastDbStore store(*m_host.prefs);
    if (store.loadCloudIdentityBackfilled()) co_return;

    std::vector<GateLinkProbe> probes;
    for (const DbEntry& entry : m_host.entries()) {
        // One missing half is enough: an entry with a name but no instance uid is probed too.
        if (gateLinkBlank(entry.cloudDbName()) || gateLinkBlank(entry.cloudInstanceUid()))
            probes.push_back({entry.id(), sanitizePath(entry.path()), {}});
    }
    if (!probes.empty()) {
        const std::shared_ptr<const DbGateMessages> messages =
            m_host.messages ? m_host.messages : std::make_shared<const DbGateMessages>();
        // The worker gets its own copies of the probes and messages and touches nothing of the
        // gate, which may go while it runs.
        QFuture<std::vector<GateLinkProbe>> reading = CipherWork::run([probes, messages]() mutable {
            for (GateLinkProbe& probe : probes) probe.identity = CloudLinkReader::readIdentity(probe.path, *messages);
            return probes;
        });
        probes = co_await reading;
        if (!self) co_return;
    }

    // Taken afresh after the wait; the list the probes were made from may be outdated.
    const QList<DbEntry> before = m_host.entries();
    QList<DbEntry> entries = before;
    bool changedAny = false;
    const QString now = _now().toString(Qt::ISODateWithMs);
    for (DbEntry& entry : entries) {
        for (const GateLinkProbe& probe : probes) {
            // The path is compared as well as the id, so an entry moved to another file meanwhile
            // does not get the old file's link.
            if (probe.id != entry.id() || probe.path != sanitizePath(entry.path())) continue;
            // The file names no cloud database, so the entry stays as it is.
            if (gateLinkBlank(probe.identity.name)) break;
            const QString display =
                gateLinkBlank(entry.cloudDisplayName()) ? entry.name() : *entry.cloudDisplayName();
            entry = entry.copyWith({.cloudDbName = DbEntry::OptionalText(probe.identity.name->trimmed()),
                                    .cloudInstanceUid = probe.identity.instanceUid,
                                    .cloudDisplayName = DbEntry::OptionalText(display),
                                    .cloudLinkedAt = DbEntry::OptionalText(now)});
            changedAny = true;
            break;
        }
    }
    if (changedAny) {
        // The callback still sees the edited `entries`, because the result is assigned only after
        // the call returns.
        entries = store.changeDbList(
            [&](QList<DbEntry>& stored) { return gateLinkTakeChanged(stored, before, entries); });
        if (m_host.replaceEntries) m_host.replaceEntries(entries);
    }
    // Set even when no file had a link, so later loads do not probe the files again.
    store.setCloudLinksBackfilled();
    store.setCloudIdentityBackfilled();
}

// A blank or absent `cloudName` unlinks: all four cloud fields are cleared. The uid has three
// cases: outer optional empty keeps the entry's uid, inner empty clears it, a value replaces it.
void DbGateCloud::updateCachedCloudLink(const QString& path, std::optional<QString> cloudName,
                                        std::optional<std::optional<QString>> cloudInstanceUid,
                                        std::optional<QString> displayName) {
    const QString key = normalizePathKey(sanitizePath(path));
    std::optional<QString> name;
    if (cloudName && !cloudName->trimmed().isEmpty()) name = cloudName->trimmed();
    const QString now = _now().toString(Qt::ISODateWithMs);

    const QList<DbEntry> before = m_host.entries();
    QList<DbEntry> entries = before;
    bool changedAny = false;
    for (DbEntry& entry : entries) {
        // No break follows, so several entries for the same file are all updated.
        if (normalizePathKey(sanitizePath(entry.path())) != key) continue;
        std::optional<QString> display;
        std::optional<QString> uid;
        if (name) {
            display = displayName && !displayName->trimmed().isEmpty() ? std::optional<QString>(displayName->trimmed())
                                                                        : entry.cloudDisplayName();
            if (cloudInstanceUid) {
                if (*cloudInstanceUid) uid = (*cloudInstanceUid)->trimmed();
            } else {
                uid = entry.cloudInstanceUid();
            }
        }
        // An unchanged link is skipped, which keeps its `cloudLinkedAt`; otherwise each opening
        // through finishLinkOnOpen would renew the time.
        if (name == entry.cloudDbName() && display == entry.cloudDisplayName() && uid == entry.cloudInstanceUid())
            continue;
        entry = entry.copyWith({.cloudDbName = name,
                                .cloudInstanceUid = uid,
                                .cloudDisplayName = display,
                                .cloudLinkedAt = name ? DbEntry::OptionalText(now) : DbEntry::OptionalText()});
        changedAny = true;
    }
    if (!changedAny) return;
    entries = LastDbStore(*m_host.prefs).changeDbList(
        [&](QList<DbEntry>& stored) { return gateLinkTakeChanged(stored, before, entries); });
    if (m_host.replaceEntries) m_host.replaceEntries(entries);
    // Reads the host's entries, so it has to come after replaceEntries.
    _rebuildNameMapFromEntries();
}

// Only names held by entries are kept: one that loadCloudLinks took from a pending link drops out
// until the next load. The uid map is not touched.
void DbGateCloud::_rebuildNameMapFromEntries() {
    QMap<QString, QString> names;
    for (const DbEntry& entry : m_host.entries()) {
        if (gateLinkBlank(entry.cloudDbName())) continue;
        names.insert(sanitizePath(entry.path()), entry.cloudDbName()->trimmed());
    }
    m_cloudNameByPath = names;
    emit changed();
}

void DbGateCloud::finishLinkOnOpen(const QString& path, SqliteDb& db) {
    std::optional<QString> name = CloudLinkReader::readNameFromOpenDb(db);
    const PendingCloudLinks pending(*m_host.prefs);
    const std::optional<CloudSchemaPublishResult> link = pending.readPublication(path);
    // A link of the earlier form waits for the user (the gate asks); it is
    // not written into nor dropped by an opening.
    if (link && link->localDbId) {
        name = link->dbName;
        try {
            // Written only into the database that was uploaded; a file made
            // anew at this path drops the link unwritten.
            if (!CloudLocalBinding::writePublishedLink(db, *link)) name = CloudLinkReader::readNameFromOpenDb(db);
            pending.clear(path);
        } catch (...) {
            // The pending link stays for the next opening or upload; the file
            // opens as it is.
            name = CloudLinkReader::readNameFromOpenDb(db);
        }
    }
    // The uid is read after any link was written above, so it reflects that write. Wrapped in the
    // outer optional, a missing uid clears the entry's instead of keeping it.
    updateCachedCloudLink(path, name, std::optional<std::optional<QString>>(CloudLinkReader::readInstanceUidFromOpenDb(db)));
}

// `path` is taken by value so that it lives in the coroutine across the wait. It is used as given;
// _uploadTarget passes it already sanitized.
QCoro::Task<std::optional<QString>> DbGateCloud::readCloudName(QString path) {
    const std::shared_ptr<const DbGateMessages> messages =
        m_host.messages ? m_host.messages : std::make_shared<const DbGateMessages>();
    QFuture<std::optional<QString>> reading =
        CipherWork::run([path, messages] { return CloudLinkReader::readName(path, *messages); });
    co_return co_await reading;
}

// Supplies the count shown when confirmAndUnlinkCloud asks the user to confirm.
QCoro::Task<qint64> DbGateCloud::readPendingCloudCount(QString path) {
    const std::shared_ptr<const DbGateMessages> messages =
        m_host.messages ? m_host.messages : std::make_shared<const DbGateMessages>();
    // Sanitized here because confirmAndUnlinkCloud passes the entry's path as stored.
    const QString file = sanitizePath(path);
    QFuture<qint64> reading =
        CipherWork::run([file, messages] { return CloudLinkReader::readPendingCount(file, *messages); });
    co_return co_await reading;
}
