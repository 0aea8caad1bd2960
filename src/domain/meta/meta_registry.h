#pragma once

#include "domain/meta/entity_meta.h"

#include <QMap>
#include <QString>

// The metadata registry: entity key to entity, iterated in ascending key
// order. A snapshot of the metadata tables at the moment of loading; an empty
// map means the database has no entities.
using MetaRegistry = QMap<QString, EntityMeta>;
