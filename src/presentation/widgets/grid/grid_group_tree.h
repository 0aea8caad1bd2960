#pragma once

#include "domain/meta/field_type.h"
#include "presentation/widgets/grid/grid_total.h"
#include "application/records/record_rows.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The groups of a grid's rows, one level per group-by field, with each
// group's key, its place among its siblings and the totals of its rows; and
// the totals of all rows. Built once per rows snapshot (on a worker for large
// tables) and then only read: collapsing a group flattens the same tree
// again, with no regrouping.
class GridGroupTree {
public:
    // What one build needs, resolved against the rows' columns.
    struct Spec {
        struct Level {
            QString field;
            // The field's column among the rows, or -1 (every row then has
            // no value there).
            int column = -1;
            // The field's type; none when the entity has no such field
            // (values then order as texts).
            std::optional<FieldType> type;
            // The group order: true ascending, false descending, none the
            // order of first appearance.
            std::optional<bool> ascending;
        };
        QList<Level> levels;
        // The columns of the totals, in totals order; -1 for a totals column
        // the rows do not hold (it sums to 0).
        QList<int> totalsColumns;
    };

    // One group: its depth (0 outermost), value and key, its child groups in
    // group order (empty at the innermost level), its rows in arrival order
    // (innermost level only) and the totals of all rows beneath it.
    struct Node {
        int depth = 0;
        SqlValue value;
        QString key;
        std::vector<qint32> children;
        std::vector<qint32> rows;
        QList<GridTotal> totals;
        qint64 rowCount = 0;
    };

    // One line of the flattened tree: a row (`ref` its row position, `number`
    // its 0-based place among the rows shown) or a group (`ref` = -1 - node).
    struct Item {
        qint32 ref = 0;
        qint32 number = 0;
        bool isGroup() const { return ref < 0; }
        qint32 node() const { return -1 - ref; }
    };

    // Thrown from build when `cancelled` turns true.
    struct Cancelled {};

    GridGroupTree() = default;

    // Groups `rows` (no levels: only the totals are summed). `cancelled`,
    // when given, is polled now and then; a true value ends the build with
    // Cancelled.
    static GridGroupTree build(const RecordRows& rows, const Spec& spec, const std::function<bool()>& cancelled = {});

    const Spec& spec() const { return m_spec; }
    bool grouped() const { return !m_spec.levels.isEmpty(); }
    const std::vector<Node>& nodes() const { return m_nodes; }
    const std::vector<qint32>& roots() const { return m_roots; }
    const Node& node(qint32 index) const { return m_nodes[static_cast<size_t>(index)]; }
    // The totals over every row, in totals order.
    const QList<GridTotal>& totals() const { return m_totals; }
    // Per group-by field, the keys of its groups.
    const QHash<QString, QSet<QString>>& keysByField() const { return m_keysByField; }
    bool hasKey(const QString& key) const;

    // The lines with the groups whose keys are in `collapsed` shut; rows are
    // numbered on across groups and skip the rows of shut groups.
    std::vector<Item> flatten(const QSet<QString>& collapsed) const;
    // The same into `items` (cleared first; its memory is reused, so a
    // collapse over a large tree touches no new pages).
    void flattenInto(const QSet<QString>& collapsed, std::vector<Item>& items) const;

    // The key of one group: the level, the field ("-" for none) and the
    // value's text ("null" for none), each escaped, after the keys of the
    // enclosing groups joined with "/".
    static QString groupKey(int level, const QString& field, const SqlValue& value, const QStringList& parentKeys = {});
    // Backslashes doubled, then "|" and "/" preceded by a backslash.
    static QString escapeKeyPart(const QString& text);
    // The plain text of a value: integers in decimal, floating-point
    // numbers in the shortest round-trip form with ".0" when integral.
    static QString valueText(const SqlValue& value);
    // The order of two group values of a field of `type`: negative when a
    // comes first. None first, then values that cannot be read as the type,
    // then readable values in order; texts compare lower-cased.
    static int compareGroupValues(std::optional<FieldType> type, const SqlValue& a, const SqlValue& b);
    // The keys of the groups holding the row at `row`, outermost first.
    static QStringList selectedGroupChain(const RecordRows& rows, qsizetype row, const Spec& spec);

private:
    void flattenLevel(const std::vector<qint32>& level, const QSet<QString>& collapsed, std::vector<Item>& items,
                      qint32& counter) const;

    Spec m_spec;
    std::vector<Node> m_nodes;
    std::vector<qint32> m_roots;
    QList<GridTotal> m_totals;
    QHash<QString, QSet<QString>> m_keysByField;
};
