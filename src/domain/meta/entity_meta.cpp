/*
 * Answers questions about one entity by scanning its field and lookup lists in order on each call,
 * the first match winning.
 */
#include "domain/meta/entity_meta.h"

#include "core/errors/app_exception.h"

#include <algorithm>

const FieldMeta& EntityMeta::field(const QString& name) const {
    const auto it = std::find_if(fields.cbegin(), fields.cend(), [&](const FieldMeta& f) { return f.name == name; });
    if (it == fields.cend()) throw StateError(QStringLiteral("No element"));
    // The reference points into fields, so it lasts only as long as this entity and its unchanged
    // list.
    return *it;
}

bool EntityMeta::hasField(const QString& name) const {
    return std::any_of(fields.cbegin(), fields.cend(), [&](const FieldMeta& f) { return f.name == name; });
}

bool EntityMeta::isSecretField(const QString& name) const {
    const auto it = std::find_if(fields.cbegin(), fields.cend(), [&](const FieldMeta& f) { return f.name == name; });
    // An unknown name gives false here, where field() would throw; the end test must precede the
    // dereference.
    return it != fields.cend() && it->displayFormat && it->displayFormat->trimmed() == QLatin1String("pass");
}

QList<FieldMeta> EntityMeta::requiredFields() const {
    QList<FieldMeta> out;
    for (const FieldMeta& f : fields)
        if (f.name != primaryKey && !f.isNullable && !f.isReadonly) out.append(f);
    return out;
}

const LookupFieldMeta* EntityMeta::lookupOf(const QString& fieldName) const {
    // Iterating by reference matters, because the address returned must be that of the list's
    // element, not of a loop copy.
    for (const LookupFieldMeta& lookup : lookups)
        if (lookup.fieldName == fieldName) return &lookup;
    return nullptr;
}
