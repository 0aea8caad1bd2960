#pragma once

#include "application/meta/database_relations_maintenance_result.h"

#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/calendar_pane.h"
#include "presentation/features/entity_browser/center_view_toggle.h"
#include "presentation/features/entity_browser/entity_browser_state.h"
#include "presentation/features/entity_browser/table_sidebar.h"
#include "presentation/widgets/grid/grid_colors.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CalendarViewReads;
class DetailPanel;
class EntityBrowserController;
class EntityBrowserTopBar;
class EntityGrid;
class PresetBar;
#include "presentation/features/entity_browser/hidden_tables_dialog.h"
class ObservableBase;
class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The work page of /entities over one controller and its registry: the
// table list (wide layout) or a header row with the table picker (narrow
// layout), the top bar with search and create, the place of the preset
// bar, the record grid or the calendar, and the record pane over the right
// edge. The centre toggle switches between the grid and the calendar; the
// calendar keeps the table it was opened from while records of other
// tables are opened or created from it. It keeps
// no records: each state the controller publishes updates what changed, and
// every user action goes to the controller. The controller and registry
// belong to the host, which keeps them alive while the page lives.
class SnackBarView;

class EntityBrowserPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The current palette's grid colours and sidebar colour; the
        // widget palette's when empty.
        std::function<GridColors()> gridColors;
        std::function<QColor()> sidebarActive;
        // Told of every theme change; may be null.
        ObservableBase* themeChanges = nullptr;
        // The whole-database refresh the CSV import offers after an import
        // (none when cancelled); without it the import only hints at it.
        std::function<QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>>(QWidget* parent)> refreshRelations;
        // The calendar screen of the calendar mode; without it the centre
        // stays empty in that mode.
        CalendarPaneFactory calendarPane;
        // New calendar reads over the controller's database (its record
        // repository's executor and the worker connection).
        std::function<std::shared_ptr<CalendarViewReads>()> calendarReads;
        // The database key of the controller's UI-state store (the file's
        // path): the scope of the calendar's remembered choices.
        QString calendarStateScope;
    };

    EntityBrowserPage(EntityBrowserController& controller, std::shared_ptr<const MetaRegistry> registry,
                      Options options, QWidget* parent = nullptr);
    ~EntityBrowserPage() override;

    // The layout flags of the last layout pass.
    bool isNarrow() const { return m_narrow; }
    bool isDense() const { return m_dense; }
    bool backInProgress() const { return m_backInProgress; }
    const QSet<QString>& mobileHidden() const { return m_mobileHidden; }

    // The parts, for the host and tests.
    TableSidebar* sidebar() const { return m_sidebar; }
    QWidget* narrowHeader() const { return m_header; }
    QToolButton* pickerButton() const { return m_pickerButton; }
    QLabel* narrowTitle() const { return m_title; }
    QToolButton* hiddenButton() const { return m_hiddenButton; }
    EntityBrowserTopBar* topBar() const { return m_topBar; }
    // The place of the preset bar, between the top bar and the grid.
    QWidget* presetBarSlot() const { return m_presetSlot; }
    PresetBar* presetBar() const { return m_presetBar; }
    EntityGrid* grid() const { return m_grid; }
    QString gridIdentity() const { return m_gridIdentity; }
    // The record pane (made on first use), or null.
    DetailPanel* detailPanel() const { return m_detail; }
    bool paneShown() const;
    // The narrow layout's hidden-tables dialog while open.
    HiddenTablesDialog* hiddenDialog() const { return m_hiddenDialog; }

    // The centre: the grid or the calendar. Choosing the calendar remembers
    // the active table as the calendar's table; choosing the grid forgets it.
    CenterViewMode centerMode() const { return m_centerMode; }
    void setCenterMode(CenterViewMode mode);
    const std::optional<QString>& calendarEntityKey() const { return m_calendarEntityKey; }
    // The toggle shown now (in the preset bar, the header row or its own
    // row), and the row that holds it alone in the wide calendar layout.
    CenterViewToggle* centerToggle() const;
    QWidget* calendarToggleRow() const { return m_calendarToggleRow; }
    // The calendar screen (made on first use), or null.
    CalendarPane* calendarPane() const { return m_calendarPane; }
    const std::shared_ptr<CalendarViewReads>& calendarReads() const { return m_calendarReads; }

    // A record asked for at a calendar slot or day: the source (asked for
    // when the view has several), the confirmation, then a new record of
    // the source's table holding the start, end and resource.
    QCoro::Task<> createFromCalendarDate(CalendarViewMeta view, DateTimeValue dateTime,
                                         std::optional<SqlValue> resourceId);

    // A platform back request: goes back along the record stack, else
    // closes the pane; ignored while one runs or with nothing open.
    QCoro::Task<> handleSystemBack();
    // The record pane's close: a new record with typed data is discarded
    // only when the user says so.
    QCoro::Task<> closePane();
    // The question before a new record's typed data is dropped; true
    // discards.
    bool askDiscardDraft();
    void openEntityPicker();
    void openHiddenDialog();
    // Shows a floating message while the page is on screen.
    void toast(const QString& text);
    // The booking conflicts not looked at yet, in one bar that stays until
    // the user closes it; shown once the page is.
    void showBookingConflicts();
    // "Import CSV": the import flow into the active table.
    void importCsv();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void redraw(const EntityBrowserState& state);
    // The structure a rebuild of the database brought (the controller's
    // registryChanged).
    void takeRegistry(std::shared_ptr<const MetaRegistry> registry);
    void updateGrid(const EntityBrowserState& state, const EntityMeta& meta);
    void updatePane(const EntityBrowserState& state, const EntityMeta* meta);
    void applyLayout();
    void placePane();
    void recolour();
    void retranslate();
    void elideTitle();
    void makeSidebar();
    void onPresetChanged(const ViewPreset& preset);
    CenterViewToggle* makeToggle(QWidget* parent);
    void bindCalendarRepos();
    void updateCalendar(const EntityBrowserState& state);
    void applyCenterMode();
    QCoro::Task<std::optional<CalendarSourceMeta>> pickCalendarSource(CalendarViewMeta view);

    EntityBrowserController& m_controller;
    std::shared_ptr<const MetaRegistry> m_registry;
    Options m_options;
    EntityBrowserState m_state;
    bool m_hasState = false;
    bool m_narrow = false;
    bool m_dense = false;
    bool m_layoutDone = false;
    bool m_backInProgress = false;
    QSet<QString> m_mobileHidden;
    TableSidebarMemory m_sidebarMemory;

    QWidget* m_sidebarHost = nullptr;
    QFrame* m_divider = nullptr;
    TableSidebar* m_sidebar = nullptr;
    QWidget* m_header = nullptr;
    QToolButton* m_pickerButton = nullptr;
    QLabel* m_title = nullptr;
    QString m_titleText;
    QToolButton* m_hiddenButton = nullptr;
    EntityBrowserTopBar* m_topBar = nullptr;
    QWidget* m_presetSlot = nullptr;
    PresetBar* m_presetBar = nullptr;
    QVBoxLayout* m_gridLayout = nullptr;
    EntityGrid* m_grid = nullptr;
    QString m_gridIdentity;
    int m_shownDataRefresh = -1;
    DetailPanel* m_detail = nullptr;
    QPointer<HiddenTablesDialog> m_hiddenDialog;
    QPointer<SnackBarView> m_conflictsBar;

    CenterViewMode m_centerMode = CenterViewMode::grid;
    std::optional<QString> m_calendarEntityKey;
    std::shared_ptr<CalendarViewReads> m_calendarReads;
    // One toggle per place: the preset bar's, the narrow header's and the
    // wide calendar row's; only the one of the current layout shows.
    CenterViewToggle* m_presetToggle = nullptr;
    CenterViewToggle* m_headerToggle = nullptr;
    CenterViewToggle* m_rowToggle = nullptr;
    QWidget* m_calendarToggleRow = nullptr;
    QWidget* m_gridHost = nullptr;
    QWidget* m_calendarHost = nullptr;
    CalendarPane* m_calendarPane = nullptr;
    std::optional<CalendarPaneInputs> m_calendarInputs;
};
