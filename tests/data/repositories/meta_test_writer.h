#pragma once

#include "domain/meta/meta_json.h"
#include "domain/meta/meta_registry.h"

class DbExecutor;

// Stores entities in the metadata tables the way the builder and template
// installation do (stored enum names, JSON texts), so that tests can check
// what the loader reads back. List positions become sort_order values.
void writeEntity(DbExecutor& db, const EntityMeta& entity);

// Every member of an entity as JSON, so that a failed comparison shows where
// two entities differ.
MetaJson::Json describe(const EntityMeta& entity);
