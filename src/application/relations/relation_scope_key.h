#pragma once

#include "domain/meta/collection_relation_meta.h"

#include <QString>

// The key under which a relation grid keeps its presets, in place of an
// entity key: "rel", the parent entity key, the child entity, the foreign
// key in the child, the parent field and the three parts of the link entity,
// joined by "|", each missing part empty.
QString relationScopeKey(const QString& parentEntityKey, const CollectionRelationMeta& relation);
