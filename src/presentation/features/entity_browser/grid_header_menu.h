#pragma once

#include "data/repositories/view_preset.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

class EntityBrowserController;
class EntityGrid;
class QMenu;

// The menu of a grid column's header: filter, clear filter, group or
// ungroup, collapse or expand all groups, auto sum, and the three sorts.
// Each command hands a new preset to the host and waits for it; collapse
// and expand all change the grid's collapsed set, which the grid hands on.
class GridHeaderMenu {
public:
    enum class Command {
        Filter,
        FilterClear,
        Group,
        GroupCollapseAll,
        GroupExpandAll,
        Sum,
        SortAsc,
        SortDesc,
        SortClear
    };
    struct Entry {
        Command command;
        QString label;
        // A divider is drawn above this entry.
        bool dividerBefore = false;
    };
    // Stores a preset and shows it; completes when that is done.
    using PresetChanged = std::function<QCoro::Task<>(ViewPreset)>;
    static constexpr int kEntryHeight = 48;

    // The entries shown for the column, top to bottom.
    static QList<Entry> entries(const ViewPreset& preset, const QString& column);
    // The preset after a command other than collapse and expand all;
    // `filters` are the filter dialog's for Command::Filter.
    static ViewPreset presetAfter(const ViewPreset& preset, const QString& column, Command command,
                                  const QList<PresetFilter>& filters = {});
    // The collapsed set with every key of `keys` added (collapse) or
    // removed (expand).
    static QStringList collapsedAfter(const QStringList& collapsed, const QStringList& keys, bool collapse);

    // Shows the menu at the pointer and runs the chosen command; nothing
    // happens when the grid is gone by then.
    static QCoro::Task<> openHeaderMenu(QPointer<EntityGrid> grid, QString column, QPoint globalPosition,
                                        PresetChanged onPresetChanged);
    // Presses on the grid's header open the menu; commands go to the
    // callback, whose failures are shown as a snack bar.
    static void attach(EntityGrid* grid, PresetChanged onPresetChanged);
    // The same with the browser's controller storing each preset.
    static void attach(EntityGrid* grid, EntityBrowserController& controller);

    static constexpr const char* kMenuName = "gridHeaderMenu";
    static constexpr const char* kCommandProperty = "headerCommand";
};
