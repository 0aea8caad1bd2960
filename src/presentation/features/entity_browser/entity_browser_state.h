#pragma once

#include "data/repositories/view_preset.h"
#include "presentation/widgets/grid/record_rows.h"

#include <QList>
#include <QString>

#include <optional>

// One entry of the browser's back stack: the entity that was shown and the
// record selected there.
struct NavEntry {
    QString fromEntity;
    std::optional<SqlValue> fromId;

    bool operator==(const NavEntry&) const = default;
};

// Everything the entity browser shows, as one immutable value: replaced
// whole on every change. `rows` shares its storage with every copy, so a new
// state costs no copy of the rows.
struct EntityBrowserState {
    // What copyWith replaces. An unset member keeps the current value; for
    // selectedId, detailRecord and draftRecord a member set to an empty
    // optional clears the field.
    struct Changes {
        std::optional<QString> activeEntity;
        std::optional<ViewPreset> activePreset;
        std::optional<RecordRows> rows;
        std::optional<bool> loadingRows;
        std::optional<std::optional<SqlValue>> selectedId;
        std::optional<std::optional<SqlRow>> detailRecord;
        std::optional<bool> loadingDetail;
        std::optional<QString> searchText;
        std::optional<std::optional<SqlRow>> draftRecord;
        std::optional<int> relationsRefresh;
        std::optional<int> formRefresh;
        std::optional<int> dataRefresh;
        std::optional<bool> viewedElsewhere;
        std::optional<bool> editedElsewhere;
        std::optional<QList<NavEntry>> navStack;
    };

    // The preset shown until the first load: id -1, no key, "Loading".
    static ViewPreset placeholderPreset();

    QString activeEntity;
    ViewPreset activePreset = placeholderPreset();
    RecordRows rows;
    bool loadingRows = true;
    std::optional<SqlValue> selectedId;
    std::optional<SqlRow> detailRecord;
    bool loadingDetail = false;
    QString searchText;
    std::optional<SqlRow> draftRecord;
    int relationsRefresh = 0;
    int formRefresh = 0;
    int dataRefresh = 0;
    bool viewedElsewhere = false;
    bool editedElsewhere = false;
    QList<NavEntry> navStack;

    EntityBrowserState copyWith(const Changes& changes) const;
};
