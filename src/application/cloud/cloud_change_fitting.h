#pragma once

#include "application/cloud/cloud_outgoing_change.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class CloudDump;
class DbExecutor;

// Fits a waiting local change to the cloud's new structure by the identity
// of its fields, not by their names: a field is the same field when its
// `meta_field` row (its id) is the same here and in the cloud's structure,
// whatever either calls it, so a rename of `title` to `heading` and of
// `note` to `title` sends an edit of the old title as `heading`. A column
// that neither side describes as a field keeps its name when the cloud
// still has it and names no field so. Where the identity of a field cannot
// be shown (the field is gone, or one side describes it and the other does
// not), the change does not fit: it goes into the copy the user keeps,
// never to another field.
class CloudChangeFitting {
public:
    // `local` is this device's database (its structure before the change);
    // `dump` the cloud's structure and metadata.
    CloudChangeFitting(DbExecutor& local, const CloudDump& dump);

    // The change with its fields named as the cloud's structure names them;
    // none when it does not fit.
    std::optional<CloudOutgoingChange> fitted(const CloudOutgoingChange& change) const;

private:
    struct Fields {
        QHash<qint64, QString> nameById;
        QHash<QString, qint64> idByName;
    };
    // The cloud's name of the local field `name` of `table`; none when its
    // identity cannot be shown there.
    std::optional<QString> _cloudName(const QString& table, const QString& name) const;

    QHash<QString, QSet<QString>> m_columnsOf;
    QHash<QString, Fields> m_local;
    QHash<QString, Fields> m_cloud;
};
