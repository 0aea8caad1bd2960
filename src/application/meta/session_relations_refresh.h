#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "application/meta/database_relations_maintenance_service.h"

#include <QCoro/QCoroTask>

#include <optional>

class DbSession;

// The whole-database refresh of relations (DatabaseRelationsMaintenanceService::run)
// over the main connection of the open database of `session`: the result,
// or none when `control` cancelled it.
QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> refreshSessionRelations(
    const DbSession& session, DatabaseRelationsMaintenanceService::RunControl control);
