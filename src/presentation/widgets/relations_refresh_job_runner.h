#pragma once

#include "application/meta/database_relations_maintenance_result.h"

#include <QCoro/QCoroTask>

#include <optional>

class DbSession;
class QWidget;

// Runs the whole-database refresh of the open database behind the long
// write job's progress dialog: "Refresh relations", with the pass, the
// entity and the records done, or "Comparing database contents…" while the
// content hash is read. Cloud sync starts no pass meanwhile.
//
// The result, or none when the user cancelled (everything is then rolled
// back and the snack bar says so). Other failures, including a refusal to
// start (an open transaction, the cloud write block), reach the caller after
// the rollback. On every path the dialog closes and sync resumes.
QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> runRelationsRefreshJob(QWidget* parent,
                                                                                      const DbSession& session);
