#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>

// The columns of a record grid and their widths. A stored width above 2 is
// a width in logical pixels, a positive width up to 2 a share of the free
// space, no width the default share (1.2 for the first column, 1 for the
// others). Pure functions: the grid calls them on every layout.
class GridColumnLayout {
public:
    static constexpr double kMinWidth = 18.0;
    static constexpr double kMaxWidth = 10000.0;
    // The number cell of every line and the margin at each side.
    static constexpr double kNumberWidth = 56.0;
    static constexpr double kSideMargin = 10.0;

    // The preset's columns that name a field of the entity, each once, in
    // preset order; the key field alone when none remains.
    static QStringList gridColumns(const EntityMeta& meta, const ViewPreset& preset);

    // The least width of every column: "000" in the header font, plus 30,
    // within 18..10000.
    static double minimumWidth(const QFont& headerFont);

    // The widths of `columns` within `available`: pixel widths fixed (at
    // least `minimum`), the free space left by them and by the minimums of
    // the flexible columns shared by weight. Stored widths come from
    // `liveWidths` when given, else from the preset, else from the field.
    static QList<double> calcColWidths(const QStringList& columns, const EntityMeta& meta, const ViewPreset& preset,
                                       const std::optional<QMap<QString, double>>& liveWidths, double available,
                                       double minimum);

    // The width all lines take: the columns, the number cell and both
    // margins, at least `available`.
    static double contentWidth(const QList<double>& widths, double available);

    // Whether two stored width maps are the same: as many entries, each of
    // `previous` in `next` within 0.0001.
    static bool sameWidths(const QMap<QString, double>& previous, const QMap<QString, double>& next);
};
