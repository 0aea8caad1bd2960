#pragma once

#include "data/repositories/view_preset.h"
#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

// The JSON columns of view_preset and view_template, written compactly.
// Reading is lenient: each column decodes on its own and a bad value gives
// only that part's default; reading never fails.
class ViewPresetCodec {
public:
    struct Encoded {
        QString columnsJson;
        QString widthsJson;
        QString filtersJson;
        QString groupByJson;
        QString totalsJson;
        // NULL without row sort and group sorts.
        std::optional<QString> sortJson;
        QString collapsedJson;
    };

    static Encoded encode(const ViewPreset& preset);
    // The values bound for the settings columns in the order
    // columns_json, widths_json, filters_json, group_by_json, totals_json,
    // sort_json, collapsed_json.
    static SqlArgs settingsArgs(const ViewPreset& preset);

    // A preset from a row of view_preset or view_template (SELECT *).
    static ViewPreset decode(const SqlRow& row);

    static QStringList decodeTextList(const SqlValue& value);
    static QMap<QString, double> decodeWidths(const SqlValue& value);
    static QList<PresetFilter> decodeFilters(const SqlValue& value);
    static std::optional<SortSpec> decodeSort(const SqlValue& value);
    static QMap<QString, bool> decodeGroupSorts(const SqlValue& value);
};
