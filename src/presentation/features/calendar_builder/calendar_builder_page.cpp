/*
 * Shows the calendars and the details of the selected one, and turns clicks into calls on the
 * controller, from which all displayed data is read. Most clicks are deferred through later(), may
 * ask a dialog, and hand the answer to the controller; whenever it emits changed, redraw() refills
 * the widgets. Choosing a calendar skips the deferral and goes straight to selectView. A stacked
 * layout switches between loading, error and content. Inside the content the wide panel and the
 * narrow bar both exist from the start, and applyWidth() only decides which one is visible.
 */
#include "presentation/features/calendar_builder/calendar_builder_page.h"

#include "presentation/features/calendar_builder/calendar_builder_controller.h"
#include "presentation/features/calendar_builder/calendar_builder_icons.h"
#include "presentation/features/calendar_builder/calendar_details.h"
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"
#include "presentation/features/calendar_builder/calendar_view_list.h"
#include "presentation/features/calendar_builder/layout_dialog.h"
#include "presentation/features/calendar_builder/source_dialog.h"
#include "presentation/features/calendar_builder/text_prompt_dialog.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/style_icons.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* pageCentredText(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Plain text keeps a message that contains markup characters, such as an error with "<" in it,
    // from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(24, 24, 24, 24);
    return label;
}

}  // namespace

// The order matters: retranslate(), applyWidth() and redraw() use the panel, bar and combo without
// null checks, so both build functions must have run before them.
CalendarBuilderPage::CalendarBuilderPage(Options options, QWidget* parent)
    : QWidget(parent), m_navigate(std::move(options.navigate)) {
    setObjectName(QStringLiteral("calendarBuilderPage"));
    m_controller = new CalendarBuilderController(options.sessions, this);

    m_stack = new QStackedLayout(this);
    m_loadingView = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    progress->setObjectName(QStringLiteral("calendarBuilderLoading"));
    // A range of 0 to 0 turns the bar into a busy indicator, since a load reports no progress
    // here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(m_loadingView);
    m_errorView = pageCentredText(this, QStringLiteral("calendarBuilderError"));
    // Lets the user select the error text with the mouse and copy it.
    m_errorView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stack->addWidget(m_errorView);

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildLeftPanel());
    m_divider = new QFrame(m_content);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildNarrowBar());
    m_detailsHost = new QVBoxLayout;
    m_detailsHost->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the details all the height the narrow bar leaves; redraw() puts the
    // current details widget into this layout.
    column->addLayout(m_detailsHost, 1);
    row->addLayout(column, 1);
    m_stack->addWidget(m_content);

    connect(m_controller, &CalendarBuilderController::changed, this, &CalendarBuilderPage::redraw);
    connect(m_controller, &CalendarBuilderController::writeFailed, this, &CalendarBuilderPage::showMessage);
    connect(m_controller, &CalendarBuilderController::indexBuildFailed, this, &CalendarBuilderPage::showMessage);
    retranslate();
    applyWidth();
    redraw();
    // The first frame shows the progress indicator; the views come after.
    QTimer::singleShot(0, m_controller, &CalendarBuilderController::firstLoad);
}

// Called once for the panel and once for the narrow bar. Each button is also kept in
// m_backButtons, so that retranslate() can reach both.
QToolButton* CalendarBuilderPage::backButton(QWidget* parent) {
    auto* back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("calendarBuilderBack"));
    back->setIcon(StyleIcons::standard(style(), QStyle::SP_ArrowBack));
    back->setAutoRaise(true);
    m_backButtons << back;
    connect(back, &QToolButton::clicked, this, [this] {
        // Options::navigate may be left empty, and calling an empty std::function would throw.
        if (m_navigate) m_navigate(QStringLiteral("/builder"));
    });
    return back;
}

QWidget* CalendarBuilderPage::buildLeftPanel() {
    m_leftPanel = new QFrame(m_content);
    m_leftPanel->setObjectName(QStringLiteral("calendarBuilderPanel"));
    m_leftPanel->setFixedWidth(280);
    m_leftPanel->setBackgroundRole(QPalette::AlternateBase);
    m_leftPanel->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_leftPanel);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(backButton(m_leftPanel));
    m_title = new QLabel(m_leftPanel);
    m_title->setObjectName(QStringLiteral("calendarBuilderTitle"));
    QFont font = m_title->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    m_newView =
        new QPushButton(CalendarBuilderIcons::plus(palette().color(QPalette::HighlightedText)), QString(), m_leftPanel);
    m_newView->setObjectName(QStringLiteral("calendarNewView"));
    m_newView->setProperty("buttonStyle", QStringLiteral("filled"));
    connect(m_newView, &QPushButton::clicked, this, [this] { later([this] { createView(); }); });
    column->addWidget(m_newView);
    m_list = new CalendarViewList(m_leftPanel);
    // Connected without later(): a mere change of selection lets the list keep its rows, so the
    // row that was clicked is not rebuilt under its own event.
    connect(m_list, &CalendarViewList::viewChosen, m_controller, &CalendarBuilderController::selectView);
    // The view is captured by value because the operation runs after the signal has returned, when
    // the referenced object may be gone.
    connect(m_list, &CalendarViewList::renameRequested, this,
            [this](const CalendarViewMeta& view) { later([this, view] { renameView(view); }); });
    connect(m_list, &CalendarViewList::deleteRequested, this,
            [this](const CalendarViewMeta& view) { later([this, view] { deleteView(view); }); });
    column->addWidget(m_list, 1);
    return m_leftPanel;
}

QWidget* CalendarBuilderPage::buildNarrowBar() {
    m_narrowBar = new QFrame(m_content);
    m_narrowBar->setObjectName(QStringLiteral("calendarBuilderNarrowBar"));
    m_narrowBar->setBackgroundRole(QPalette::Base);
    m_narrowBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_narrowBar);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(backButton(m_narrowBar));
    m_viewCombo = new QComboBox(m_narrowBar);
    m_viewCombo->setObjectName(QStringLiteral("calendarViewCombo"));
    // The combo's width follows the minimum of 6 characters set below and the free space, not the
    // longest calendar name, which could otherwise force the narrow page wider.
    m_viewCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_viewCombo->setMinimumContentsLength(6);
    m_viewCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated fires only on a user's choice, so refilling the combo in redraw() does not select
    // a view. The id comes from the item data, which makes the handler independent of the order of
    // the views.
    connect(m_viewCombo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) m_controller->selectView(m_viewCombo->itemData(index).toLongLong());
    });
    row->addWidget(m_viewCombo, 1);
    m_newViewNarrow = new QToolButton(m_narrowBar);
    m_newViewNarrow->setObjectName(QStringLiteral("calendarNewViewNarrow"));
    m_newViewNarrow->setIcon(CalendarBuilderIcons::plus(palette().color(QPalette::ButtonText)));
    m_newViewNarrow->setAutoRaise(true);
    connect(m_newViewNarrow, &QToolButton::clicked, this, [this] { later([this] { createView(); }); });
    row->addWidget(m_newViewNarrow);
    return m_narrowBar;
}

void CalendarBuilderPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
}

void CalendarBuilderPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    retranslate();
    // An emptied list no longer has as many rows as there are views, so setViews() misses its
    // shortcut and rebuilds them. The details need no such step, as redraw() creates them anew.
    m_list->clear();  // the rows' texts are made anew
    redraw();
}

void CalendarBuilderPage::retranslate() {
    for (QToolButton* back : m_backButtons) {
        back->setToolTip(tr("Back"));
        back->setAccessibleName(tr("Back"));
    }
    m_title->setText(tr("Calendars"));
    m_newView->setText(tr("New calendar"));
    m_viewCombo->setPlaceholderText(tr("Calendars"));
    m_newViewNarrow->setToolTip(tr("New calendar"));
    m_newViewNarrow->setAccessibleName(tr("New calendar"));
}

// Called on each resize, so it returns early when nothing changes. A width of 719 gives the narrow
// layout, 720 the wide one.
void CalendarBuilderPage::applyWidth() {
    const bool narrow = width() < kWideFrom;
    // The isHidden() test is for the first call. m_narrow starts as false, so on a wide page the
    // first comparison alone would already match and the narrow bar would never be hidden; the
    // panel, not yet shown, still counts as hidden and lets the call through.
    if (narrow == m_narrow && m_leftPanel->isHidden() == narrow) return;
    m_narrow = narrow;
    m_leftPanel->setVisible(!narrow);
    m_divider->setVisible(!narrow);
    m_narrowBar->setVisible(narrow);
}

// Picks one of three states, with loading ahead of an error and an error ahead of the content. The
// first two return early and leave the content widgets as they were.
void CalendarBuilderPage::redraw() {
    const CalendarBuilderController& c = *m_controller;
    if (c.loading()) {
        m_stack->setCurrentWidget(m_loadingView);
        // A write or a load may hold the UI thread next; show the indicator
        // now.
        if (isVisible()) repaint();
        return;
    }
    if (c.error()) {
        m_errorView->setText(*c.error());
        m_stack->setCurrentWidget(m_errorView);
        return;
    }
    m_stack->setCurrentWidget(m_content);
    m_list->setViews(c.views(), c.selectedViewId());
    {
        // The inner braces end the blocker's life, so the combo sends signals again before the
        // details are built.
        const QSignalBlocker block(m_viewCombo);
        m_viewCombo->clear();
        for (const CalendarViewMeta& view : c.views()) m_viewCombo->addItem(view.name, view.id);
        // With no selection the index is -1, and the combo shows its placeholder text instead of a
        // calendar.
        m_viewCombo->setCurrentIndex(c.selectedViewId() ? m_viewCombo->findData(*c.selectedViewId()) : -1);
    }
    // The old details may be the sender of the event being handled, so they are deleted later from
    // the event loop. Hiding them at once keeps them from showing beside their replacement until
    // then. m_details is set again on both branches below, so it does not keep pointing at the old
    // widget.
    if (m_details) {
        m_details->hide();
        m_details->deleteLater();
    }
    const std::optional<CalendarViewMeta> view = c.selectedView();
    if (view) {
        auto* details = new CalendarDetails(*view, c.registry(), m_content);
        connect(details, &CalendarDetails::addSourceRequested, this,
                [this] { later([this] { editSource(std::nullopt); }); });
        connect(details, &CalendarDetails::editSourceRequested, this,
                [this](const CalendarSourceMeta& source) { later([this, source] { editSource(source); }); });
        connect(details, &CalendarDetails::deleteSourceRequested, this,
                [this](const CalendarSourceMeta& source) { later([this, source] { deleteSource(source); }); });
        connect(details, &CalendarDetails::editLayoutRequested, this, [this] { later([this] { editLayout(); }); });
        m_details = details;
    } else {
        QLabel* empty = pageCentredText(m_content, QStringLiteral("calendarBuilderEmpty"));
        empty->setText(tr("Create the first calendar."));
        m_details = empty;
    }
    m_detailsHost->addWidget(m_details);
}

// A zero timer runs the operation from the event loop, once the current handler has unwound. With
// the page as context object, the operation is dropped if the page is destroyed first, so the
// captured `this` stays valid. Whatever `operation` captures has to be a copy, not a reference to
// a signal argument.
void CalendarBuilderPage::later(std::function<void()> operation) { QTimer::singleShot(0, this, std::move(operation)); }

void CalendarBuilderPage::showMessage(const QString& text) { showLoggedSnackBar(this, SnackBar(text)); }

// As in renameView(), an empty optional from the dialog ends the operation without a call to the
// controller. The last argument here is a fixed proposal, whereas renameView() passes the current
// name.
void CalendarBuilderPage::createView() {
    const std::optional<QString> name = TextPromptDialog::ask(this, tr("New calendar"), tr("Name"), tr("Calendar"));
    if (name) m_controller->createView(*name);
}

void CalendarBuilderPage::renameView(const CalendarViewMeta& view) {
    const std::optional<QString> name = TextPromptDialog::ask(this, tr("Rename calendar"), tr("Name"), view.name);
    if (name) m_controller->renameView(view, *name);
}

void CalendarBuilderPage::deleteView(const CalendarViewMeta& view) {
    if (CalendarDialogFrame::confirmDeleteView(this, view.name)) m_controller->deleteView(view);
}

void CalendarBuilderPage::editLayout() {
    // The selection is read when the operation runs, not when the button was clicked, and may be
    // empty by then. The local copy also keeps the dialog and the save on the same view, even if
    // the selection changes while the dialog is open.
    const std::optional<CalendarViewMeta> view = m_controller->selectedView();
    if (!view) return;
    if (const std::optional<CalendarLayoutDraft> draft = LayoutDialog::ask(this, *view))
        m_controller->saveLayout(*view, *draft);
}

// The same `source` goes to the access check, the dialog and the save, so an empty one means "add"
// all the way through.
void CalendarBuilderPage::editSource(const std::optional<CalendarSourceMeta>& source) {
    switch (m_controller->sourceAccess(source)) {
    // Ends silently, while a missing table is explained to the user; only `open` goes on to the
    // dialog.
    case CalendarBuilderController::SourceAccess::inert: return;
    case CalendarBuilderController::SourceAccess::missingTable:
        showMessage(tr("The table of this source no longer exists."));
        return;
    case CalendarBuilderController::SourceAccess::open: break;
    }
    if (const std::optional<CalendarSourceDraft> draft = SourceDialog::ask(this, m_controller->registry(), source))
        m_controller->saveSource(source, *draft);
}

// Asks nothing on this page before deleting, unlike deleteView().
void CalendarBuilderPage::deleteSource(const CalendarSourceMeta& source) { m_controller->deleteSource(source); }
