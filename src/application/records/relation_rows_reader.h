#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/collection_relation_meta.h"
#include "application/records/record_rows.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class EntityRepo;
struct EntityMeta;

// The reads of a relation grid, as they run on the read connection: the
// child records of one parent under the relation's conditions and the
// preset's filters, with the labels of their lookup columns; and, after a
// save whose writes are known, the few rows and labels it changed.
class RelationRowsReader {
public:
    struct Request {
        QString childEntityKey;
        QString foreignKey;
        std::optional<FilterSpec> extraFilter;
        std::optional<RelationVia> via;
        ViewPreset preset;
        // The value the children hold; none or null gives no rows.
        std::optional<SqlValue> parentValue;
        // Entities whose key kind is known already (see Result::rowidKeyed).
        QSet<QString> checkedKeys;
    };

    struct Result {
        RecordRows rows;
        // Whether the child table was read at all.
        bool childQueried = false;
        // Entities checked by this read, and those among them whose primary
        // key is the rowid.
        QSet<QString> checkedKeys;
        QSet<QString> rowidKeyed;
    };

    // Only what a save changed: the child rows asked for that still belong
    // to the grid, and the labels to show again.
    struct Changes {
        // Rows by key; keys asked for and missing here left the grid.
        QHash<qint64, SqlRow> rows;
        // Per lookup column, labels of the keys re-resolved (also those of
        // the rows above).
        RecordRows::ColumnLabels labels;
    };

    static Result read(EntityRepo& repo, const Request& request);
    static Changes readChanges(EntityRepo& repo, const Request& request, const QSet<qint64>& childKeys,
                               const QHash<QString, QSet<qint64>>& labelKeys);

    // The child's key column, its key field, then the preset's columns, each
    // once.
    static QStringList columns(const EntityMeta& child, const ViewPreset& preset);
    // Whether the table's primary key is its rowid (an INTEGER PRIMARY KEY of
    // a rowid table).
    static bool keyIsRowid(EntityRepo& repo, const EntityMeta& entity);

private:
    // The conditions of the relation and the preset; none when no child
    // can match (no parent value, no link rows).
    static std::optional<QList<FilterSpec>> conditions(EntityRepo& repo, const EntityMeta& child,
                                                       const Request& request);
    // Labels of the lookup columns for the keys in `table`, one call per
    // distinct target and label path.
    static RecordRows::ColumnLabels labelsFor(EntityRepo& repo, const EntityMeta& child, const QStringList& columns,
                                              const SqlTable& table);
};
