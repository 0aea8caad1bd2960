#include "application/cloud/cloud_sync_service.h"

#include "core/errors/app_exception.h"

CloudSyncService::CloudSyncService(Sqlite3Executor executor, QString dbPath)
    : m_dbPath(std::move(dbPath)), m_db(std::move(executor), [this] {
          if (m_disposed) throw StateError(QStringLiteral("Cloud database session is closed"));
      }) {}

void CloudSyncService::dispose() { m_disposed = true; }
