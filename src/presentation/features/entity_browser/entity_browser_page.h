#pragma once

#include "application/meta/database_relations_maintenance_result.h"

#include "domain/meta/meta_registry.h"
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
// bar, the record grid, and the record pane over the right edge. It keeps
// no records: each state the controller publishes updates what changed, and
// every user action goes to the controller. The controller and registry
// belong to the host, which keeps them alive while the page lives.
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

    // A platform back request: goes back along the record stack, else
    // closes the pane; ignored while one runs or with nothing open.
    QCoro::Task<> handleSystemBack();
    void openEntityPicker();
    void openHiddenDialog();
    // Shows a floating message while the page is on screen.
    void toast(const QString& text);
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
    void updateGrid(const EntityBrowserState& state, const EntityMeta& meta);
    void updatePane(const EntityBrowserState& state, const EntityMeta* meta);
    void applyLayout();
    void placePane();
    void recolour();
    void retranslate();
    void elideTitle();
    void makeSidebar();
    void onPresetChanged(const ViewPreset& preset);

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
};
