#pragma once

#include "domain/meta/meta_registry.h"

class DbExecutor;

// Which entities stored SQL (action steps, field triggers, bulk changes, the
// relations refresh) may write: only those whose table is an ordinary table
// of the main schema with a key column of its own that SQLite stores (no
// view, not even one with INSTEAD OF triggers, no virtual or shadow table,
// no generated key, no blank or missing key), and which no other entity
// claims as well. Every other entity gets its reason in
// EntityMeta::storedWriteRefusal; StoredWriteConfinement refuses writes to
// its records. A table that does not exist (yet) is left alone: nothing can
// be written to it.
class StoredWriteTargets {
public:
    static void decide(DbExecutor& db, MetaRegistry& registry);
    // The refusal of one entity, given how many entities claim its table.
    static QString refusalOf(DbExecutor& db, const EntityMeta& entity, int claims);
};
