/*
 * Groups a snapshot of rows into a tree and lists that tree as display lines. build sums the grand
 * totals, splits the rows level by level into nodes held in one vector, then fills group totals
 * from the innermost groups outwards. Nodes refer to each other by index, and children have higher
 * indexes than their parent. groupKey gives each group a text key, which flatten checks against
 * the collapsed set and selectedGroupChain recomputes for a single row. The helpers at the top
 * turn group values into sort keys so that dates, numbers and texts order by meaning.
 */
#include "presentation/widgets/grid/grid_group_tree.h"

#include "application/records/record_rows.h"
#include "core/utils/real_text.h"
#include "core/utils/temporal_value.h"

#include <QDateTime>

#include <algorithm>
#include <unordered_map>

namespace {

// How a group value orders: its class (0 none, 1 unreadable as the type,
// 2 readable), the readable value as a number and the lower-cased text.
struct SortKey {
    int rank = 0;
    // Stays 0 for ranks 0 and 1 and for texts, where it is not compared.
    double number = 0.0;
    QString folded;
};

enum class Reading { Time, Zoned, Number, Text };

// Booleans are read as numbers, so 0 sorts before 1. A missing type and the types not listed
// compare as texts.
Reading readingOf(std::optional<FieldType> type) {
    if (!type) return Reading::Text;
    switch (*type) {
    case FieldType::Date:
    case FieldType::Datetime: return Reading::Time;
    case FieldType::DatetimeTz: return Reading::Zoned;
    case FieldType::Int:
    case FieldType::Real:
    case FieldType::Bool: return Reading::Number;
    default: return Reading::Text;
    }
}

// An ISO-8601 date or date-time (a blank for the "T") as milliseconds of its
// wall-clock time.
std::optional<double> isoWallTime(const QString& raw) {
    QString text = raw.trimmed();
    // Only the first blank is replaced, so "2024-03-05 10:00" becomes "2024-03-05T10:00".
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank > 0) text[blank] = QLatin1Char('T');
    QDate date;
    QTime time(0, 0);
    const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (stamp.isValid()) {
        // Date and time are taken as written, so an offset in the text does not shift them:
        // 10:00+02:00 and 10:00Z give the same number.
        date = stamp.date();
        time = stamp.time();
    } else {
        date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
    }
    // Days times milliseconds per day plus the time of day: 01:00 adds 3,600,000 to the figure for
    // midnight.
    return static_cast<double>(date.toJulianDay()) * 86'400'000.0 + time.msecsSinceStartOfDay();
}

std::optional<double> numberOf(const SqlValue& value) {
    if (const auto integer = value.asInteger()) return static_cast<double>(*integer);
    if (const auto real = value.asReal()) return *real;
    QString text;
    const QString raw = value.toText();
    text.reserve(raw.size());
    // Accepts typed numbers with blanks as thousands separators and a decimal comma: "1 234,5" is
    // read as 1234.5. "1,234.5" turns into "1.234.5", fails to parse and ranks as unreadable.
    for (const QChar c : raw) {
        if (c.isSpace()) continue;
        text += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    }
    bool ok = false;
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok) return std::nullopt;
    return number;
}

SortKey sortKeyOf(Reading reading, const SqlValue& value) {
    SortKey key;
    // The default key has rank 0, the class of missing values.
    if (value.isNull()) return key;
    key.folded = value.toText().toLower();
    std::optional<double> readable;
    switch (reading) {
    case Reading::Time: readable = isoWallTime(value.toText()); break;
    // Compares instants, so unlike plain date-times, stamps with different offsets tie when they
    // mean the same moment.
    case Reading::Zoned:
        if (const auto temporal = temporalFromValue(QVariant(value.toText()), TemporalKind::datetimeTz))
            readable = static_cast<double>(temporal->instant.microsecondsSinceEpoch());
        break;
    case Reading::Number: readable = numberOf(value); break;
    case Reading::Text: key.rank = 2; return key;
    }
    key.rank = readable ? 2 : 1;
    key.number = readable.value_or(0.0);
    return key;
}

// Negative, zero or positive as a sorts before, with or after b. Both keys must come from
// sortKeyOf with this same reading, since the meaning of the number depends on it.
int compareKeys(Reading reading, const SortKey& a, const SortKey& b) {
    if (a.rank == 0 || b.rank == 0) return a.rank - b.rank;
    if (reading != Reading::Text && a.rank != b.rank) return a.rank - b.rank;
    if (reading != Reading::Text && a.rank == 2) {
        if (a.number < b.number) return -1;
        if (a.number > b.number) return 1;
        return 0;
    }
    // Reached by texts and by pairs of values that are both unreadable as their type, which order
    // by lower-cased text.
    return a.folded.compare(b.folded);
}

// The totals and columns lists run in parallel, so totals must hold at least as many entries as
// columns. A column of -1 is skipped and its total keeps its starting value.
void addTotals(QList<GridTotal>& totals, const RecordRows& rows, qsizetype row, const QList<int>& columns) {
    for (int t = 0; t < columns.size(); ++t) {
        if (columns[t] >= 0) totals[t].add(rows.value(row, columns[t]));
    }
}

}  // namespace

// Keeps separators inside a value from looking like key boundaries: a/b|c becomes a\/b\|c.
QString GridGroupTree::escapeKeyPart(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('|') || c == QLatin1Char('/')) {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

QString GridGroupTree::valueText(const SqlValue& value) {
    if (const auto real = value.asReal()) return shortestRealText(*real);
    return value.toText();
}

// A parent key already contains the keys of its own ancestors, so the callers here pass just the
// direct parent; passing the whole chain would repeat the outer segments. Level 1, field city and
// value A/B under 0|country|DE give 0|country|DE/1|city|A\/B.
QString GridGroupTree::groupKey(int level, const QString& field, const SqlValue& value, const QStringList& parentKeys) {
    const QString segment = QString::number(level) + QLatin1Char('|') +
                            (field.isEmpty() ? QStringLiteral("-") : escapeKeyPart(field)) + QLatin1Char('|') +
                            (value.isNull() ? QStringLiteral("null") : escapeKeyPart(valueText(value)));
    if (parentKeys.isEmpty()) return segment;
    return parentKeys.join(QLatin1Char('/')) + QLatin1Char('/') + segment;
}

int GridGroupTree::compareGroupValues(std::optional<FieldType> type, const SqlValue& a, const SqlValue& b) {
    const Reading reading = readingOf(type);
    return compareKeys(reading, sortKeyOf(reading, a), sortKeyOf(reading, b));
}

// Needs no built tree: it uses the same key function and the same null for a missing column as
// build, so the keys match that tree's nodes. The two must change together. A row out of range
// gives an empty chain.
QStringList GridGroupTree::selectedGroupChain(const RecordRows& rows, qsizetype row, const Spec& spec) {
    QStringList chain;
    if (row < 0 || row >= rows.size()) return chain;
    for (int level = 0; level < spec.levels.size(); ++level) {
        const Spec::Level& l = spec.levels[level];
        const SqlValue value = l.column >= 0 ? rows.value(row, l.column) : SqlValue();
        chain.append(groupKey(level, l.field, value, chain.isEmpty() ? QStringList{} : QStringList{chain.last()}));
    }
    return chain;
}

bool GridGroupTree::hasKey(const QString& key) const {
    for (auto it = m_keysByField.constBegin(); it != m_keysByField.constEnd(); ++it) {
        if (it->contains(key)) return true;
    }
    return false;
}

GridGroupTree GridGroupTree::build(const RecordRows& rows, const Spec& spec, const std::function<bool()>& cancelled) {
    GridGroupTree tree;
    tree.m_spec = spec;
    const QList<int>& totalsColumns = spec.totalsColumns;
    const QList<GridTotal> zero(totalsColumns.size());
    const qsizetype count = rows.size();
    // Asks the callback at index 0 and then every 65,536 steps; the mask is tested first to keep
    // the common step cheap. The exception discards the partly built tree.
    const auto poll = [&](qsizetype i) {
        if (cancelled && (i & 0xFFFF) == 0 && cancelled()) throw Cancelled{};
    };

    tree.m_totals = zero;
    if (!totalsColumns.isEmpty()) {
        for (qsizetype r = 0; r < count; ++r) {
            poll(r);
            addTotals(tree.m_totals, rows, r, totalsColumns);
        }
    }
    // Without levels the tree carries only the grand totals and has no nodes.
    if (spec.levels.isEmpty()) return tree;

    // Groups `members` (row positions) at `level` into new nodes; returns
    // their indexes in group order.
    const auto groupLevel = [&](int level, const std::vector<qint32>& members, const QString& parentKey,
                                bool allRows) -> std::vector<qint32> {
        const Spec::Level& l = spec.levels[level];
        std::unordered_map<SqlValue, qint32, SqlValueHash> byValue;
        std::vector<qint32> order;
        // The outermost level walks all rows by counting, which saves building a list of every
        // position; members is empty then.
        const qsizetype total = allRows ? count : static_cast<qsizetype>(members.size());
        for (qsizetype i = 0; i < total; ++i) {
            poll(i);
            const qint32 row = allRows ? static_cast<qint32>(i) : members[static_cast<size_t>(i)];
            // A level without a column gives every row a null value, so each parent gets a single
            // group there.
            SqlValue value = l.column >= 0 ? rows.value(row, l.column) : SqlValue();
            auto it = byValue.find(value);
            if (it == byValue.end()) {
                Node node;
                node.depth = level;
                // The value is copied here because the emplace below moves the original into the
                // map.
                node.value = value;
                node.key =
                    groupKey(level, l.field, value, parentKey.isEmpty() ? QStringList{} : QStringList{parentKey});
                node.totals = zero;
                tree.m_nodes.push_back(std::move(node));
                // The map stores an index rather than a pointer, since adding nodes may reallocate
                // the vector.
                const qint32 index = static_cast<qint32>(tree.m_nodes.size() - 1);
                it = byValue.emplace(std::move(value), index).first;
                order.push_back(index);
            }
            tree.m_nodes[static_cast<size_t>(it->second)].rows.push_back(row);
        }
        if (l.ascending) {
            const Reading reading = readingOf(l.type);
            // Sort keys are computed once per group, so parsing dates and numbers is not repeated
            // in every comparison.
            std::vector<std::pair<SortKey, qint32>> keyed;
            keyed.reserve(order.size());
            for (const qint32 index : order) keyed.emplace_back(sortKeyOf(reading, tree.node(index).value), index);
            const bool ascending = *l.ascending;
            // Groups that compare equal, such as "a" and "A", stay in order of first appearance in
            // both directions; reversing an ascending result would flip them.
            std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
                const int c = compareKeys(reading, a.first, b.first);
                return ascending ? c < 0 : c > 0;
            });
            for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
        }
        // The set gathers keys from every call for this field, so groups under different parents
        // end up together.
        QSet<QString>& keys = tree.m_keysByField[l.field];
        for (const qint32 index : order) keys.insert(tree.node(index).key);
        return order;
    };

    tree.m_nodes.reserve(64);
    tree.m_roots = groupLevel(0, {}, QString(), true);
    // Breadth first: split each node's rows into its child groups.
    std::vector<qint32> current = tree.m_roots;
    for (int level = 1; level < spec.levels.size(); ++level) {
        std::vector<qint32> next;
        for (const qint32 index : current) {
            // The rows move out of the parent, leaving only innermost groups with row lists. The
            // node is looked up again by index at each use, and its key copied, because groupLevel
            // may reallocate the vector and leave a reference dangling.
            std::vector<qint32> members = std::move(tree.m_nodes[static_cast<size_t>(index)].rows);
            tree.m_nodes[static_cast<size_t>(index)].rows = {};
            const QString parentKey = tree.node(index).key;
            std::vector<qint32> children = groupLevel(level, members, parentKey, false);
            // Taken from members, since the node's own row list is empty by now.
            tree.m_nodes[static_cast<size_t>(index)].rowCount = static_cast<qint64>(members.size());
            next.insert(next.end(), children.begin(), children.end());
            tree.m_nodes[static_cast<size_t>(index)].children = std::move(children);
        }
        // After the last level this holds the innermost groups, the ones the loop below sums from
        // rows.
        current = std::move(next);
    }
    // Totals: the innermost groups from their rows, every outer group from
    // its children (deepest first: children come after their parent).
    for (const qint32 index : current) {
        Node& node = tree.m_nodes[static_cast<size_t>(index)];
        node.rowCount = static_cast<qint64>(node.rows.size());
        if (totalsColumns.isEmpty()) continue;
        for (size_t i = 0; i < node.rows.size(); ++i) {
            poll(static_cast<qsizetype>(i));
            addTotals(node.totals, rows, node.rows[i], totalsColumns);
        }
    }
    if (!totalsColumns.isEmpty()) {
        for (auto n = tree.m_nodes.rbegin(); n != tree.m_nodes.rend(); ++n) {
            // Innermost groups have no children and keep the sums made from their rows; a middle
            // group is complete before its parent adds it.
            for (const qint32 child : n->children) {
                const Node& c = tree.node(child);
                for (int t = 0; t < totalsColumns.size(); ++t) n->totals[t].add(c.totals[t]);
            }
        }
    }
    return tree;
}

std::vector<GridGroupTree::Item> GridGroupTree::flatten(const QSet<QString>& collapsed) const {
    std::vector<Item> items;
    flattenInto(collapsed, items);
    return items;
}

void GridGroupTree::flattenInto(const QSet<QString>& collapsed, std::vector<Item>& items) const {
    items.clear();
    // A tree without levels gives no lines at all, not one line per row.
    if (!grouped()) return;
    // Counts all rows, including those in collapsed groups, so the reservation also covers the
    // fully expanded tree.
    qint64 shownRows = 0;
    for (const Node& node : m_nodes) {
        if (node.children.empty()) shownRows += static_cast<qint64>(node.rows.size());
    }
    items.reserve(static_cast<size_t>(shownRows) + m_nodes.size());
    qint32 counter = 0;
    flattenLevel(m_roots, collapsed, items, counter);
}

// Walks depth first, so a group's line comes directly before its contents. The counter is shared
// by the whole recursion, which makes row numbers run on across groups.
void GridGroupTree::flattenLevel(const std::vector<qint32>& level, const QSet<QString>& collapsed,
                                 std::vector<Item>& items, qint32& counter) const {
    for (const qint32 index : level) {
        const Node& node = m_nodes[static_cast<size_t>(index)];
        // Node 0 is stored as -1 and node 3 as -4, which keeps group references apart from row
        // positions starting at 0.
        items.push_back(Item{-1 - index, 0});
        // A shut group keeps its line but leaves the counter alone. With node 0 shut and node 1
        // holding rows 5 and 7, the items are -1, -2, row 5 numbered 0 and row 7 numbered 1.
        if (collapsed.contains(node.key)) continue;
        if (!node.children.empty()) {
            flattenLevel(node.children, collapsed, items, counter);
            continue;
        }
        for (const qint32 row : node.rows) items.push_back(Item{row, counter++});
    }
}
