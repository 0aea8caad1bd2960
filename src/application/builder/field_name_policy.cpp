#include "application/builder/field_name_policy.h"

#include <QList>

bool FieldNamePolicy::isValid(const QString& name) {
    if (name.isEmpty()) return false;
    // By code point, so that letters outside the basic plane count once; a
    // lone surrogate is neither a letter nor a number.
    for (const char32_t c : name.toUcs4())
        if (c != U'_' && !QChar::isLetterOrNumber(c)) return false;
    return name.toUtf8().size() <= kMaxUtf8Bytes;
}
