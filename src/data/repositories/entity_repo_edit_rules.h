#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;
class EntityRepoMessages;
struct EntityMeta;

// The record edit rules (meta_rule rows of scope "record"): whether a change
// of some fields of one record is blocked, and with which message.
class EntityRepoEditRules {
public:
    // The message of the first enabled rule whose condition holds for the
    // record and whose excluded fields do not cover every changed name; none
    // when nothing blocks. Failing rule SQL (or no meta_rule table) blocks
    // nothing.
    static std::optional<QString> check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                        const QStringList& changedFields, const EntityRepoMessages& messages);

    // A JSON array's elements as texts without blank ones; none for NULL,
    // blank, malformed JSON or anything but an array.
    static std::optional<QStringList> decodeExcludedFields(const SqlValue& raw);
    // "{t}." before a double-quoted name becomes "t.".
    static QString normalizeGuardExpr(const QString& expr);
};
