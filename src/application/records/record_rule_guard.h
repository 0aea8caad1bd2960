#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

class DbExecutor;
struct EntityMeta;

// The edit and delete rules of an entity (meta_rule rows of one scope) as
// the browser checks them before a write of one record.
//
// Scope "field" with a field name checks only the rules of that field;
// scope "record" with a field name passes over the rules of that field and
// those whose excluded fields list it. A rule whose condition is blank
// never blocks. Without `recordOverride` the condition is tested against the
// stored row; with it, against the given values (the primary key and every
// field of the entity, none where the map has nothing), so a condition over
// a formula column fails there.
//
// A rule table that cannot be read gives none. A condition that fails on the
// stored row, or is stopped for running too long, blocks with the rule's
// message: a lock never unlocks by error. Against given values a condition
// that fails (it names a formula column) is passed over.
class RecordRuleGuard {
public:
    struct Request {
        QString scope;
        std::optional<QString> fieldName;
        std::optional<SqlRow> recordOverride;
        // The text of a blocking rule without a message of its own.
        QString defaultMessage;
    };

    // The blocking message (the rule's own text when not blank), or none.
    static std::optional<QString> check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                        const Request& request);
};
