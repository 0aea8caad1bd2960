/*
 * Turns a press on a grid header into a menu and the chosen entry into a new preset or a new
 * collapsed set. attach hooks the grid to openHeaderMenu, a coroutine that shows what entries
 * returns, waits for the menu to close and then runs the command. presetAfter and collapsedAfter
 * compute results from their arguments alone, without touching the grid. The grid, menu and
 * controller can disappear during a wait, so they are held through QPointer and tested again
 * afterwards.
 */
#include "presentation/features/entity_browser/grid_header_menu.h"

#include "application/db/db_gate_state.h"
#include "core/async/event_loop_turn.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/presets/column_filter_dialog.h"
#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/grid/entity_grid.h"

#include <QCoro/QCoroSignal>
#include <QMenu>

namespace {

bool hasFilter(const ViewPreset& preset, const QString& column) {
    for (const PresetFilter& f : preset.filters())
        if (f.field == column) return true;
    return false;
}

QList<PresetFilter> filtersWithout(const ViewPreset& preset, const QString& column) {
    QList<PresetFilter> out;
    for (const PresetFilter& f : preset.filters())
        if (f.field != column) out << f;
    return out;
}

}  // namespace

// Grouping and summing have one command each for both directions: the label shows what the press
// will do, and presetAfter makes the same test on the preset to decide between adding and
// removing.
QList<GridHeaderMenu::Entry> GridHeaderMenu::entries(const ViewPreset& preset, const QString& column) {
    const bool grouped = preset.groupBy().contains(column);
    const bool totalled = preset.totals().contains(column);
    QList<Entry> out;
    out << Entry{Command::Filter, PresetTexts::menuFilter()};
    if (hasFilter(preset, column)) out << Entry{Command::FilterClear, PresetTexts::menuClearFilter()};
    out << Entry{Command::Group, grouped ? PresetTexts::menuUngroup() : PresetTexts::menuGroup()};
    if (grouped) {
        out << Entry{Command::GroupCollapseAll, PresetTexts::menuCollapseAll()};
        out << Entry{Command::GroupExpandAll, PresetTexts::menuExpandAll()};
    }
    out << Entry{Command::Sum, totalled ? PresetTexts::menuRemoveAutoSum() : PresetTexts::menuAutoSum()};
    out << Entry{Command::SortAsc, PresetTexts::menuSortAscending(), true};
    out << Entry{Command::SortDesc, PresetTexts::menuSortDescending()};
    out << Entry{Command::SortClear, PresetTexts::menuResetSorting()};
    return out;
}

ViewPreset GridHeaderMenu::presetAfter(const ViewPreset& preset, const QString& column, Command command,
                                       const QList<PresetFilter>& filters) {
    const bool grouped = preset.groupBy().contains(column);
    ViewPreset::Changes changes;
    switch (command) {
    // The column's old filters give way to the new ones, which go to the end. With filters on a,
    // b, a and one new filter for a, the result is b, a; an empty list leaves just b, the same as
    // FilterClear.
    case Command::Filter: changes.filters = filtersWithout(preset, column) + filters; break;
    case Command::FilterClear: changes.filters = filtersWithout(preset, column); break;
    case Command::Group: {
        QStringList groupBy = preset.groupBy();
        if (grouped) {
            groupBy.removeAll(column);
        } else {
            groupBy << column;
        }
        changes.groupBy = groupBy;
        // Each change of grouping starts with nothing collapsed, so keys gathered under the former
        // groups do not carry over.
        changes.collapsedGroups = QStringList{};
        break;
    }
    case Command::Sum: {
        QStringList totals = preset.totals();
        if (totals.contains(column)) {
            totals.removeAll(column);
        } else {
            totals << column;
        }
        changes.totals = totals;
        break;
    }
    case Command::SortAsc:
    case Command::SortDesc:
    case Command::SortClear:
        // A grouped column sorts its groups, in groupSorts, where true means ascending; the
        // preset's row sort stays as it was. For an ungrouped column it is the other way round.
        if (grouped) {
            QMap<QString, bool> groupSorts = preset.groupSorts();
            if (command == Command::SortClear) {
                groupSorts.remove(column);
            } else {
                groupSorts[column] = command == Command::SortAsc;
            }
            changes.groupSorts = groupSorts;
        } else if (command == Command::SortClear) {
            changes.sort = std::optional<SortSpec>();
        } else {
            // There is one row sort, so sorting by a second column replaces the first.
            changes.sort = std::optional<SortSpec>(SortSpec{column, command == Command::SortAsc});
        }
        break;
    case Command::GroupCollapseAll:
    // Collapsing is not a preset command; openHeaderMenu handles it on the grid.
    case Command::GroupExpandAll: return preset;
    }
    return preset.copyWith(changes);
}

// Keys outside the given list keep their state, so other groups are unaffected. Collapsing a, b on
// top of a gives a, b without a duplicate; expanding a, b in a, b, c leaves c.
QStringList GridHeaderMenu::collapsedAfter(const QStringList& collapsed, const QStringList& keys, bool collapse) {
    QStringList out = collapsed;
    for (const QString& key : keys) {
        if (collapse && !out.contains(key)) out << key;
        if (!collapse) out.removeAll(key);
    }
    return out;
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references to the caller's arguments could dangle after the first co_await.
QCoro::Task<> GridHeaderMenu::openHeaderMenu(QPointer<EntityGrid> grid, QString column, QPoint globalPosition,
                                             PresetChanged onPresetChanged) {
    if (!grid) co_return;
    // One copy serves both the entries shown and the command applied, so a label and its effect
    // agree.
    const ViewPreset preset = grid->preset();
    // The grid owns the menu, so destroying the grid during the wait destroys the menu as well.
    auto* menu = new QMenu(grid);
    menu->setObjectName(QLatin1String(kMenuName));
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { min-height: %1px; padding: 0 24px 0 16px; }").arg(kEntryHeight - 8));
    for (const Entry& entry : entries(preset, column)) {
        if (entry.dividerBefore) menu->addSeparator();
        QAction* action = menu->addAction(entry.label);
        // The command travels on the action as an int and is cast back in the triggered handler.
        action->setProperty(kCommandProperty, static_cast<int>(entry.command));
    }
    // Stays empty when the menu is closed without a choice.
    std::optional<Command> chosen;
    QObject::connect(menu, &QMenu::triggered, menu, [&chosen](QAction* action) {
        chosen = static_cast<Command>(action->property(kCommandProperty).toInt());
    });
    const QPointer<QMenu> watchedMenu(menu);
    menu->popup(globalPosition);
    // popup returns at once, so the coroutine suspends here until the menu closes.
    co_await qCoro(menu, &QMenu::aboutToHide);
    // The chosen action is announced after the menu hides.
    co_await EventLoopTurn();
    // The menu may already have gone with the grid; otherwise it is deleted from the event loop,
    // not from within its own signal handling.
    if (watchedMenu) watchedMenu->deleteLater();
    if (!chosen || !grid || !grid->isVisible()) co_return;

    try {
        switch (*chosen) {
        case Command::GroupCollapseAll:
        case Command::GroupExpandAll:
            // The collapsed set is read from the grid now, after the wait, so it includes changes
            // made while the menu was open.
            grid->setCollapsedGroups(collapsedAfter(grid->collapsedGroups(), grid->groupKeysOf(column),
                                                    *chosen == Command::GroupCollapseAll));
            co_return;
        case Command::Filter: {
            const auto filters = co_await ColumnFilterDialog::editFilter(grid, grid->entityMeta(), preset, column);
            // The dialog is another wait, so the grid is tested again. A result without a value
            // ends the command with the preset unchanged, unlike an empty list, which removes the
            // column's filters.
            if (!filters || !grid || !grid->isVisible()) co_return;
            co_await onPresetChanged(presetAfter(preset, column, Command::Filter, *filters));
            co_return;
        }
        default: co_await onPresetChanged(presetAfter(preset, column, *chosen));
        }
    } catch (...) {
        if (grid) showLoggedSnackBar(grid, SnackBar(errorText(std::current_exception())));
    }
}

void GridHeaderMenu::attach(EntityGrid* grid, PresetChanged onPresetChanged) {
    const QPointer<EntityGrid> watched(grid);
    // The handler holds a QPointer and its own copy of the callback. The returned task can be
    // dropped because a QCoro task starts at once and runs on without its Task object; errors in
    // running a command are caught inside the coroutine.
    grid->setOnHeaderPressed([watched, onPresetChanged](const QString& column, const QPoint& position) {
        (void)openHeaderMenu(watched, column, position, onPresetChanged);
    });
}

void GridHeaderMenu::attach(EntityGrid* grid, EntityBrowserController& controller) {
    const QPointer<EntityBrowserController> watched(&controller);
    // With the controller gone, the command finishes without storing anything.
    attach(grid, [watched](ViewPreset preset) -> QCoro::Task<> {
        if (watched) co_await watched->updatePreset(std::move(preset));
    });
}
