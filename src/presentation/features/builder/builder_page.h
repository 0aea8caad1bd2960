#pragma once

#include "application/builder/builder_field_edit_ops.h"
#include "application/builder/builder_page_state.h"
#include "core/state/observable.h"
#include "presentation/features/builder/builder_repair_references.h"
#include "presentation/features/builder/template_publish_dialog.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class BuilderEntityListModel;
class BuilderEntityListView;
class BuilderFieldsTab;
class BuilderRelationsTab;
class BuilderRulesTab;
class BuilderTabButton;
class BusyRing;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
class QToolButton;

// The builder, the page of /builder, where the user designs the open
// database: the tables in a left panel (each with its Edit, Delete and Clean
// metadata menu), the tabs Fields, Relations and Rules with the selected
// table's content, and a banner with the last failure. From 720 px of width
// on it draws the wide layout; below, one column with a table drop-down.
// While a full reload runs it shows only a progress indicator; while a long
// write runs (a relation) a busy bar over the content, with the controls
// disabled and the wait cursor.
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The open database and, for tests, the dialogs; the page supplies
        // the repository's texts and, without dialogs, the real ones.
        builder::BuilderPageState::Environment environment;
        // The current palette's sidebar-active colour, read at every paint.
        std::function<QColor()> sidebarActive;
        // Told of every theme change; may be null.
        ObservableBase* themeChanges = nullptr;
        std::function<void(const QString& location)> navigate;
        // The app-wide bridge of the reference check: after the first frame
        // the page registers its check and mirrors its busy flag there; it
        // withdraws both when it goes. Either may be null.
        Observable<BuilderRepairReferencesAction>* repairAction = nullptr;
        Observable<bool>* repairBusy = nullptr;
        // For tests: the field dialogs; the real ones without.
        std::shared_ptr<builder::BuilderFieldEditDialogs> fieldDialogs;
        // The catalog's version list for the publish dialog's New version
        // autofill; without it the autofill only bumps the version.
        TemplateVersionsFetch fetchTemplateVersions;
    };

    // Below this width the narrow layout is drawn.
    static constexpr int kWideFrom = 720;

    explicit BuilderPage(Options options, QWidget* parent = nullptr);
    ~BuilderPage() override;

    builder::BuilderPageState& state() { return *m_state; }
    builder::BuilderFieldEditOps& fieldOps() { return *m_fieldOps; }
    bool isNarrow() const { return m_narrow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildLeftPanel();
    QWidget* buildTopBar();
    QWidget* buildNarrowCard();
    void buildTabs();
    // The Fields and Relations tabs' requests to their page operations.
    void connectFieldsTabs();
    void retranslate();
    void redraw();
    // Shows or hides the busy state. Shown, it is painted at once: the write
    // that follows holds the UI thread, and the window shows what was last
    // painted until the write ends.
    void showBusy(bool busy);
    void recolour();
    void applyWidth();
    void showEntityMenu(int row, const QPoint& globalPos);
    void setTab(builder::BuilderTab tab);
    // After the first frame: the bridge, then the first load.
    void afterFirstFrame();
    void createNewDb();
    // The cloud edit switch, its status line and the publish control.
    void buildCloudControls(QHBoxLayout* row, QWidget* parent);
    void redrawCloud();
    void showMessage(const QString& text);

    builder::BuilderPageState* m_state = nullptr;
    std::unique_ptr<builder::BuilderFieldEditOps> m_fieldOps;
    std::function<void(const QString&)> m_navigate;
    std::function<QColor()> m_sidebarActive;
    QPointer<Observable<BuilderRepairReferencesAction>> m_repairAction;
    QPointer<Observable<bool>> m_repairBusy;
    bool m_bridged = false;
    bool m_narrow = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_content = nullptr;

    QFrame* m_leftPanel = nullptr;
    QPushButton* m_sectionTables = nullptr;
    QPushButton* m_sectionCalendars = nullptr;
    QPushButton* m_sectionResources = nullptr;
    QLabel* m_tablesHeading = nullptr;
    QPushButton* m_newTable = nullptr;
    BuilderEntityListModel* m_entityModel = nullptr;
    BuilderEntityListView* m_entityList = nullptr;
    QPushButton* m_newDatabase = nullptr;

    QFrame* m_topBar = nullptr;
    QList<BuilderTabButton*> m_wideTabs;
    QLabel* m_currentTable = nullptr;
    QLabel* m_cloudStatus = nullptr;
    QLabel* m_cloudEditLabel = nullptr;
    QCheckBox* m_cloudEditSwitch = nullptr;
    BusyRing* m_cloudEditBusy = nullptr;
    QPushButton* m_publishTemplate = nullptr;
    BusyRing* m_publishBusy = nullptr;
    QAction* m_menuPublish = nullptr;

    QFrame* m_narrowCard = nullptr;
    QComboBox* m_tableCombo = nullptr;
    QToolButton* m_narrowAdd = nullptr;
    QToolButton* m_narrowMenu = nullptr;
    QAction* m_menuNewDatabase = nullptr;
    QAction* m_menuCalendars = nullptr;
    QAction* m_menuResources = nullptr;
    QList<BuilderTabButton*> m_narrowTabs;
    QLabel* m_narrowCloudStatus = nullptr;

    QProgressBar* m_busyBar = nullptr;
    bool m_shownBusy = false;
    QLabel* m_banner = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    BuilderFieldsTab* m_fieldsTab = nullptr;
    BuilderRelationsTab* m_relationsTab = nullptr;
    BuilderRulesTab* m_rulesTab = nullptr;
};
