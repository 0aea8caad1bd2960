/*
 * Lays out the database builder screen and binds it to a BuilderPageState, which holds the data
 * and carries out the edits. User actions go to the state or to ops objects around it; the state
 * then emits changed(), and redraw() copies its values into the widgets. The wide and narrow
 * layouts are both built up front and share one stack of tabs, with the page width deciding which
 * is visible. The state must exist before the widgets, whose builders connect to it, and the first
 * redraw() needs them all. Loading starts on a later turn of the event loop.
 */
#include "presentation/features/builder/builder_page.h"

#include "application/builder/builder_field_ops.h"
#include "application/builder/builder_relation_ops.h"
#include "application/builder/form_items.h"
#include "core/state/observable.h"
#include "core/utils/elided_quote.h"
#include "presentation/features/builder/builder_entity_delegate.h"
#include "presentation/features/builder/builder_entity_list_model.h"
#include "presentation/features/builder/builder_entity_list_view.h"
#include "presentation/features/builder/builder_field_edit_dialog_box.h"
#include "presentation/features/builder/builder_fields_dialog_box.h"
#include "presentation/features/builder/builder_fields_tab.h"
#include "presentation/features/builder/builder_page_dialog_box.h"
#include "presentation/features/builder/builder_relations_tab.h"
#include "presentation/features/builder/builder_rules_dialog_box.h"
#include "presentation/features/builder/builder_rules_tab.h"
#include "presentation/features/builder/builder_rules_wiring.h"
#include "presentation/features/builder/builder_tab_button.h"
#include "presentation/features/builder/localized_builder_repo_messages.h"
#include "presentation/features/builder/template_publish_dialog_box.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/modal_run.h"
#include "presentation/utils/style_icons.h"
#include "presentation/widgets/busy_ring.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using builder::BuilderTab;

namespace {

// Order matters: the tab buttons are created in this order, retranslate() labels them by position,
// and redraw() pairs each position with its tab. The enum value also serves as the page index in
// m_tabStack, so a new tab has to be added in all of these places, including the fixed count of 3
// in redraw().
constexpr BuilderTab kTabs[] = {BuilderTab::table, BuilderTab::relations, BuilderTab::rules};

// Lightness runs from 0 to 255, so 128 splits it in half: a window colour of #202020 gives 32 and
// counts as dark, #F0F0F0 gives 240 and counts as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the widget's foreground role. Naming a role instead of a fixed
    // colour lets the line follow a palette change without any work in recolour().
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A row that scrolls sideways when it does not fit.
QScrollArea* sidewaysScroller(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the full width of the viewport, so stretches inside its row still
    // push items apart. The bar appears only when the content's minimum width exceeds the
    // viewport.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership here, which is why callers may create the content without a
    // parent. They fill its layout before passing it in.
    scroll->setWidget(content);
    // Both fills are switched off so the bar behind shows through. This has to follow setWidget(),
    // which turns the content's own background fill on.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

BuilderPage::BuilderPage(Options options, QWidget* parent)
    : QWidget(parent), m_navigate(std::move(options.navigate)), m_sidebarActive(std::move(options.sidebarActive)),
      m_repairAction(options.repairAction), m_repairBusy(options.repairBusy) {
    setObjectName(QStringLiteral("builderPage"));
    builder::BuilderPageState::Environment environment = std::move(options.environment);
    // The localized messages replace whatever the caller put in the environment. The dialog hosts
    // below are different: a default is made only where the caller left one empty, so a supplied
    // host is kept.
    environment.messages = std::make_shared<LocalizedBuilderRepoMessages>();
    if (!environment.dialogs) environment.dialogs = std::make_shared<BuilderPageDialogBox>(this);
    if (!environment.rulesDialogs) environment.rulesDialogs = std::make_shared<BuilderRulesDialogBox>(this);
    if (!environment.fieldsDialogs) environment.fieldsDialogs = std::make_shared<BuilderFieldsDialogBox>(this);
    if (!environment.templatePublish.host)
        environment.templatePublish.host =
            std::make_shared<TemplatePublishDialogBox>(this, std::move(options.fetchTemplateVersions));
    // The page is the state's parent, so Qt deletes the state after the page's own members are
    // gone. m_fieldOps, which is built on *m_state, is therefore destroyed first.
    m_state = new builder::BuilderPageState(std::move(environment), this);
    // Tabs and dividers go to the layout item dialog.
    builder::BuilderPageState* state = m_state;
    m_fieldOps = std::make_unique<builder::BuilderFieldEditOps>(
        *m_state, options.fieldDialogs ? options.fieldDialogs : std::make_shared<BuilderFieldEditDialogBox>(this),
        [state](const builder::FieldRow& row) { state->editLayoutItem(row); });

    m_stack = new QStackedLayout(this);
    m_loadingView = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    progress->setObjectName(QStringLiteral("builderLoading"));
    // An empty range of 0 to 0 makes the bar show endless activity rather than a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(m_loadingView);

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildLeftPanel());
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    column->addWidget(buildNarrowCard());
    m_busyBar = new QProgressBar(m_content);
    m_busyBar->setObjectName(QStringLiteral("builderBusy"));
    m_busyBar->setRange(0, 0);
    m_busyBar->setTextVisible(false);
    m_busyBar->setFixedHeight(6);
    m_busyBar->hide();
    column->addWidget(m_busyBar);
    m_banner = new QLabel(m_content);
    m_banner->setObjectName(QStringLiteral("builderErrorBanner"));
    m_banner->setWordWrap(true);
    m_banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_banner->setContentsMargins(16, 10, 16, 10);
    m_banner->setAutoFillBackground(true);
    column->addWidget(m_banner);
    // Needs m_content, which becomes the parent of the tab stack, and m_state, which the tabs are
    // connected to. The stack takes the stretch of the column, so the bars above it keep their own
    // height.
    buildTabs();
    column->addWidget(m_tabStack, 1);
    row->addLayout(column, 1);
    m_stack->addWidget(m_content);

    // Connected before the repair mirror further down: Qt calls slots in the order of connection,
    // so the widgets are up to date before the outside value is written.
    connect(m_state, &builder::BuilderPageState::changed, this, &BuilderPage::redraw);
    connect(&m_state->cloudEdit(), &builder::BuilderCloudEditController::message, this, &BuilderPage::showMessage);
    connect(&m_state->templatePublisher(), &TemplatePublisher::message, this, &BuilderPage::showMessage);
    if (options.themeChanges)
        connect(options.themeChanges, &ObservableBase::changed, this, [this] { m_entityList->viewport()->update(); });
    // The four calls bring the new widgets to a first consistent look: fixed texts, banner
    // colours, the layout for the current width, then the state's values. Later changes reach the
    // same methods through events and signals.
    retranslate();
    recolour();
    applyWidth();
    redraw();
    connect(m_state, &builder::BuilderPageState::changed, this, [this] {
        // Copies the state's repair flag outward, and only on a difference. Until
        // afterFirstFrame() sets m_bridged nothing is written, so building the page leaves the
        // shared value alone.
        if (m_bridged && m_repairBusy && m_repairBusy->value() != m_state->repairBusy())
            m_repairBusy->set(m_state->repairBusy());
    });
    // The first frame shows the progress indicator; the tables come after.
    QTimer::singleShot(0, this, &BuilderPage::afterFirstFrame);
}

BuilderPage::~BuilderPage() {
    // The override cursor is a stack for the whole application. A page destroyed while busy has
    // one entry left on it, and without this pop the wait cursor would stay after the page is
    // gone.
    if (m_shownBusy) QApplication::restoreOverrideCursor();
    // A page destroyed before its first timer fired never published anything, so it must not clear
    // values it did not set. Otherwise the action is emptied and the busy flag lowered, so neither
    // keeps speaking for a page that no longer exists.
    if (!m_bridged) return;
    if (m_repairAction) m_repairAction->set({});
    if (m_repairBusy) m_repairBusy->set(false);
}

void BuilderPage::afterFirstFrame() {
    m_bridged = true;
    if (m_repairBusy) m_repairBusy->set(m_state->repairBusy());
    if (m_repairAction) {
        // The published action can outlive the page, so it holds a guarded pointer. Called after
        // the state is gone, it finishes without doing anything.
        QPointer<builder::BuilderPageState> state(m_state);
        m_repairAction->set([state]() -> QCoro::Task<> {
            if (state) co_await state->repairReferences();
        });
    }
    // Comes last so that the bridge is already up when loading starts to emit changed().
    m_state->firstLoad();
}

void BuilderPage::createNewDb() { m_state->createNewDb(); }

QWidget* BuilderPage::buildLeftPanel() {
    m_leftPanel = new QFrame(this);
    m_leftPanel->setObjectName(QStringLiteral("builderLeftPanel"));
    m_leftPanel->setFixedWidth(250);
    m_leftPanel->setBackgroundRole(QPalette::AlternateBase);
    m_leftPanel->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_leftPanel);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(6);

    // Creates a section button and appends it to the column, so the order of the calls is the
    // order on screen. The text stays empty because retranslate() fills it, both at the start and
    // after a change of language.
    const auto section = [this, column](const char* name, QStyle::StandardPixmap icon) {
        auto* button = new QPushButton(StyleIcons::standard(style(), icon), QString(), m_leftPanel);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border: none; }"));
        column->addWidget(button);
        return button;
    };
    m_sectionTables = section("builderSectionTables", QStyle::SP_FileDialogDetailedView);
    m_sectionTables->setChecked(true);
    // A click on a checkable button toggles it, so clicking the section already shown would clear
    // its mark. Setting it again keeps Tables marked for as long as this page is up.
    connect(m_sectionTables, &QPushButton::clicked, m_sectionTables, [this] { m_sectionTables->setChecked(true); });
    m_sectionCalendars = section("builderSectionCalendars", QStyle::SP_FileDialogInfoView);
    connect(m_sectionCalendars, &QPushButton::clicked, this, [this] {
        // The click has just checked the button. It is cleared before navigating because this page
        // still shows the tables, and the mark would otherwise be wrong on coming back to it.
        // Resources does the same.
        m_sectionCalendars->setChecked(false);
        if (m_navigate) m_navigate(QStringLiteral("/builder/calendars"));
    });
    m_sectionResources = section("builderSectionResources", QStyle::SP_FileDialogListView);
    connect(m_sectionResources, &QPushButton::clicked, this, [this] {
        m_sectionResources->setChecked(false);
        if (m_navigate) m_navigate(QStringLiteral("/builder/resource-rules"));
    });

    column->addWidget(divider(m_leftPanel));
    m_tablesHeading = new QLabel(m_leftPanel);
    m_tablesHeading->setAlignment(Qt::AlignCenter);
    QFont headingFont = m_tablesHeading->font();
    headingFont.setWeight(QFont::DemiBold);
    m_tablesHeading->setFont(headingFont);
    column->addWidget(m_tablesHeading);
    m_newTable = new QPushButton(StyleIcons::standard(style(), QStyle::SP_FileDialogNewFolder), QString(), m_leftPanel);
    m_newTable->setObjectName(QStringLiteral("builderNewTable"));
    m_newTable->setProperty("buttonStyle", QStringLiteral("outlined"));
    // Queued, so the click is finished before the state starts work. That work may turn the page
    // busy, and showBusy() disables the very panel this button sits in.
    connect(m_newTable, &QPushButton::clicked, m_state, &builder::BuilderPageState::createEntity, Qt::QueuedConnection);
    column->addWidget(m_newTable);

    m_entityModel = new BuilderEntityListModel(this);
    m_entityList = new BuilderEntityListView(m_leftPanel);
    m_entityList->setObjectName(QStringLiteral("builderEntityList"));
    m_entityList->setModel(m_entityModel);
    m_entityList->setItemDelegate(new BuilderEntityDelegate(m_sidebarActive, m_entityList));
    // The row is turned into a key at once, since the state knows tables by key and not by
    // position. The new selection comes back through redraw(), which hands the selected key to the
    // model.
    connect(m_entityList, &BuilderEntityListView::selectRequested, this,
            [this](int row) { m_state->selectEntity(m_entityModel->entityAt(row).entityKey); });
    connect(m_entityList, &BuilderEntityListView::menuRequested, this, &BuilderPage::showEntityMenu);
    column->addWidget(m_entityList, 1);

    column->addWidget(divider(m_leftPanel));
    m_newDatabase = new QPushButton(StyleIcons::standard(style(), QStyle::SP_DriveHDIcon), QString(), m_leftPanel);
    m_newDatabase->setObjectName(QStringLiteral("builderNewDatabase"));
    m_newDatabase->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(m_newDatabase, &QPushButton::clicked, this, &BuilderPage::createNewDb, Qt::QueuedConnection);
    column->addWidget(m_newDatabase);
    return m_leftPanel;
}

QWidget* BuilderPage::buildTopBar() {
    m_topBar = new QFrame(this);
    m_topBar->setObjectName(QStringLiteral("builderTopBar"));
    m_topBar->setFixedHeight(54);
    m_topBar->setBackgroundRole(QPalette::Window);
    m_topBar->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(m_topBar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Has no parent yet: sidewaysScroller() passes it to the scroll area once the row is filled.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    for (BuilderTab tab : kTabs) {
        auto* button = new BuilderTabButton(content);
        button->setObjectName(QStringLiteral("builderTab%1").arg(int(tab)));
        m_wideTabs << button;
        row->addWidget(button);
    }
    row->addSpacing(12);
    m_currentTable = new QLabel(content);
    m_currentTable->setObjectName(QStringLiteral("builderCurrentTable"));
    row->addWidget(m_currentTable);
    // Appends to the same row as the tabs, so the cloud controls scroll sideways together with
    // them when the window is tight.
    buildCloudControls(row, content);
    outer->addWidget(sidewaysScroller(content, m_topBar), 1);
    outer->addWidget(divider(m_topBar));
    return m_topBar;
}

QWidget* BuilderPage::buildNarrowCard() {
    m_narrowCard = new QFrame(this);
    m_narrowCard->setObjectName(QStringLiteral("builderNarrowCard"));
    m_narrowCard->setBackgroundRole(QPalette::Window);
    m_narrowCard->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_narrowCard);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    m_tableCombo = new QComboBox(m_narrowCard);
    m_tableCombo->setObjectName(QStringLiteral("builderTableCombo"));
    // The width hint comes from the minimum length of 8 characters set below, not from the longest
    // title, so one long table name cannot force the card wider.
    m_tableCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_tableCombo->setMinimumContentsLength(8);
    // activated fires only for a choice made by the user. redraw() can therefore refill the combo
    // and set its index without sending a selection back to the state.
    connect(m_tableCombo, &QComboBox::activated, this, [this](int index) {
        const QString key = m_tableCombo->itemData(index).toString();
        if (!key.isEmpty()) m_state->selectEntity(key);
    });
    first->addWidget(m_tableCombo, 1);
    m_narrowAdd = new QToolButton(m_narrowCard);
    m_narrowAdd->setObjectName(QStringLiteral("builderNarrowAdd"));
    m_narrowAdd->setIcon(StyleIcons::standard(style(), QStyle::SP_FileDialogNewFolder));
    m_narrowAdd->setAutoRaise(true);
    connect(m_narrowAdd, &QToolButton::clicked, m_state, &builder::BuilderPageState::createEntity,
            Qt::QueuedConnection);
    first->addWidget(m_narrowAdd);
    m_narrowMenu = new QToolButton(m_narrowCard);
    m_narrowMenu->setObjectName(QStringLiteral("builderNarrowMenu"));
    m_narrowMenu->setText(QStringLiteral("⋮"));
    m_narrowMenu->setAutoRaise(true);
    m_narrowMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_narrowMenu);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    // Queued: the dialog opens once the menu has closed.
    m_menuNewDatabase =
        menu->addAction(QString(), this, [this] { QTimer::singleShot(0, this, &BuilderPage::createNewDb); });
    m_menuCalendars = menu->addAction(QString(), this, [this] {
        if (m_navigate) m_navigate(QStringLiteral("/builder/calendars"));
    });
    m_menuResources = menu->addAction(QString(), this, [this] {
        if (m_navigate) m_navigate(QStringLiteral("/builder/resource-rules"));
    });
    // Queued: the dialog opens once the menu has closed.
    m_menuPublish = menu->addAction(QString(), this, [this] {
        QTimer::singleShot(0, this, [this] { m_state->templatePublisher().publishCurrentDbAsTemplate(); });
    });
    m_narrowMenu->setMenu(menu);
    first->addWidget(m_narrowMenu);
    column->addLayout(first);

    auto* tabs = new QWidget;
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    for (BuilderTab tab : kTabs) {
        auto* button = new BuilderTabButton(tabs);
        button->setObjectName(QStringLiteral("builderNarrowTab%1").arg(int(tab)));
        m_narrowTabs << button;
        tabRow->addWidget(button);
    }
    tabRow->addStretch();
    QScrollArea* tabScroll = sidewaysScroller(tabs, m_narrowCard);
    // Measured after the buttons are in the row, as an empty row would give almost no height. The
    // 4 is slack: a hint of 36 gives a scroller 44 minus 4, that is 40 pixels, high.
    tabScroll->setFixedHeight(tabs->sizeHint().height() + 4);
    column->addWidget(tabScroll);
    m_narrowCloudStatus = new QLabel(m_narrowCard);
    m_narrowCloudStatus->setObjectName(QStringLiteral("builderNarrowCloudStatus"));
    m_narrowCloudStatus->setForegroundRole(QPalette::PlaceholderText);
    m_narrowCloudStatus->setWordWrap(true);
    m_narrowCloudStatus->hide();
    column->addWidget(m_narrowCloudStatus);
    return m_narrowCard;
}

void BuilderPage::buildTabs() {
    m_tabStack = new QStackedWidget(m_content);
    m_tabStack->setObjectName(QStringLiteral("builderTabContent"));
    m_fieldsTab = new BuilderFieldsTab(m_tabStack);
    m_relationsTab = new BuilderRelationsTab(m_tabStack);
    m_rulesTab = new BuilderRulesTab(m_tabStack);
    // The order of adding sets the page indexes 0, 1 and 2, and redraw() picks a page by
    // int(s.tab()). Swapping two of these lines would show the wrong tab under a button.
    m_tabStack->addWidget(m_fieldsTab);
    m_tabStack->addWidget(m_relationsTab);
    m_tabStack->addWidget(m_rulesTab);
    connect(m_fieldsTab, &BuilderFieldsTab::fieldSearchChanged, m_state, &builder::BuilderPageState::setFieldSearch);
    wireRulesTab(m_rulesTab, m_state);
    wireFormButtons(m_fieldsTab, m_state);
    // Queued: the dialogs and the reload replace the list that asked.
    connect(m_fieldsTab, &BuilderFieldsTab::editFieldRequested, m_state, [this](const builder::FieldRow& row) {
        // The row is captured by value because the signal only lends a reference, which may no
        // longer hold when the timer fires. With m_state as the context, the call is dropped if
        // the state is deleted first.
        QTimer::singleShot(0, m_state, [this, row] { m_fieldOps->editField(row); });
    });
    connect(m_fieldsTab, &BuilderFieldsTab::deleteFieldRequested, m_state, [this](const builder::FieldRow& row) {
        QTimer::singleShot(0, m_state, [this, row] { m_fieldOps->deleteField(row); });
    });
    connectFieldsTabs();
}

void BuilderPage::connectFieldsTabs() {
    builder::BuilderPageState* state = m_state;
    // The index points into fieldTemplates(). Anything outside it, such as -1 or the list's own
    // size, is ignored.
    connect(m_fieldsTab, &BuilderFieldsTab::createFieldRequested, state, [state](int index) {
        if (index >= 0 && index < builder::fieldTemplates().size())
            builder::BuilderFieldOps(*state).createField(builder::fieldTemplates()[index]);
    });
    // The two indexes are positions in the list on screen, so that list is rebuilt here from the
    // same five values redraw() gives the tab, search text included. If the two sets of inputs
    // differed, the same number could name another item and the wrong one would move.
    connect(m_fieldsTab, &BuilderFieldsTab::formItemsReordered, state, [state](int oldIndex, int newIndex) {
        const QList<builder::FormItem> shown =
            builder::mergeFormItems(state->formFieldItems(), state->formActions(), state->relations(),
                                    state->formRelationItems(), state->fieldSearch());
        builder::BuilderFieldOps(*state).reorderFormItems(shown, oldIndex, newIndex);
    });
    connect(m_fieldsTab, &BuilderFieldsTab::renameRelationRequested, state,
            [state](const builder::RelationRow& relation) {
                builder::BuilderRelationOps(*state).renameRelation(relation);
            });
    connect(m_fieldsTab, &BuilderFieldsTab::editRelationDisplayFieldsRequested, state,
            [state](const builder::RelationRow& relation) {
                builder::BuilderRelationOps(*state).editRelationDisplayFields(relation);
            });
    // Queued: the dialog and the reload replace the tab that asked.
    connect(
        m_relationsTab, &BuilderRelationsTab::createRelationRequested, state,
        [state] { builder::BuilderRelationOps(*state).createRelation(); }, Qt::QueuedConnection);
}

// Sets the texts that do not depend on the state. The "Current table" line does depend on it and
// is written by redraw(), so a change of language needs both calls. The entity menu is not here
// because it is built anew, already translated, each time it opens.
void BuilderPage::retranslate() {
    m_sectionTables->setText(tr("Tables"));
    m_sectionCalendars->setText(tr("Calendars"));
    m_sectionResources->setText(tr("Resources"));
    m_tablesHeading->setText(tr("Tables"));
    m_newTable->setText(tr("New table"));
    m_newDatabase->setText(tr("New database"));
    // Seen when no table is selected, which redraw() expresses as index -1.
    m_tableCombo->setPlaceholderText(tr("Tables"));
    m_narrowAdd->setToolTip(tr("New table"));
    m_menuNewDatabase->setText(tr("New database"));
    m_menuCalendars->setText(tr("Calendars"));
    m_menuResources->setText(tr("Resources"));
    m_menuPublish->setText(tr("Publish template"));
    m_publishTemplate->setText(tr("Publish template"));
    m_cloudEditLabel->setText(tr("Cloud edit mode"));
    for (QList<BuilderTabButton*>* buttons : {&m_wideTabs, &m_narrowTabs}) {
        (*buttons)[0]->setText(tr("Fields"));
        (*buttons)[1]->setText(tr("Relations"));
        (*buttons)[2]->setText(tr("Rules"));
    }
}

void BuilderPage::recolour() {
    QPalette banner = m_banner->palette();
    // Asks the page's palette, not the banner's. The banner's window colour is set by this method:
    // the dark red gives a lightness of 73 and the light pink 234, so the banner would keep
    // confirming its old theme and never switch.
    const bool dark = isDark(palette());
    banner.setColor(QPalette::Window, dark ? QColor(0x93, 0x00, 0x0A) : QColor(0xFF, 0xDA, 0xD6));
    banner.setColor(QPalette::WindowText, dark ? QColor(0xFF, 0xDA, 0xD6) : QColor(0x41, 0x00, 0x02));
    m_banner->setPalette(banner);
}

void BuilderPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Change events can arrive before the banner exists. Dropping them loses nothing, as the
    // constructor calls retranslate() and recolour() itself once the widgets are made.
    if (!m_banner) return;
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        redraw();
    }
    if (event->type() == QEvent::PaletteChange) recolour();
}

void BuilderPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
}

void BuilderPage::applyWidth() {
    // A width of exactly kWideFrom counts as wide. The left panel and top bar always go together
    // and the narrow card is their opposite, so one set of navigation controls is shown at a time.
    m_narrow = width() < kWideFrom;
    m_leftPanel->setVisible(!m_narrow);
    m_topBar->setVisible(!m_narrow);
    m_narrowCard->setVisible(m_narrow);
}

// Only tells the state. The buttons and the stack change when its changed() signal brings redraw()
// round.
void BuilderPage::setTab(BuilderTab tab) { m_state->setTab(tab); }

void BuilderPage::showEntityMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_entityModel->rowCount()) return;
    // Taken as a copy, since the model can be refilled while the menu is open and the row number
    // might then stand for another table.
    const builder::EntityRow entity = m_entityModel->entityAt(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("builderEntityMenu"));
    // The order is a contract with the switch below, which reads the chosen position: 0 edits, 1
    // deletes, 2 cleans the metadata. A new action goes at the end or the cases must be
    // renumbered.
    menu->addAction(tr("Edit"));
    menu->addAction(tr("Delete"));
    menu->addAction(tr("Clean metadata"));
    // None also when the page went while the menu was shown.
    const std::optional<int> chosen = ModalRun::choose(menu, globalPos);
    // Nothing of the page is touched between the menu closing and this check, because the page
    // itself may be gone by then.
    if (!chosen) return;
    // Queued: the dialogs and the reload replace the list that asked.
    switch (*chosen) {
    case 0: QTimer::singleShot(0, m_state, [this, entity] { m_state->editEntity(entity); }); break;
    case 1: QTimer::singleShot(0, m_state, [this, entity] { m_state->deleteEntity(entity); }); break;
    case 2: QTimer::singleShot(0, m_state, [this, entity] { m_state->cleanupEntityMeta(entity); }); break;
    default: break;
    }
}

void BuilderPage::showBusy(bool busy) {
    // redraw() calls this on every change, so repeats must do nothing. Two redraws in a row with
    // busy true push one wait cursor, which the single later restore takes off again; without the
    // check one push would be left over.
    if (busy == m_shownBusy) return;
    m_shownBusy = busy;
    m_busyBar->setVisible(busy);
    // The parts are disabled one by one rather than through m_content, which leaves the busy bar
    // and the error banner enabled. The banner's text can thus still be selected during work.
    for (QWidget* part : {static_cast<QWidget*>(m_leftPanel), static_cast<QWidget*>(m_topBar),
                          static_cast<QWidget*>(m_narrowCard), static_cast<QWidget*>(m_tabStack)})
        part->setEnabled(!busy);
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Showing the bar has laid out its parent already; no turn of the
        // event loop comes between here and the write.
        repaint();
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void BuilderPage::redraw() {
    const builder::BuilderPageState& s = *m_state;
    // Runs before the early return for loading, so the cursor and the disabled parts are right in
    // that view too.
    showBusy(s.busy());
    m_stack->setCurrentWidget(s.loading() ? m_loadingView : m_content);
    // The widgets keep their old values while the loading view covers them. The next changed()
    // after loading fills them.
    if (s.loading()) return;
    const bool open = s.hasDatabase();

    // Everything that needs an open database is switched here. The two "New database" entries are
    // left out on purpose of use: they must work when none is open.
    m_sectionCalendars->setEnabled(open);
    m_sectionResources->setEnabled(open);
    m_newTable->setEnabled(open);
    m_narrowAdd->setEnabled(open);
    m_menuCalendars->setEnabled(open);
    m_menuResources->setEnabled(open);
    redrawCloud();
    // The narrow layout's list is filled again only when the tables changed.
    if (m_entityModel->setEntities(s.entities(), s.selectedEntityKey())) {
        m_tableCombo->clear();
        for (const builder::EntityRow& e : s.entities()) m_tableCombo->addItem(e.title, e.entityKey);
    }
    // findData() gives -1 for a key that is not in the list, the same as having no selection, so
    // the combo falls back to its placeholder.
    m_tableCombo->setCurrentIndex(s.selectedEntityKey() ? m_tableCombo->findData(*s.selectedEntityKey()) : -1);
    m_tableCombo->setEnabled(open && !s.entities().isEmpty());

    for (int i = 0; i < 3; ++i) {
        const BuilderTab tab = kTabs[i];
        for (BuilderTabButton* button : {m_wideTabs[i], m_narrowTabs[i]}) {
            button->setSelected(s.tab() == tab);
            // With no database the handler is an empty function, so there is nothing for a press
            // to call. It is set again on each redraw because opening a database changes the
            // answer.
            button->setOnPressed(open ? std::function<void()>([this, tab] { setTab(tab); }) : std::function<void()>());
        }
    }

    const std::optional<builder::EntityRow> selected = s.selectedEntity();
    // A selected row with an empty key is treated like no selection. redrawCloud() applies the
    // same test to the status line.
    const bool showCurrent = selected && !selected->entityKey.isEmpty();
    m_currentTable->setVisible(showCurrent);
    if (showCurrent) m_currentTable->setText(tr("Current table: %1").arg(selected->title));

    m_banner->setVisible(s.error().has_value());
    // A failure may quote what the file holds: the banner word-wraps, so
    // its text is bounded.
    m_banner->setText(ElidedQuote::message(s.error().value_or(QString())));

    m_tabStack->setCurrentIndex(int(s.tab()));
    // Given on every redraw, whichever tab is shown, which is why the branches below have no case
    // for relations.
    m_relationsTab->setEntities(s.entities());
    // Only the shown tab is filled: a switch of tab redraws, and fills the
    // one it shows.
    if (s.tab() == BuilderTab::table) {
        BuilderFieldsTab::Inputs fields;
        fields.entity = selected;
        fields.formFieldItems = s.formFieldItems();
        fields.formActions = s.formActions();
        fields.relations = s.relations();
        fields.formRelationItems = s.formRelationItems();
        for (const builder::FormulaRow& formula : s.formulas()) fields.formulaFields.insert(formula.fieldName);
        fields.lookupTitles = s.lookupTitleMap();
        fields.fieldSearch = s.fieldSearch();
        m_fieldsTab->setInputs(std::move(fields));
    } else if (s.tab() == BuilderTab::rules) {
        m_rulesTab->setInputs({selected, s.fields(), s.rules(), s.actionRules()});
    }
}

void BuilderPage::buildCloudControls(QHBoxLayout* row, QWidget* parent) {
    m_cloudStatus = new QLabel(parent);
    m_cloudStatus->setObjectName(QStringLiteral("builderCloudStatus"));
    m_cloudStatus->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_cloudStatus->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_cloudStatus->setFont(small);
    m_cloudStatus->setMaximumWidth(360);
    row->addSpacing(12);
    row->addWidget(m_cloudStatus);
    // Takes up the free width, so the edit switch and the publish button sit at the right end of
    // the row.
    row->addStretch();
    row->addSpacing(16);

    m_cloudEditLabel = new QLabel(parent);
    m_cloudEditLabel->setObjectName(QStringLiteral("builderCloudEditLabel"));
    row->addWidget(m_cloudEditLabel);
    row->addSpacing(6);
    m_cloudEditSwitch = new QCheckBox(parent);
    m_cloudEditSwitch->setObjectName(QStringLiteral("builderCloudEditSwitch"));
    // The switch shows the server's state: a click asks for the other
    // state and the switch follows once the change is done.
    connect(m_cloudEditSwitch, &QCheckBox::clicked, this, [this](bool wanted) {
        // The click has already flipped the box, so it is first put back to the known state, with
        // unknown counting as off. Example: the mode is off and the user clicks, so wanted is true
        // and shown false; the box returns to unticked, the change is requested, and redrawCloud()
        // ticks it once the controller reports it on. setChecked() does not emit clicked, so
        // neither step loops.
        const bool shown = m_state->cloudEdit().maintenanceEnabled().value_or(false);
        m_cloudEditSwitch->setChecked(shown);
        if (wanted != shown) m_state->cloudEdit().setMaintenanceMode(wanted);
    });
    row->addWidget(m_cloudEditSwitch);
    m_cloudEditBusy = new BusyRing(parent);
    m_cloudEditBusy->setObjectName(QStringLiteral("builderCloudEditBusy"));
    m_cloudEditBusy->setFixedSize(16, 16);
    m_cloudEditBusy->hide();
    row->addWidget(m_cloudEditBusy);
    row->addSpacing(12);

    m_publishTemplate =
        new QPushButton(StyleIcons::standard(style(), QStyle::SP_ArrowUp), QString(), parent);
    m_publishTemplate->setObjectName(QStringLiteral("builderPublishTemplate"));
    m_publishTemplate->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_publishTemplate->setIconSize(QSize(14, 14));
    connect(
        m_publishTemplate, &QPushButton::clicked, this,
        [this] { m_state->templatePublisher().publishCurrentDbAsTemplate(); }, Qt::QueuedConnection);
    // A child of the button but in no layout, so redrawCloud() has to place it by hand.
    m_publishBusy = new BusyRing(m_publishTemplate);
    m_publishBusy->setObjectName(QStringLiteral("builderPublishBusy"));
    m_publishBusy->setFixedSize(14, 14);
    m_publishBusy->hide();
    row->addWidget(m_publishTemplate);
}

void BuilderPage::redrawCloud() {
    const builder::BuilderPageState& s = *m_state;
    const builder::BuilderCloudEditController& cloud = s.cloudEdit();
    // A missing name and an empty one both mean that the database has no cloud counterpart, and
    // the edit controls are then hidden.
    const bool linked = !cloud.cloudDbName().value_or(QString()).isEmpty();
    m_cloudEditLabel->setVisible(linked);
    m_cloudEditSwitch->setVisible(linked);
    m_cloudEditSwitch->setChecked(cloud.maintenanceEnabled().value_or(false));
    // Locked while a change is under way, so a second request cannot be made from here before the
    // first is answered.
    m_cloudEditSwitch->setEnabled(!cloud.maintenanceToggling());
    m_cloudEditBusy->setVisible(linked && cloud.maintenanceToggling());

    const QString status = cloud.maintenanceStatus().value_or(QString());
    const std::optional<builder::EntityRow> selected = s.selectedEntity();
    // The wide status needs a selected table as well as a text. The narrow one, which wraps and is
    // not shortened, needs only the text.
    const bool tableShown = selected && !selected->entityKey.isEmpty();
    m_cloudStatus->setVisible(tableShown && !status.isEmpty());
    // Cut to the same 360 pixels the label is capped at. The tooltip below keeps the full text.
    const QString shown = m_cloudStatus->fontMetrics().elidedText(status, Qt::ElideRight, 360);
    m_cloudStatus->setText(shown);
    // The row scrolls sideways rather than squeezing the line below its text.
    m_cloudStatus->setMinimumWidth(m_cloudStatus->fontMetrics().horizontalAdvance(shown) + 8);
    m_cloudStatus->setToolTip(status);
    m_narrowCloudStatus->setVisible(!status.isEmpty());
    m_narrowCloudStatus->setText(status);

    // One condition drives both the button and the menu entry, so publishing cannot be started
    // twice through the other layout.
    const bool canPublish = s.hasDatabase() && !s.publishing();
    m_publishTemplate->setEnabled(canPublish);
    m_menuPublish->setEnabled(canPublish);
    const bool publishing = s.publishing();
    m_publishTemplate->setIcon(publishing ? QIcon() : StyleIcons::standard(style(), QStyle::SP_ArrowUp));
    // The ring takes the place of the icon removed above. Its position is worked out on each
    // redraw because the layout sets the button's height: at 34 pixels with a ring of 14, the top
    // is (34 - 14) / 2 = 10.
    m_publishBusy->move(10, (m_publishTemplate->height() - m_publishBusy->height()) / 2);
    m_publishBusy->setVisible(publishing);
}

void BuilderPage::showMessage(const QString& text) { showLoggedSnackBar(this, SnackBar(text)); }
