#pragma once

#include "domain/meta/entity_meta.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

namespace bench {

// An entity stored in the table of its own key, with plain fields, sorted
// by `sortField` and with the given lookups.
inline EntityMeta entityMeta(const char* key, std::initializer_list<const char*> fields, const char* sortField,
                             QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = e.tableName = e.title = QLatin1String(key);
    e.defaultSort = SortSpec{QLatin1String(sortField), true};
    for (const char* name : fields) {
        FieldMeta f;
        f.name = QLatin1String(name);
        e.fields.append(f);
    }
    e.lookups = std::move(lookups);
    return e;
}

// A lookup of `field` into `target`, labelled by `label`.
inline LookupFieldMeta lookupMeta(const char* field, const char* target, const char* label) {
    return LookupFieldMeta{QLatin1String(field), QLatin1String(target), QLatin1String(label), std::nullopt, true};
}

}  // namespace bench
