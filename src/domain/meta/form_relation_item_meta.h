#pragma once

#include <QtGlobal>

// Where one collection (a meta_relation row, by id) stands in the form.
struct FormRelationItemMeta {
    qint64 relationId = 0;
    qint64 sortOrder = 0;
    bool isHidden = false;

    bool operator==(const FormRelationItemMeta&) const = default;
};
