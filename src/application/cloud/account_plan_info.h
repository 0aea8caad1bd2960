#pragma once

#include <QtGlobal>

#include <optional>

// The storage numbers of a cloud account: bytes in use and the limit, each
// none when unknown.
struct AccountPlanInfo {
    std::optional<qint64> storageUsed;
    std::optional<qint64> storageLimit;

    bool operator==(const AccountPlanInfo&) const = default;
};
