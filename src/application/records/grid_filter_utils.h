#pragma once

#include "data/repositories/view_preset.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/field_type.h"
#include "domain/meta/field_filter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class EntityRepo;

// The record grid's conditions built from a view preset and from the search
// text. Values the user typed are typed by the field's type; conditions on
// lookup fields become key lists found through the labels of the looked-up
// records. A value that cannot be parsed adds no condition; nothing here
// fails on user input.

// The preset's filters as conditions for EntityRepo::list, in preset order;
// filters on unknown fields are skipped.
QList<FilterSpec> buildGridPresetFilters(EntityRepo& repo, const EntityMeta& entity, const ViewPreset& preset);

// A typed value, a list (inList, notInList; possibly empty) or none.
std::optional<MetaJson::Json> parseGridFilterValue(FieldType type, const MetaJson::Json& raw, FilterOp op);

// The condition of a preset filter on a lookup field, or none.
std::optional<FilterSpec> _buildLookupPresetFilter(EntityRepo& repo, const LookupFieldMeta& lookup,
                                                   const EntityMeta& entity, const PresetFilter& filter);

// A typed key from a text (int and real only), or none.
std::optional<MetaJson::Json> parseLookupIdValue(FieldType type, const QString& text);

// One inList condition per lookup search field: the records whose lookup
// points to a record whose label matches the text.
QList<FilterSpec> buildLookupSearchFilters(EntityRepo& repo, const QStringList& searchFields, const EntityMeta& entity,
                                           const QString& searchText);

// Keys of the looked-up entity whose label alternatives equal (or, for like,
// match) the value; a blank labelField searches the column "id".
SqlArgs resolveLookupIds(EntityRepo& repo, const LookupFieldMeta& lookup, FilterOp op, const SqlValue& value);
