/*
 * Decides which columns a grid shows and how wide each one is. gridColumns yields the names and
 * minimumWidth a floor; calcColWidths takes a column list and a floor and turns stored widths into
 * pixels, which contentWidth adds up with the fixed parts of a line. Results depend only on the
 * arguments.
 */
#include "presentation/widgets/grid/grid_column_layout.h"

#include <QFontMetricsF>
#include <QSet>

#include <algorithm>
#include <cmath>

QStringList GridColumnLayout::gridColumns(const EntityMeta& meta, const ViewPreset& preset) {
    QStringList columns;
    QSet<QString> seen;
    for (const QString& name : preset.columns()) {
        if (seen.contains(name) || !meta.hasField(name)) continue;
        seen.insert(name);
        columns.append(name);
    }
    // Keeps the list from ever being empty, for instance when the preset names only unknown
    // fields.
    if (columns.isEmpty()) columns.append(meta.keyField);
    return columns;
}

double GridColumnLayout::minimumWidth(const QFont& headerFont) {
    const double text = QFontMetricsF(headerFont).horizontalAdvance(QStringLiteral("000"));
    return std::clamp(text + 16.0 + 14.0, kMinWidth, kMaxWidth);
}

QList<double> GridColumnLayout::calcColWidths(const QStringList& columns, const EntityMeta& meta,
                                              const ViewPreset& preset,
                                              const std::optional<QMap<QString, double>>& liveWidths, double available,
                                              double minimum) {
    // Live widths replace the preset's map as a whole: a column absent from them falls back to the
    // field's width, not to the preset's.
    const QMap<QString, double>& stored = liveWidths ? *liveWidths : preset.widths();
    QList<double> widths(columns.size(), 0.0);
    QList<double> weights(columns.size(), 0.0);
    double fixed = 0.0;
    double weightSum = 0.0;
    double flexibleMinimums = 0.0;
    for (int i = 0; i < columns.size(); ++i) {
        std::optional<double> width;
        const auto it = stored.constFind(columns[i]);
        if (it != stored.constEnd()) {
            width = it.value();
        } else if (meta.hasField(columns[i])) {
            width = meta.field(columns[i]).width;
        }
        const double p = width.value_or(0.0);
        if (std::isfinite(p) && p > 2.0) {
            widths[i] = std::max(p, minimum);
            fixed += widths[i];
            continue;
        }
        // Zero, negative and non-finite widths end up here with the default share. A weight above
        // 0 also marks the column as flexible for the second loop.
        weights[i] = std::isfinite(p) && p > 0.0 ? p : (i == 0 ? 1.2 : 1.0);
        weightSum += weights[i];
        flexibleMinimums += minimum;
    }
    // With 500 available, a floor of 50, one column fixed at 100 and two with weights 1 and 2, 500
    // - 100 - 100 = 300 is shared: the columns get 50 + 100 and 50 + 200. When space runs out,
    // flexible columns stay at the floor and the sum exceeds the available width.
    double free = std::max(0.0, available - fixed);
    free = std::max(0.0, free - flexibleMinimums);
    for (int i = 0; i < columns.size(); ++i) {
        if (weights[i] > 0.0) widths[i] = minimum + weights[i] / weightSum * free;
    }
    return widths;
}

double GridColumnLayout::contentWidth(const QList<double>& widths, double available) {
    double sum = kNumberWidth + 2 * kSideMargin;
    for (const double w : widths) sum += w;
    return std::max(sum, available);
}

bool GridColumnLayout::sameWidths(const QMap<QString, double>& previous, const QMap<QString, double>& next) {
    // Keys are unique, so with equal sizes a one-way lookup is enough to prove both maps hold the
    // same keys.
    if (previous.size() != next.size()) return false;
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        const auto other = next.constFind(it.key());
        if (other == next.constEnd() || std::abs(other.value() - it.value()) > 0.0001) return false;
    }
    return true;
}
