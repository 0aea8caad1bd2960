#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

// One database of the user's cloud account, as cloud/list names it.
struct CloudDbInfo {
    QString dbName;
    std::optional<QString> cloudInstanceUid;
    QString displayName;
    std::optional<QString> error;

    bool operator==(const CloudDbInfo&) const = default;

    // The databases of a cloud/list reply, in reply order with duplicates:
    // `dbs` that is missing or no array gives none; a null item is skipped;
    // an item that is no object is a name by its text form (skipped when
    // empty); an object needs a non-empty `db_name`. A blank display name
    // becomes `defaultDisplayName`.
    static QList<CloudDbInfo> fromListReply(const nlohmann::ordered_json& reply, const QString& defaultDisplayName);
};
