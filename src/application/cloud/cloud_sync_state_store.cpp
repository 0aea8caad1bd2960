/*
 * Keeps the sync state as text in app_meta, one row per key. The typed getters and setters only
 * convert between that text and numbers, flags or JSON lists, and all of them go through the same
 * read and upsert. Nothing is cached here, so a getter sees what the database holds at that
 * moment. Setters that store several values write them one row after another and open no
 * transaction of their own.
 */
#include "application/cloud/cloud_sync_state_store.h"

#include <nlohmann/json.hpp>

#include "application/cloud/cloud_log_masking.h"
#include "data/db/db_executor.h"
#include "core/utils/bounded_json.h"

#include <QDateTime>

std::optional<QString> CloudSyncStateStore::read(const QString& key) {
    // A missing row and a row holding NULL both come back as none, so callers can't tell them
    // apart.
    const SqlRows rows = m_db.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {key});
    if (rows.empty()) return std::nullopt;
    const SqlValue& value = rows.front().value(QStringLiteral("value"));
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

void CloudSyncStateStore::write(const QString& key, const QString& value) {
    // The upsert needs a unique index or primary key on app_meta.key, since SQLite rejects the
    // conflict clause without one.
    m_db.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
                                  "value = excluded.value"),
                   {key, value});
}

std::optional<QString> CloudSyncStateStore::cloudDbName() {
    // Here a failing query counts as not linked; the other getters let the failure through to
    // their caller.
    try {
        const QString name = read(QStringLiteral("cloud_db_name")).value_or(QString()).trimmed();
        if (name.isEmpty()) return std::nullopt;
        return name;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

qint64 CloudSyncStateStore::loadLastSeq() {
    bool ok = false;
    const qint64 seq = read(QStringLiteral("cloud_last_seq")).value_or(QString()).trimmed().toLongLong(&ok);
    // A missing or non-numeric cursor gives 0: " 42 " loads as 42, "abc" as 0.
    return ok ? seq : 0;
}

void CloudSyncStateStore::saveLastSeq(qint64 seq) { write(QStringLiteral("cloud_last_seq"), QString::number(seq)); }

std::optional<QString> CloudSyncStateStore::loadCloudInstanceUid() {
    const QString uid = read(QStringLiteral("cloud_instance_uid")).value_or(QString()).trimmed();
    if (uid.isEmpty()) return std::nullopt;
    return uid;
}

void CloudSyncStateStore::saveCloudInstanceUid(const QString& uid) { write(QStringLiteral("cloud_instance_uid"), uid); }

bool CloudSyncStateStore::isWriteBlocked() {
    // Only the exact text "1" blocks; a missing row compares unequal and so means not blocked.
    return read(QStringLiteral("cloud_write_blocked")) == QStringLiteral("1");
}

void CloudSyncStateStore::setWriteBlocked(bool blocked, const QString& reason) {
    write(QStringLiteral("cloud_write_blocked"), blocked ? QStringLiteral("1") : QStringLiteral("0"));
    write(QStringLiteral("cloud_write_block_reason"), reason);
}

void CloudSyncStateStore::saveSyncState(const QString& state, const std::optional<QString>& reason,
                                        const QString& detail) {
    // Reason and detail often hold a server reply: stored, and shown, without
    // its secrets.
    write(QStringLiteral("cloud_sync_state"), state);
    if (reason) write(QStringLiteral("cloud_sync_reason"), maskCloudLogSecrets(*reason));
    // Unlike the reason, the detail is overwritten on every call, so a call without one replaces
    // the older text.
    write(QStringLiteral("cloud_sync_detail"), maskCloudLogSecrets(detail));
    // Local time with milliseconds, written without a UTC offset.
    write(QStringLiteral("cloud_sync_at"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
}

std::optional<qint64> CloudSyncStateStore::localSchemaVersion() {
    bool ok = false;
    const qint64 version = read(QStringLiteral("schema_version")).value_or(QString()).trimmed().toLongLong(&ok);
    // None, not 0, so that an unreadable version can't pass for version 0.
    return ok ? std::optional<qint64>(version) : std::nullopt;
}

void CloudSyncStateStore::savePendingCount(qint64 count) {
    write(QStringLiteral("cloud_pending_count"), QString::number(count));
}

QStringList CloudSyncStateStore::readList(const QString& key) {
    QStringList values;
    const std::optional<QString> stored = read(key);
    if (!stored || stored->trimmed().isEmpty()) return values;
    const auto list = BoundedJson::parseText(*stored);
    if (!list.is_array()) return values;
    // Items that are not text are skipped one by one: ["a", 1, "b"] gives a and b.
    for (const auto& item : list)
        if (item.is_string()) values.append(QString::fromStdString(item.get<std::string>()));
    return values;
}

void CloudSyncStateStore::writeList(const QString& key, const QStringList& values) {
    nlohmann::json list = nlohmann::json::array();
    // The stored list is replaced as a whole, so adding an entry means reading the list first. No
    // values are stored as "[]", which reads back as an empty list.
    for (const QString& value : values) list.push_back(value.toStdString());
    write(key, QString::fromStdString(list.dump()));
}
