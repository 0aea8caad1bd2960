#pragma once

#include "data/repositories/view_preset.h"
#include "application/records/record_rows.h"
#include "presentation/widgets/relations/save_writes.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class RecordTableModel;

// One entry of the browser's back stack: the entity that was shown and the
// record selected there.
struct NavEntry {
    QString fromEntity;
    std::optional<SqlValue> fromId;

    bool operator==(const NavEntry&) const = default;
};

// A saved record's new values put into the rows in place of a reload. It
// belongs to the state whose dataRefresh equals `dataRefresh`; a view that
// shows the rows of `baseDataRefresh` takes it as one patched row, any other
// view takes the state's rows whole.
struct RowPatch {
    int baseDataRefresh = 0;
    int dataRefresh = 0;
    QString keyColumn;
    SqlValue id;
    SqlRow values;
    RecordRows::ColumnLabels labels;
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
        std::optional<bool> writesPaused;
        std::optional<QList<NavEntry>> navStack;
        std::optional<std::shared_ptr<const RowPatch>> rowPatch;
        std::optional<std::shared_ptr<const SaveWrites>> lastSaveWrites;
        std::optional<QString> rowsEntity;
        std::optional<quint64> rowsGeneration;
        std::optional<quint64> readGeneration;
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
    // Record edits of the database are paused (the cloud's maintenance or a
    // structure change met while local changes wait): forms show read-only.
    bool writesPaused = false;
    QList<NavEntry> navStack;
    // The row patch of the last in-place update, if any (see RowPatch).
    std::shared_ptr<const RowPatch> rowPatch;
    std::shared_ptr<const SaveWrites> lastSaveWrites;
    // What `rows` were read for: the entity and the read (its ticket's
    // generation). `readGeneration` is the newest read asked for; every
    // change of the entity or of the preset's rows takes a new one, so rows
    // of another entity, of an earlier preset or of a read that is still
    // running never pass for the shown view's.
    QString rowsEntity;
    quint64 rowsGeneration = 0;
    quint64 readGeneration = 0;

    // Whether `rows` are the rows of the active entity under its preset, as
    // the newest read gave them (a saved row patched in since included):
    // only then may a row-wide action or an in-place patch use them.
    bool rowsCurrent() const { return !loadingRows && rowsEntity == activeEntity && rowsGeneration == readGeneration; }

    // The patch that turns the rows of `shownDataRefresh` into this state's
    // rows, when this state's rows are exactly that.
    const RowPatch* patchFrom(int shownDataRefresh) const;

    EntityBrowserState copyWith(const Changes& changes) const;
};

// Brings a model that shows the rows of `shownDataRefresh` to the rows of
// `state` when they are newer: one row through RecordTableModel::patchRow
// when the state says that is all that changed, else
// RecordTableModel::refreshRows by `keyColumn` (scroll position and
// selection kept). Updates `shownDataRefresh`. Nothing while the rows are
// not the active view's (rowsCurrent).
void followStateRows(RecordTableModel& model, const EntityBrowserState& state, int& shownDataRefresh,
                     const QString& keyColumn);
