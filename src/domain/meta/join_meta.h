#pragma once

#include <QString>

// A named JOIN clause that formulas refer to; "{t}" stands for the alias of
// the entity's table.
struct JoinMeta {
    QString joinSql;

    bool operator==(const JoinMeta&) const = default;
};
