/*
 * Builds the entity browser's work page and keeps its widgets in step with the state the
 * controller publishes. User actions go out as controller calls; new states come back through the
 * controller's signal into redraw(), which updates title, grid, calendar and record pane against
 * the previous state kept in m_state. Layout runs separately: resize and show events recompute the
 * narrow and dense flags, and applyCenterMode() turns these and the chosen centre mode into
 * visible parts. The steps that wait are coroutines, so after a wait they check a QPointer to the
 * page before touching it again.
 */
#include "presentation/features/entity_browser/entity_browser_page.h"

#include "application/db/db_gate_state.h"
#include "core/state/observable.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/confirm_dialog.h"
#include "presentation/features/entity_browser/calendar_record_creation.h"
#include "presentation/features/entity_browser/create_record_confirm_dialog.h"
#include "presentation/features/entity_browser/record_source_dialog.h"
#include "presentation/features/entity_browser/run_csv_import.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/features/entity_browser/entity_browser_layout.h"
#include "presentation/features/entity_browser/entity_browser_texts.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/features/entity_browser/hidden_tables_dialog.h"
#include "presentation/features/entity_browser/table_picker_sheet.h"
#include "presentation/features/entity_browser/grid_header_menu.h"
#include "presentation/features/entity_browser/preset_bar.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/display_date.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/utils/qt_file_dialogs.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/detail_panel/detail_panel.h"
#include "presentation/widgets/grid/entity_grid.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

// The order matters: the widgets exist before the signals are connected, the first applyLayout()
// and redraw() run on the controller's present state, and init() starts last, so that the states
// it publishes find a complete page.
EntityBrowserPage::EntityBrowserPage(EntityBrowserController& controller, std::shared_ptr<const MetaRegistry> registry,
                                     Options options, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_registry(std::move(registry)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("entityBrowserPage"));
    m_mobileHidden = EntityBrowserLayout::hiddenFromRegistry(*m_registry);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The host keeps its place in the row for the page's life, while the table list inside it is
    // deleted and made again by applyCenterMode() and takeRegistry().
    m_sidebarHost = new QWidget(this);
    m_sidebarHost->setFixedWidth(EntityBrowserLayout::kSidebarWidth);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarHost);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_sidebarHost);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFixedWidth(1);
    root->addWidget(m_divider);

    auto* centre = new QWidget(this);
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_header);
    m_topBar = new EntityBrowserTopBar(
        {[this](const QString& text) { m_controller.setSearchText(text); },
         [this] { startReported(this, m_controller.createRecord(true)); }, [this] { importCsv(); }},
        centre);
    column->addWidget(m_topBar);
    m_presetSlot = new QWidget(centre);
    m_presetSlot->setObjectName(QStringLiteral("presetBarSlot"));
    // The bar with the toggle in its wide form must not hold the page wider
    // than the narrow layout's threshold while the window shrinks to it.
    m_presetSlot->setSizePolicy(QSizePolicy::Ignored, m_presetSlot->sizePolicy().verticalPolicy());
    auto* presetLayout = new QVBoxLayout(m_presetSlot);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    m_presetBar = PresetBar::forController(m_controller, m_presetSlot);
    m_presetToggle = makeToggle(m_presetBar);
    m_presetBar->setLeading(m_presetToggle);
    presetLayout->addWidget(m_presetBar);
    column->addWidget(m_presetSlot);
    // The wide calendar layout's row: the toggle alone, aligned left.
    m_calendarToggleRow = new QWidget(centre);
    m_calendarToggleRow->setObjectName(QStringLiteral("calendarToggleRow"));
    auto* toggleRow = new QHBoxLayout(m_calendarToggleRow);
    m_rowToggle = makeToggle(m_calendarToggleRow);
    toggleRow->addWidget(m_rowToggle);
    toggleRow->addStretch(1);
    m_calendarToggleRow->hide();
    column->addWidget(m_calendarToggleRow);
    m_gridHost = new QWidget(centre);
    m_gridLayout = new QVBoxLayout(m_gridHost);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_gridHost, 1);
    m_calendarHost = new QWidget(centre);
    m_calendarHost->setObjectName(QStringLiteral("calendarHost"));
    auto* calendarLayout = new QVBoxLayout(m_calendarHost);
    calendarLayout->setContentsMargins(0, 0, 0, 0);
    m_calendarHost->hide();
    column->addWidget(m_calendarHost, 1);
    root->addWidget(centre, 1);
    // No state has been drawn yet, so this call only fetches the reads; the calendar gets them
    // later through updateCalendar().
    bindCalendarRepos();

    // Platform back: Alt+Left, the Back key and the mouse's back button.
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { startReported(this, handleSystemBack()); });
    }
    // The mouse's back button is delivered to whichever child is under the pointer, so the filter
    // sits on the application rather than on the page. eventFilter() therefore sees events of
    // unrelated widgets too and has to pick out its own.
    qApp->installEventFilter(this);

    if (m_options.themeChanges) connect(m_options.themeChanges, &ObservableBase::changed, this, [this] { recolour(); });
    connect(&m_controller, &EntityBrowserController::stream, this,
            [this](const EntityBrowserState& state) { redraw(state); });
    connect(&m_controller, &EntityBrowserController::registryChanged, this,
            [this](std::shared_ptr<const MetaRegistry> registry) { takeRegistry(std::move(registry)); });
    connect(&m_controller, &EntityBrowserController::bookingConflictsFound, this, [this] { showBookingConflicts(); });
    // Every way out of a new record the user typed into asks on this page.
    m_controller.setDraftDiscardQuestion(
        [self = QPointer<EntityBrowserPage>(this)] { return !self || self->askDiscardDraft(); });
    applyLayout();
    redraw(m_controller.state());
    startReported(this, m_controller.init());
}

// The filter was installed on the application, which outlives the page, so it is taken off before
// the members it reads are destroyed.
EntityBrowserPage::~EntityBrowserPage() { qApp->removeEventFilter(this); }

// Runs from the constructor before the top bar, grid and first state exist. The closing
// retranslate() and recolour() calls cope with that: the first redraws only once a state is held,
// the second tests the grid and the table list for null.
void EntityBrowserPage::buildHeader() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("entityBrowserNarrowHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    m_pickerButton = new QToolButton(m_header);
    m_pickerButton->setObjectName(QStringLiteral("entityBrowserPicker"));
    m_pickerButton->setAutoRaise(true);
    connect(m_pickerButton, &QToolButton::clicked, this, &EntityBrowserPage::openEntityPicker);
    row->addWidget(m_pickerButton);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("entityBrowserNarrowTitle"));
    // With the Ignored policy a long title does not widen the page; the label takes what width is
    // left, and elideTitle() cuts the text to fit.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    // The width the text is cut to is known only after layout, so the label's own resize events
    // trigger a new cut.
    m_title->installEventFilter(this);
    row->addWidget(m_title, 1);
    // In the calendar mode the narrow toggle stands 8 px after the title.
    auto* toggleSlot = new QWidget(m_header);
    auto* toggleLayout = new QHBoxLayout(toggleSlot);
    // The row already puts its spacing between title and slot, so the margin adds only the rest: 8
    // - 6 = 2 px.
    toggleLayout->setContentsMargins(8 - row->spacing(), 0, 0, 0);
    m_headerToggle = makeToggle(toggleSlot);
    toggleLayout->addWidget(m_headerToggle);
    // The slot is hidden rather than the toggle in it, so that the slot's margin takes no room
    // either. applyCenterMode() shows it through the toggle's parentWidget().
    toggleSlot->hide();
    row->addWidget(toggleSlot);
    m_hiddenButton = new QToolButton(m_header);
    m_hiddenButton->setObjectName(QStringLiteral("entityBrowserHiddenTables"));
    m_hiddenButton->setAutoRaise(true);
    connect(m_hiddenButton, &QToolButton::clicked, this, &EntityBrowserPage::openHiddenDialog);
    row->addWidget(m_hiddenButton);
    retranslate();
    recolour();
}

void EntityBrowserPage::takeRegistry(std::shared_ptr<const MetaRegistry> registry) {
    // Registries are compared by pointer, not by content: a new object with equal content still
    // rebuilds the parts, while the same object again does nothing.
    if (!registry || registry == m_registry) return;
    m_registry = std::move(registry);
    m_mobileHidden = EntityBrowserLayout::hiddenFromRegistry(*m_registry);
    // The grid, the table list and the calendar are made anew over the new
    // structure; the record pane follows it at the next redraw.
    m_gridIdentity.clear();
    // When no list is shown, in the narrow layout or the calendar mode, nothing is made here;
    // applyCenterMode() later builds one from the registry just stored.
    if (m_sidebar) {
        delete m_sidebar;
        m_sidebar = nullptr;
        makeSidebar();
        m_sidebar->setDense(m_dense);
    }
    m_calendarInputs.reset();
    if (m_hasState) redraw(m_state);
}

// Applies one state to the parts. An active entity missing from the registry gives an empty title,
// leaves the grid as it was and closes the record pane.
void EntityBrowserPage::redraw(const EntityBrowserState& state) {
    const auto found = m_registry->find(state.activeEntity);
    const EntityMeta* meta = found != m_registry->cend() ? &*found : nullptr;
    m_titleText = meta ? meta->title : QString();
    elideTitle();
    m_topBar->followSearchText(state.searchText);
    if (m_sidebar) m_sidebar->setActiveKey(state.activeEntity);
    // This has to come before m_state is overwritten, since updateGrid() compares the new preset
    // with the one in m_state to see whether it changed.
    if (meta) updateGrid(state, *meta);
    m_state = state;
    m_hasState = true;
    updateCalendar(state);
    updatePane(state, meta);
}

CenterViewToggle* EntityBrowserPage::makeToggle(QWidget* parent) {
    auto* toggle = new CenterViewToggle(parent);
    toggle->onChosen = [this](CenterViewMode mode) { setCenterMode(mode); };
    return toggle;
}

// Follows the visibility rules of applyCenterMode(): the preset bar's toggle in the grid mode, and
// in the calendar mode the header's when narrow or the row's when wide. A change to one place
// needs the same change in the other.
CenterViewToggle* EntityBrowserPage::centerToggle() const {
    if (m_centerMode == CenterViewMode::grid) return m_presetToggle;
    return m_narrow ? m_headerToggle : m_rowToggle;
}

void EntityBrowserPage::setCenterMode(CenterViewMode mode) {
    if (mode == m_centerMode) return;
    if (mode == CenterViewMode::calendar) {
        // The key is set before applyCenterMode(), which feeds the calendar at once and reads it
        // there. Later changes of the active entity leave it alone, so opening a record of another
        // table does not switch the calendar's table.
        m_calendarEntityKey = m_hasState ? m_state.activeEntity : m_controller.state().activeEntity;
    } else {
        m_calendarEntityKey.reset();
    }
    m_centerMode = mode;
    applyCenterMode();
}

void EntityBrowserPage::bindCalendarRepos() {
    m_calendarReads = m_options.calendarReads ? m_options.calendarReads() : nullptr;
    // Forgetting the last inputs makes the next updateCalendar() hand them over again even if they
    // compare equal.
    m_calendarInputs.reset();
    if (m_hasState) updateCalendar(m_state);
}

// Collects what the calendar depends on and passes it on only when something differs from the last
// time. States that change other things, such as the search text or the selected row, thus do not
// reach the calendar. Outside the calendar mode nothing is passed; applyCenterMode() catches up on
// entering it.
void EntityBrowserPage::updateCalendar(const EntityBrowserState& state) {
    if (m_centerMode != CenterViewMode::calendar || !m_calendarPane) return;
    CalendarPaneInputs inputs;
    inputs.reads = m_calendarReads;
    inputs.registry = m_registry;
    inputs.dataRefresh = state.dataRefresh;
    inputs.stateScope = m_options.calendarStateScope;
    // The remembered table wins over the active one; the fallback serves only when no key is set.
    inputs.activeEntityKey = m_calendarEntityKey.value_or(state.activeEntity);
    inputs.stoppedFormulas = m_controller.stoppedFormulas();
    if (m_calendarInputs == inputs) return;
    m_calendarInputs = inputs;
    m_calendarPane->setInputs(inputs);
}

// The one place that decides which parts show, from m_narrow, m_dense and m_centerMode. It may run
// any number of times: it sets visibility and form outright instead of toggling them, and creates
// the table list and the calendar only if they are absent.
void EntityBrowserPage::applyCenterMode() {
    const bool calendar = m_centerMode == CenterViewMode::calendar;
    // The table list needs both the wide layout and the grid mode; the calendar takes over its
    // width.
    const bool listShown = !m_narrow && !calendar;
    if (!listShown) {
        // The list is made anew when it is shown again.
        delete m_sidebar;
        m_sidebar = nullptr;
    } else if (!m_sidebar) {
        makeSidebar();
    }
    if (m_sidebar) m_sidebar->setDense(m_dense);
    m_sidebarHost->setVisible(listShown);
    m_divider->setVisible(listShown);
    m_header->setVisible(m_narrow);
    m_headerToggle->parentWidget()->setVisible(m_narrow && calendar);
    m_headerToggle->setForm(true, m_dense);
    m_topBar->setVisible(!calendar);
    m_topBar->setDense(m_narrow || m_dense);
    m_presetSlot->setVisible(!calendar);
    m_presetBar->setCompact(m_narrow);
    m_presetBar->setDense(m_dense);
    m_presetToggle->setForm(m_narrow, m_dense);
    const int gap = m_dense ? 4 : 8;
    m_calendarToggleRow->layout()->setContentsMargins(8, gap, 8, gap);
    m_calendarToggleRow->setVisible(calendar && !m_narrow);
    m_rowToggle->setForm(false, m_dense);
    // All three toggles get the mode, including the hidden ones, so a later layout change brings
    // up a toggle that already shows the right choice.
    for (CenterViewToggle* toggle : {m_presetToggle, m_headerToggle, m_rowToggle}) toggle->setMode(m_centerMode);
    m_gridHost->setVisible(!calendar);
    if (m_grid) m_grid->setCompact(m_narrow || m_dense);
    // The calendar is made on first entry and then kept, so going back to the grid only hides it.
    // Without a factory the pane stays null, and updateCalendar() returns early.
    if (calendar && !m_calendarPane && m_options.calendarPane) {
        m_calendarPane = m_options.calendarPane(m_calendarHost);
        m_calendarPane->widget()->setObjectName(QStringLiteral("entityBrowserCalendar"));
        // The callbacks hold a guarded pointer instead of the bare page, so a call that comes
        // after the page is destroyed does nothing.
        QPointer<EntityBrowserPage> self(this);
        m_calendarPane->setCallbacks(
            [self](const QString& entityKey, const SqlValue& recordId) {
                if (self) startReported(self, self->m_controller.onCalendarRecordTap(entityKey, recordId));
            },
            [self](const CalendarViewMeta& view, const DateTimeValue& dateTime,
                   const std::optional<SqlValue>& resourceId) {
                if (self) startReported(self, self->createFromCalendarDate(view, dateTime, resourceId));
            });
        m_calendarHost->layout()->addWidget(m_calendarPane->widget());
        m_calendarInputs.reset();
    }
    m_calendarHost->setVisible(calendar);
    if (calendar && m_hasState) updateCalendar(m_state);
    // The record pane lies over the centre outside any layout, so it is raised again after widgets
    // below it were created or shown.
    if (m_detail && !m_detail->isHidden()) m_detail->raise();
}

// The arguments are taken by value because the coroutine goes on after its caller has returned,
// and references would dangle across the dialogs. Each cancelled step ends it without creating
// anything.
QCoro::Task<> EntityBrowserPage::createFromCalendarDate(CalendarViewMeta view, DateTimeValue dateTime,
                                                        std::optional<SqlValue> resourceId) {
    if (view.sources.isEmpty()) co_return;
    QPointer<EntityBrowserPage> self(this);
    std::optional<CalendarSourceMeta> source;
    // With a single source there is nothing to choose, so the source dialog is skipped and only
    // the confirmation appears.
    if (view.sources.size() == 1) {
        source = view.sources.first();
    } else {
        source = co_await pickCalendarSource(view);
        if (!self) co_return;
    }
    // The page may have been hidden while the source dialog was open; a confirmation over a hidden
    // page would come out of nowhere.
    if (!source || !isVisible()) co_return;
    const auto table = m_registry->constFind(source->entityKey);
    if (table == m_registry->constEnd()) {
        // The same message a new record of an unknown table gets: asking for
        // a record and seeing nothing happen would leave the user guessing.
        m_controller.toast(m_controller.messages().loadEntityFailed());
        co_return;
    }
    // A copy, because takeRegistry() may replace the registry while the confirmation is open,
    // which could leave a reference into the old one dangling.
    const EntityMeta meta = *table;
    const DateTimeValue start = CalendarRecordCreation::startFor(view, dateTime);
    // The end is worked out from the adjusted start, not from the slot that was clicked, so both
    // prefilled times belong together.
    const DateTimeValue end = CalendarRecordCreation::endFor(view, start);

    QPointer<CreateRecordConfirmDialog> confirm =
        new CreateRecordConfirmDialog(meta.title, formatDateTimeForDisplay(DisplayDateContext::current(), start), this);
    confirm->open();
    const std::optional<int> confirmed = co_await DialogFinished(confirm.data());
    // The dialog is a child of the page and dies with it, so its pointer is tested before its
    // result is read. The page itself is tested only after the dialog has been released.
    if (!confirm || !confirmed) co_return;
    const bool accepted = confirm->result() == QDialog::Accepted;
    confirm->deleteLater();
    if (!self || !accepted) co_return;
    SqlRow prefill = CalendarRecordCreation::prefill(meta, *source, start, end, resourceId);
    co_await m_controller.openCreateRecord(source->entityKey, std::move(prefill));
}

// Returns nothing when the dialog disappears before it finishes; otherwise the choice is read out
// before deleteLater() gives the dialog up.
QCoro::Task<std::optional<CalendarSourceMeta>> EntityBrowserPage::pickCalendarSource(CalendarViewMeta view) {
    QPointer<RecordSourceDialog> dialog = new RecordSourceDialog(view, *m_registry, this);
    dialog->open();
    const std::optional<int> finished = co_await DialogFinished(dialog.data());
    if (!dialog || !finished) co_return std::nullopt;
    std::optional<CalendarSourceMeta> chosen = dialog->chosen();
    dialog->deleteLater();
    co_return chosen;
}

// Keeps the grid while entity and preset identity stay the same and replaces it otherwise. It must
// run while m_state still holds the previous state.
void EntityBrowserPage::updateGrid(const EntityBrowserState& state, const EntityMeta& meta) {
    const QString identity = EntityBrowserLayout::gridIdentity(state.activeEntity, state.activePreset);
    if (!m_grid || identity != m_gridIdentity) {
        // A new identity starts a fresh grid: scroll position, collapsed
        // groups and a width being dragged are dropped with the old one.
        delete m_grid;
        m_grid = new EntityGrid;
        m_grid->setObjectName(QStringLiteral("entityBrowserGrid"));
        if (m_options.gridColors) m_grid->setColors(m_options.gridColors());
        m_grid->setCompact(m_narrow || m_dense);
        m_grid->setOnRowTap([this](const SqlValue& id) { startReported(this, m_controller.onRowTap(id)); });
        m_grid->setOnPresetChanged([this](const ViewPreset& preset) { onPresetChanged(preset); });
        GridHeaderMenu::attach(m_grid, m_controller);
        m_grid->setEntityMeta(meta);
        m_grid->setPreset(state.activePreset);
        m_gridLayout->addWidget(m_grid);
        m_gridIdentity = identity;
        // The new grid's model has taken no rows yet, so the refresh number remembered for the old
        // grid must not count as already shown.
        m_shownDataRefresh = -1;
    } else if (!(state.activePreset == m_state.activePreset)) {
        // The same preset with changed content goes into the existing grid, which keeps its scroll
        // position and collapsed groups.
        m_grid->setPreset(state.activePreset);
    }
    // The model takes a new rows snapshot, or the one row a save patched.
    followStateRows(*m_grid->recordModel(), state, m_shownDataRefresh, meta.primaryKey);
    // Rows of another entity or preset, or of a read still running, show as loading.
    m_grid->setLoading(!state.rowsCurrent());
    m_grid->setSelectedId(state.selectedId);
}

void EntityBrowserPage::onPresetChanged(const ViewPreset& preset) {
    QPointer<EntityBrowserPage> self(this);
    // The lambda captures nothing and takes its data as parameters: parameters are kept in the
    // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension. Failures are caught inside, since nobody awaits the returned task.
    [](QPointer<EntityBrowserPage> page, EntityBrowserController& controller, ViewPreset changed) -> QCoro::Task<> {
        try {
            co_await controller.updatePreset(std::move(changed));
        } catch (...) {
            if (page) page->toast(errorText(std::current_exception()));
        }
    }(self, m_controller, preset);
}

bool EntityBrowserPage::paneShown() const { return m_detail && !m_detail->isHidden(); }

void EntityBrowserPage::updatePane(const EntityBrowserState& state, const EntityMeta* meta) {
    // The pane needs a known entity and either a selected row or a draft; clearing both in the
    // state is what closes it.
    const bool shown = meta && (state.selectedId.has_value() || state.draftRecord.has_value());
    if (!shown) {
        if (m_detail) {
            // Typing the form could not save stays with its record.
            m_detail->closeRecord();
            m_detail->hide();
        }
        return;
    }
    // Made on first use and afterwards only hidden. Its parent is the page itself and it joins no
    // layout, so it floats over the centre at the geometry set by placePane().
    if (!m_detail) {
        m_detail = new DetailPanel(m_controller,
                                   {[this] { startReported(this, m_controller.goBack()); },
                                    [this] { startReported(this, m_controller.deleteSelected()); },
                                    [this] { startReported(this, closePane()); }},
                                   this);
        m_detail->setController(&m_controller);
    }
    DetailPanelInputs inputs;
    inputs.title = state.draftRecord ? EntityBrowserTexts::newRecord() + meta->title : meta->title;
    inputs.loading = state.loadingDetail;
    // A draft takes precedence over the loaded record, in the title as well, so a new record is
    // shown even if a detail record is still held in the state.
    inputs.record = state.draftRecord ? state.draftRecord : state.detailRecord;
    inputs.meta = *meta;
    inputs.formRefresh = state.formRefresh;
    inputs.viewedElsewhere = state.viewedElsewhere;
    inputs.editedElsewhere = state.editedElsewhere;
    inputs.writesPaused = state.writesPaused;
    inputs.canGoBack = !state.navStack.isEmpty();
    m_detail->setInputs(std::move(inputs));
    // Inputs go in before the pane is shown, so it does not appear with the previous record. It is
    // placed here only when it was hidden; while visible, resizeEvent() keeps it in place.
    if (m_detail->isHidden()) {
        placePane();
        m_detail->show();
    }
    m_detail->raise();
}

void EntityBrowserPage::placePane() {
    if (!m_detail) return;
    const int width = EntityBrowserLayout::paneWidth(this->width());
    // Full height and flush with the right edge: on a page 1000 px wide, a pane width of 400 gives
    // x = 600.
    m_detail->setGeometry(this->width() - width, 0, width, height());
}

void EntityBrowserPage::applyLayout() {
    const bool narrow = EntityBrowserLayout::isNarrow(width());
    const bool dense = EntityBrowserLayout::isDense(window()->size());
    // The first pass counts as a change whatever the size, because a wide, roomy page equals the
    // flags' initial false values and would otherwise never be laid out. After that, resizing
    // within the same class costs only this comparison.
    const bool changed = !m_layoutDone || narrow != m_narrow || dense != m_dense;
    m_narrow = narrow;
    m_dense = dense;
    if (!changed) return;
    m_layoutDone = true;
    applyCenterMode();
}

// Callers make sure no list exists before calling. m_sidebarMemory belongs to the page and is
// handed to each new list, so what it holds outlasts the deleted one.
void EntityBrowserPage::makeSidebar() {
    TableSidebar::Operations ops;
    ops.select = [this](const QString& key) { startReported(this, m_controller.changeEntity(key)); };
    ops.reorder = [this](const QStringList& keys) { m_controller.updateSidebarOrder(keys); };
    ops.saveHidden = [this](const QSet<QString>& hidden) { m_controller.updateSidebarHidden(hidden); };
    ops.toast = [this](const QString& text) { toast(text); };
    ops.activeColor = m_options.sidebarActive;
    m_sidebar = new TableSidebar(m_registry, m_sidebarMemory, std::move(ops), m_sidebarHost);
    m_sidebar->setActiveKey(m_hasState ? m_state.activeEntity : m_controller.state().activeEntity);
    m_sidebarHost->layout()->addWidget(m_sidebar);
}

void EntityBrowserPage::openEntityPicker() {
    QList<std::pair<QString, QString>> rows;
    // Uses the order saved in m_sidebarMemory and the page's own hidden set. The title lookup is
    // unchecked, so the listed keys have to be keys of this registry.
    for (const QString& key : EntityBrowserLayout::listedKeys(*m_registry, m_mobileHidden, m_sidebarMemory.savedOrder))
        rows.append({key, m_registry->find(key)->title});
    QPointer<EntityBrowserPage> self(this);
    new TablePickerSheet(
        rows, m_state.activeEntity,
        [self](const std::optional<QString>& key) {
            // An empty key means no table was picked, and the current one stays.
            if (self && key) startReported(self, self->m_controller.changeEntity(*key));
        },
        this);
}

void EntityBrowserPage::openHiddenDialog() {
    // One dialog at a time. WA_DeleteOnClose destroys it after closing, which clears the QPointer
    // and lets the next press open a new one.
    if (m_hiddenDialog) return;
    m_hiddenDialog = new HiddenTablesDialog(*m_registry, m_mobileHidden, this);
    m_hiddenDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_hiddenDialog, &QDialog::finished, this, [this, dialog = m_hiddenDialog](int result) {
        if (result != QDialog::Accepted || !dialog) return;
        const QSet<QString> working = dialog->working();
        try {
            m_controller.updateSidebarHidden(working);
        } catch (...) {
            toast(errorText(std::current_exception()));
            return;
        }
        // Reached only when the controller took the set without throwing; after a failure the page
        // keeps its former hidden tables, and the next dialog starts from those.
        m_mobileHidden = working;
    });
    m_hiddenDialog->open();
}

QCoro::Task<> EntityBrowserPage::closePane() { co_await m_controller.clearSelection(); }

bool EntityBrowserPage::askDiscardDraft() {
    return ConfirmDialog::ask(this, tr("Discard the new record?"),
                              {tr("What you typed into this new record is not stored yet. Fill in the fields it "
                                  "still needs to keep it, or discard it.")},
                              tr("Discard"));
}

QCoro::Task<> EntityBrowserPage::handleSystemBack() {
    // A second back request during a running one is dropped, so two quick presses do not go back
    // two records. With no record or draft open there is nothing to leave.
    if (m_backInProgress || !m_hasState || (!m_state.selectedId && !m_state.draftRecord)) co_return;
    m_backInProgress = true;
    QPointer<EntityBrowserPage> self(this);
    try {
        if (m_controller.canGoBack()) {
            co_await m_controller.goBack();
        } else {
            co_await m_controller.clearSelection();
        }
    } catch (...) {
        if (self) self->toast(errorText(std::current_exception()));
    }
    // Runs after success and failure alike, because the exception was caught above; otherwise one
    // failed step would block back requests for good.
    if (self) self->m_backInProgress = false;
}

// Imports into the table active at the time of the press; the flow receives that table's metadata
// up front.
void EntityBrowserPage::importCsv() {
    // A press while an import runs does nothing.
    if (isCsvImportRunning(this) || !m_registry) return;
    const auto meta = m_registry->constFind(m_controller.state().activeEntity);
    if (meta == m_registry->constEnd()) return;
    CsvImportFlow flow;
    flow.page = this;
    flow.controller = &m_controller;
    flow.dialogs = &QtFileDialogs::app();
    flow.toast = [self = QPointer<EntityBrowserPage>(this)](const QString& text) {
        if (self) self->toast(text);
    };
    // The flow's callback stays empty when the host gave no refresh, and that is how the flow can
    // tell that it has none to offer.
    if (m_options.refreshRelations) {
        flow.refreshRelations =
            [self = QPointer<EntityBrowserPage>(this),
             refresh = m_options.refreshRelations]() -> QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> {
            if (!self) co_return std::nullopt;
            co_return co_await refresh(self.data());
        };
    }
    startReported(this, runCsvImport(std::move(flow), *meta));
}

void EntityBrowserPage::toast(const QString& text) {
    // Messages for a hidden page are dropped, not kept for later. Booking conflicts differ:
    // showBookingConflicts() fetches them again when the page is shown.
    if (!isVisible()) return;
    SnackBar bar(text);
    bar.floating = true;
    showLoggedSnackBar(this, bar);
}

// Called when a sync reports conflicts and on each show event. While hidden it returns without
// marking anything as seen, so the conflicts are still there for the next show.
void EntityBrowserPage::showBookingConflicts() {
    if (!isVisible()) return;
    const QStringList texts = m_controller.unseenBookingConflicts();
    if (texts.isEmpty()) return;
    constexpr int kShown = 3;
    const EntityBrowserMessages& messages = m_controller.messages();
    QStringList shown = texts.mid(0, kShown);
    // The texts beyond the limit are only counted: with 5 conflicts, 3 are named and the closing
    // text gets 2.
    if (texts.size() > kShown) shown.append(messages.resourceBookingMore(int(texts.size() - kShown)));
    SnackBar bar(messages.bookingConflictsAfterSync(shown.join(QLatin1Char(' '))));
    bar.floating = true;
    bar.untilDismissed = true;
    bar.actionLabel = messages.bookingConflictsSeen();
    // Only this action marks the conflicts as seen. The guarded pointer lets the press do nothing
    // if the controller is already gone.
    bar.onAction = [controller = QPointer<EntityBrowserController>(&m_controller)] {
        if (controller) controller->bookingConflictsSeen();
    };
    // The bar shown already gives way to one naming every conflict.
    if (m_conflictsBar) m_conflictsBar->dismiss();
    m_conflictsBar = showLoggedSnackBar(this, bar);
}

void EntityBrowserPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
    placePane();
}

void EntityBrowserPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Repeated here because density depends on the window's size, and the page may sit in a
    // different window when shown than when it was built.
    applyLayout();
    placePane();
    showBookingConflicts();
}

// The icons are drawn in the palette's text colour and do not follow a palette change by
// themselves, so they are made again. Runs on palette changes of the widget as well as on the
// host's theme signal.
void EntityBrowserPage::recolour() {
    const QColor ink = palette().color(QPalette::WindowText);
    m_pickerButton->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::table, ink));
    m_hiddenButton->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::expand, ink));
    if (m_grid && m_options.gridColors) m_grid->setColors(m_options.gridColors());
    if (m_sidebar) m_sidebar->recolour();
}

void EntityBrowserPage::retranslate() {
    m_pickerButton->setToolTip(EntityBrowserTexts::tables());
    m_pickerButton->setAccessibleName(EntityBrowserTexts::tables());
    m_hiddenButton->setToolTip(EntityBrowserTexts::hidden());
    m_hiddenButton->setAccessibleName(EntityBrowserTexts::hidden());
    // Texts set during a redraw, such as the pane's title for a new record, change language only
    // when the state is applied again.
    if (m_hasState) redraw(m_controller.state());
}

void EntityBrowserPage::elideTitle() {
    // Cuts from the full m_titleText, not from the label's text, so a widened label gets the lost
    // characters back. The tooltip carries the whole title.
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, std::max(0, m_title->width())));
    m_title->setToolTip(m_titleText);
}

void EntityBrowserPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) recolour();
}

bool EntityBrowserPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::Resize) elideTitle();
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton &&
        watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // isAncestorOf() is true only within the same window, so a back press inside an open
        // dialog is left to that dialog.
        if (isVisible() && (widget == this || isAncestorOf(widget))) {
            startReported(this, handleSystemBack());
            // Consuming the press keeps the child under the pointer from handling it too, and
            // keeps it from starting a second back step on its way up the parents.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
