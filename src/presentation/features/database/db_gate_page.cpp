/*
 * Shows the local and cloud databases as cards in a panel, or a progress view in its place while
 * the state is busy. The constructor builds the widgets once; from then on a change signal from
 * the state leads to redraw(), which reads the state anew and hands the flow a fresh list of
 * tiles. Requests travel the other way: buttons and card signals call the state or its cloud part,
 * with a local card named by its index into the state's entries. The first show starts the state's
 * own work, and the first idle redraw schedules the panel's entrance.
 */
#include "presentation/features/database/db_gate_page.h"

#include "application/db/db_gate_cloud.h"
#include "presentation/features/database/db_gate_dialog_box.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_layout.h"
#include "presentation/features/database/db_gate_texts.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/database/db_gate_transfer_panel.h"
#include "presentation/utils/painted_icon.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace db_gate_layout;

namespace {

// The empty-list text and the error line are red in both themes.
QColor errorColour(const QPalette& palette) {
    // Lightness runs from 0 to 255, so a window colour below the middle counts as a dark theme and
    // gets the pale red, a lighter one the deep red.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A);
}

// A plus drawn in the button's text colour.
QIcon plusIcon(const QWidget* button) {
    const QColor ink = button->palette().color(QPalette::HighlightedText);
    return paintedIcon(16, [&](QPainter& painter) {
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 3), QPointF(8, 13));
        painter.drawLine(QPointF(3, 8), QPointF(13, 8));
    });
}

}  // namespace

// The navigation callback is copied in the initialiser list because the environment is moved into
// the state further down and must not be read after that.
DbGatePage::DbGatePage(DbGateState::Environment environment, QWidget* parent)
    : QWidget(parent), m_texts(std::make_shared<DbGateTexts>()), m_navigate(environment.navigate) {
    setObjectName(QStringLiteral("dbGatePage"));
    // The state and the tile builders in redraw() share this one text object, so it replaces
    // whatever messages the caller had put in.
    environment.messages = m_texts;
    // Dialogs passed in by the caller win; the modal windows are the fallback. The page keeps its
    // own reference, taken before the move, for the questions it asks itself in
    // onCloudRequested().
    if (!environment.dialogs) environment.dialogs = std::make_shared<DbGateDialogBox>(this);
    m_dialogs = environment.dialogs;
    m_state = new DbGateState(std::move(environment), this);
    // build() connects to the state and to its cloud part, so the state has to exist by now. The
    // change signal is connected after it, as redraw() touches nearly all the widgets made there.
    build();
    connect(m_state, &DbGateState::changed, this, &DbGatePage::redraw);
    retranslate();
    redraw();
}

DbGatePage::~DbGatePage() = default;

// Creates the two views of the stack and wires their signals; runs once, from the constructor.
// Labels stay without text here, since retranslate() fills them and can then be repeated on a
// language change.
void DbGatePage::build() {
    m_stack = new QStackedLayout(this);

    m_busyView = new QWidget(this);
    auto* busyLayout = new QVBoxLayout(m_busyView);
    auto* progress = new QProgressBar(m_busyView);
    progress->setObjectName(QStringLiteral("dbGateBusy"));
    // An empty range makes the bar show endless motion instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    busyLayout->addStretch();
    busyLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The running file job (an import, an export) with its Cancel.
    m_fileJobs = new DbGateTransferPanel(m_busyView);
    m_fileJobs->setObjectName(QStringLiteral("dbGateFileJobs"));
    m_fileJobs->setFixedWidth(420);
    busyLayout->addWidget(m_fileJobs, 0, Qt::AlignCenter);
    busyLayout->addStretch();
    m_stack->addWidget(m_busyView);

    m_contentView = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentView);
    m_panel = new QFrame(m_contentView);
    m_panel->setObjectName(QStringLiteral("dbGatePanel"));
    m_panel->setProperty("card", true);
    m_contentLayout->addWidget(m_panel, 1, Qt::AlignTop | Qt::AlignHCenter);
    // The panel starts fully transparent and becomes visible through the fade in startEntrance().
    // Until then its widgets are laid out but cannot be seen.
    m_opacity = new QGraphicsOpacityEffect(m_panel);
    m_opacity->setOpacity(0.0);
    m_panel->setGraphicsEffect(m_opacity);

    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setSpacing(12);
    m_title = new QLabel(m_panel);
    m_title->setObjectName(QStringLiteral("dbGateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // The title stays centred: a blank as wide as the settings button
    // balances it on the left.
    auto* header = new QHBoxLayout;
    m_settings = new QToolButton(m_panel);
    m_settings->setObjectName(QStringLiteral("dbGateSettingsButton"));
    m_settings->setAutoRaise(true);
    m_settings->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // Stays hidden until setSettingsOpener() supplies something to open.
    m_settings->setVisible(false);
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (m_openSettings) m_openSettings(this);
    });
    // The cloud indicators take the place that balances the settings button.
    auto* cloudSlot = new QWidget(m_panel);
    // Measured after the icon is set, so that the blank matches the button's real size. The size
    // is fixed, so the title does not move when an indicator appears or goes.
    cloudSlot->setFixedSize(m_settings->sizeHint());
    auto* cloudSlotLayout = new QHBoxLayout(cloudSlot);
    cloudSlotLayout->setContentsMargins(0, 0, 0, 0);
    m_cloudRefresh = new QLabel(cloudSlot);
    m_cloudRefresh->setObjectName(QStringLiteral("dbGateCloudRefreshing"));
    m_cloudRefresh->setAlignment(Qt::AlignCenter);
    m_cloudPulse = new QVariantAnimation(this);
    m_cloudPulse->setDuration(1200);
    // Full strength, down to 0.35 after 600 ms and back: the loop starts and ends on the same
    // value, so there is no jump between rounds. It repeats until updateCloudIndicators() stops
    // it.
    m_cloudPulse->setKeyValueAt(0.0, 1.0);
    m_cloudPulse->setKeyValueAt(0.5, 0.35);
    m_cloudPulse->setKeyValueAt(1.0, 1.0);
    m_cloudPulse->setLoopCount(-1);
    // Pulses by repainting the glyph: a graphics effect inside the panel's
    // own fade-in effect would paint with two painters at once.
    connect(m_cloudPulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Each step starts from the untouched glyph, not from the label's current pixmap;
        // otherwise the fades would multiply and the arrow would vanish. The device pixel ratio is
        // carried over so that the glyph keeps its size and sharpness on scaled screens.
        QPixmap faded(m_refreshGlyph.size());
        faded.setDevicePixelRatio(m_refreshGlyph.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(v.toDouble());
        painter.drawPixmap(0, 0, m_refreshGlyph);
        // The painter has to let go of the pixmap before the label takes it.
        painter.end();
        m_cloudRefresh->setPixmap(faded);
    });
    cloudSlotLayout->addWidget(m_cloudRefresh);
    m_cloudErrorMark = new QLabel(cloudSlot);
    m_cloudErrorMark->setObjectName(QStringLiteral("dbGateCloudError"));
    m_cloudErrorMark->setAlignment(Qt::AlignCenter);
    cloudSlotLayout->addWidget(m_cloudErrorMark);
    m_cloudRefresh->hide();
    m_cloudErrorMark->hide();
    header->addWidget(cloudSlot);
    // Needs both indicator labels, and fills the glyph that the pulse draws from, so it comes
    // after they are made and before the pulse can run.
    paintCloudIndicators();
    header->addWidget(m_title, 1);
    header->addWidget(m_settings);
    m_panelLayout->addLayout(header);

    m_error = new QLabel(m_panel);
    m_error->setObjectName(QStringLiteral("dbGateError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_panelLayout->addWidget(m_error);
    m_transfers = new DbGateTransferPanel(m_panel);
    m_panelLayout->addWidget(m_transfers);
    // Cloud transfers are listed in the content view, whereas file jobs belong to the busy view.
    // Both panels work alike: a signal makes them take over the whole current list, and a cancel
    // travels back as the id of the job.
    connect(m_transfers, &DbGateTransferPanel::cancelRequested, this,
            [this](int id) { m_state->cloud().cancelTransfer(id); });
    connect(&m_state->cloud(), &DbGateCloud::transfersChanged, m_transfers,
            [this] { m_transfers->setTransfers(m_state->cloud().transfers()); });
    connect(m_fileJobs, &DbGateTransferPanel::cancelRequested, this, [this](int id) { m_state->cancelFileJob(id); });
    connect(m_state, &DbGateState::fileJobsChanged, m_fileJobs,
            [this] { m_fileJobs->setTransfers(m_state->fileJobs()); });

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setObjectName(QStringLiteral("dbGateList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The gutter on the right keeps the cards clear of the scroll bar.
    auto* holder = new QWidget;
    holder->setBackgroundRole(QPalette::AlternateBase);
    holder->setAutoFillBackground(true);
    m_holderLayout = new QVBoxLayout(holder);
    m_flow = new DbGateTileFlow(holder);
    m_holderLayout->addWidget(m_flow);
    m_holderLayout->addStretch();
    m_scroll->setWidget(holder);
    // The bar comes and goes with the number of cards (a late cloud list
    // adds some): the cards keep their width and place either way.
    m_scroll->verticalScrollBar()->installEventFilter(this);
    updateListGutter();
    // The panel's own colour behind the cards.
    m_scroll->viewport()->setBackgroundRole(QPalette::AlternateBase);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_panelLayout->addWidget(m_scroll, 1);
    connect(m_flow, &DbGateTileFlow::openRequested, this, &DbGatePage::openAt);
    connect(m_flow, &DbGateTileFlow::reorderRequested, m_state, &DbGateState::reorderDbEntries);
    // Queued: the dialogs and the redraws they cause replace the card whose
    // button was pressed.
    connect(
        m_flow, &DbGateTileFlow::exportRequested, this,
        [this](int index) {
            // The index is looked up when the queued call runs, not when the button is pressed;
            // entryAt() drops the request if the state is busy by then or the index is out of
            // range.
            if (const std::optional<DbEntry> entry = entryAt(index)) m_state->exportDb(*entry);
        },
        Qt::QueuedConnection);
    connect(
        m_flow, &DbGateTileFlow::renameRequested, this,
        [this](int index) {
            if (const std::optional<DbEntry> entry = entryAt(index)) m_state->renameDb(*entry);
        },
        Qt::QueuedConnection);
    // A queued call carries its own copy of the tile, so the card that sent it may be gone by the
    // time it arrives.
    connect(m_flow, &DbGateTileFlow::cloudRequested, this, &DbGatePage::onCloudRequested, Qt::QueuedConnection);
    connect(
        m_flow, &DbGateTileFlow::cloudDeleteRequested, this,
        [this](const DbTileVm& tile) {
            // A database that exists only in the cloud has no entry to look up by index, so the
            // tile itself is sent. Without a cloud name there is nothing to delete and the request
            // is dropped.
            if (!m_state->busy() && tile.cloudDbName) m_state->deleteCloudOnlyDb(*tile.cloudDbName, tile.title);
        },
        Qt::QueuedConnection);
    connect(
        m_flow, &DbGateTileFlow::deleteRequested, this,
        [this](int index) {
            if (const std::optional<DbEntry> entry = entryAt(index)) m_state->deleteDbAction(*entry);
        },
        Qt::QueuedConnection);

    m_empty = new QLabel(m_panel);
    m_empty->setObjectName(QStringLiteral("dbGateEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMaximumWidth(560);
    // Has the same stretch as the list. redraw() shows one of the two and hides the other, so the
    // visible one takes up the free height and the bar stays at the bottom.
    m_panelLayout->addWidget(m_empty, 1, Qt::AlignHCenter | Qt::AlignVCenter);

    auto* divider = new QFrame(m_panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_panelLayout->addWidget(divider);

    m_bar = new QBoxLayout(QBoxLayout::LeftToRight);
    m_bar->setSpacing(int(kBarGap));
    m_create = new QPushButton(m_panel);
    m_create->setObjectName(QStringLiteral("dbCreateButton"));
    m_create->setProperty("buttonStyle", QStringLiteral("filled"));
    m_create->setIcon(plusIcon(m_create));
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (!m_state->busy()) m_state->createNewDb();
    });
    m_bar->addWidget(m_create);
    m_import = new QPushButton(m_panel);
    m_import->setObjectName(QStringLiteral("dbImportButton"));
    m_import->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_import->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (!m_state->busy()) m_state->importDb();
    });
    m_bar->addWidget(m_import);
    m_templates = new QPushButton(m_panel);
    m_templates->setObjectName(QStringLiteral("dbTemplatesButton"));
    m_templates->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(m_templates, &QPushButton::clicked, this, [this] {
        if (m_navigate) m_navigate(QStringLiteral("/templates"));
    });
    m_bar->addWidget(m_templates);
    m_panelLayout->addLayout(m_bar);

    m_stack->addWidget(m_contentView);
}

// Passing an empty opener hides the button again, so a visible button has something to call.
void DbGatePage::setSettingsOpener(SettingsOpener opener) {
    m_openSettings = std::move(opener);
    m_settings->setVisible(bool(m_openSettings));
}

// Sets the fixed texts of the page. The texts on the cards are not among them: they are built with
// the tiles, which is why a language change calls redraw() as well.
void DbGatePage::retranslate() {
    m_title->setText(tr("Database"));
    m_cloudRefresh->setToolTip(tr("Refreshing cloud statuses"));
    m_cloudRefresh->setAccessibleName(tr("Refreshing cloud statuses"));
    m_cloudErrorMark->setAccessibleName(tr("Cloud error"));
    m_settings->setToolTip(tr("Settings"));
    m_templates->setText(tr("DB templates"));
    m_import->setText(tr("Import DB"));
    m_create->setText(tr("Create new DB"));
    m_empty->setText(tr("No databases. Create a new one or connect cloud.") + QStringLiteral("\n\n") +
                     tr("If you used brelloquin_app and have just installed the new Brelloquin version, please open "
                        "the old app, export all databases to a separate folder, and then import them in the new "
                        "Brelloquin version. Unfortunately, automatic data transfer to the new Brelloquin "
                        "generation is not possible because of security rules and separated disk access "
                        "permissions."));
}

void DbGatePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        redraw();
    }
    // The indicator colours are painted into pixmaps, which do not follow the palette by
    // themselves, so they are drawn again.
    if (event->type() == QEvent::PaletteChange && m_cloudRefresh) paintCloudIndicators();
    if (event->type() == QEvent::PaletteChange && m_error) {
        // The label carries a text colour of its own, which a theme change does not replace. The
        // new one is chosen from the page's palette, not the label's.
        QPalette p = m_error->palette();
        p.setColor(QPalette::WindowText, errorColour(palette()));
        m_error->setPalette(p);
    }
}

// Brings the page in line with the state; may be called at any time after build() and any number
// of times.
void DbGatePage::redraw() {
    const bool busy = m_state->busy();
    m_stack->setCurrentWidget(busy ? m_busyView : m_contentView);
    // While busy, the hidden content keeps its old cards and texts. The first redraw after the
    // work ends brings them up to date, so the state has to signal that end.
    if (busy) return;

    m_error->setVisible(m_state->error().has_value());
    m_error->setText(m_state->error().value_or(QString()));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, errorColour(palette()));
    m_error->setPalette(errorPalette);

    updateCloudIndicators();
    const DbGateCloud& cloud = m_state->cloud();
    // The tile builders get the cloud state gathered in one view, so both lists below are built
    // from the same picture of it.
    GateCloudView view;
    view.cloudListLoading = cloud.cloudBusy();
    view.cloudLinksLoading = cloud.cloudLinksLoading();
    view.cloudListLoaded = cloud.cloudListLoaded();
    view.cloudNotConnected = cloud.cloudNotConnected();
    view.cloudError = cloud.cloudError();
    view.cloudDbs = cloud.cloudDbs();
    view.cloudNameByPath = cloud.cloudNameByPath();
    view.cloudInstanceUidByPath = cloud.cloudUidByPath();
    QList<DbTileVm> tiles = DbGateTiles::buildLocalDbTiles(m_state->entries(), view, *m_texts);
    tiles += DbGateTiles::buildCloudOnlyDbTiles(m_state->entries(), view, *m_texts);
    // Runs on the joined list, so that a local card and a cloud-only card are considered together.
    // It has to come before the flow receives the tiles.
    DbGateTiles::markSameTitles(tiles, *m_texts);
    m_flow->setTiles(tiles);
    const bool empty = tiles.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    // Four cards leave the bar to appear when needed, five keep it on. If this shows or hides the
    // bar, eventFilter() corrects the gutter.
    m_scroll->setVerticalScrollBarPolicy(tiles.size() >= kAlwaysShownThumbFrom ? Qt::ScrollBarAlwaysOn
                                                                               : Qt::ScrollBarAsNeeded);
    applyGeometry();
    startEntrance();
}

// Applies the measures for the current size. On a page and window of 1000 by 800 the margin is 20,
// the panel 920 wide and at least 760 high, and the bar 920 - 2 * 20 = 880 wide. That exceeds 3 *
// 220 + 16 = 676, so the buttons stand in a row, each at most (880 - 16) / 3 = 288 wide.
void DbGatePage::applyGeometry() {
    const PanelGeometry g = panelGeometry(width(), height());
    m_contentLayout->setContentsMargins(int(g.margin), int(g.margin), int(g.margin), int(g.margin));
    // A page narrower than its two margins gives a negative width, which is cut to zero here.
    m_panel->setFixedWidth(std::max(0, int(g.panelWidth)));
    m_panel->setMinimumHeight(int(g.panelMinHeight));
    m_panelLayout->setContentsMargins(int(g.innerMargin), int(g.innerMargin), int(g.innerMargin), int(g.innerMargin));
    m_flow->setPageWidth(width());
    // Orientation is judged by the whole window, since the page may be just a part of it; the
    // width of the bar comes from the panel.
    const QWidget* top = window();
    const double barWidth = g.panelWidth - 2 * g.innerMargin;
    const bool stacked = barIsStacked(top->size(), barWidth);
    m_bar->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // In a row each button takes a third of the bar, less the gaps.
    for (QPushButton* button : {m_create, m_import, m_templates}) {
        // Stacked buttons get Qt's largest size back, which lifts the limit left by an earlier
        // row, and no alignment, so that they fill the width.
        button->setMaximumWidth(stacked ? QWIDGETSIZE_MAX : std::max(0, int((barWidth - 2 * kBarGap) / 3)));
        m_bar->setAlignment(button, stacked ? Qt::Alignment() : Qt::AlignHCenter);
    }
}

// Keeps the room to the right of the cards constant. With a bar 14 wide, a hidden bar gives a
// margin of 12 + 14 = 26; a visible one takes its 14 from the viewport and leaves a margin of 12.
void DbGatePage::updateListGutter() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Asks about visibility relative to the scroll area, so the answer holds even while the whole
    // content view is hidden behind the busy view.
    const int barRoom = bar->isVisibleTo(m_scroll) ? 0 : bar->sizeHint().width();
    m_holderLayout->setContentsMargins(0, 0, int(kScrollGutter) + barRoom, 0);
}

bool DbGatePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateListGutter();
    // The filter just watches: the event goes on to the bar as usual.
    return QWidget::eventFilter(watched, event);
}

void DbGatePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyGeometry();
}

void DbGatePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page that is hidden and shown again must not start the state a second time.
    if (m_started) return;
    m_started = true;
    // After the first frame, as the list and the automatic open need the
    // page in place; the page stays busy until they have decided.
    QPointer<DbGatePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->m_state->initGate();
    });
}

void DbGatePage::startEntrance() {
    if (m_contentAnimationScheduled || m_state->busy()) return;
    m_contentAnimationScheduled = true;
    QPointer<DbGatePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_state->busy() || self->m_contentVisible) return;
        self->m_contentVisible = true;
        auto* group = new QParallelAnimationGroup(self);
        auto* fade = new QPropertyAnimation(self->m_opacity, "opacity", group);
        fade->setDuration(180);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // Slides up from 3.5 % of the panel's height.
        auto* slide = new QVariantAnimation(group);
        slide->setDuration(240);
        slide->setStartValue(0.035);
        slide->setEndValue(0.0);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(slide, &QVariantAnimation::valueChanged, self, [self](const QVariant& v) {
            if (!self) return;
            // Worked out anew at each step, so a resize during the slide is taken into account.
            const PanelGeometry g = panelGeometry(self->width(), self->height());
            const int shift = int(v.toDouble() * self->m_panel->height());
            self->m_contentLayout->setContentsMargins(int(g.margin), int(g.margin) + shift, int(g.margin),
                                                      std::max(0, int(g.margin) - shift));
        });
        group->addAnimation(fade);
        group->addAnimation(slide);
        // The effect costs a redraw through an offscreen buffer: off once faded in.
        QObject::connect(group, &QAbstractAnimation::finished, self, [self] {
            if (self) self->m_opacity->setEnabled(false);
        });
        // The group frees itself once stopped, and its two child animations with it.
        group->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Draws both indicators in the colours of the current palette and keeps the plain arrow in
// m_refreshGlyph as the source for the pulse.
void DbGatePage::paintCloudIndicators() {
    m_cloudErrorMark->setPixmap(DbGateTileCard::cloudIcon(CloudTileState::error, palette()).pixmap(20, 20));
    const QColor ink = palette().color(QPalette::Highlight);
    // A circular arrow.
    const QIcon refresh = paintedIcon(20, [ink](QPainter& p) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc
        // starts at 60 degrees and spans 280, leaving a gap of 80 on the right. The arrowhead
        // below sits on the end at 60 degrees.
        p.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 280 * 16);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(13.5, 1.5), QPointF(17.5, 5.5), QPointF(12, 7.5)}));
    });
    m_refreshGlyph = refresh.pixmap(20, 20);
    m_cloudRefresh->setPixmap(m_refreshGlyph);
}

// Shows at most one of the two indicators. A running refresh hides an earlier error, and an error
// made up of blanks counts as none.
void DbGatePage::updateCloudIndicators() {
    const DbGateCloud& cloud = m_state->cloud();
    const bool refreshing = cloud.cloudBusy() || cloud.cloudLinksLoading();
    const QString error = cloud.cloudError().value_or(QString());
    const bool showError = !refreshing && !error.trimmed().isEmpty();
    m_cloudRefresh->setVisible(refreshing);
    m_cloudErrorMark->setVisible(showError);
    m_cloudErrorMark->setToolTip(showError ? error : QString());
    // redraw() may come many times during one refresh, so a pulse that is already running is left
    // alone. It is stopped once the arrow is hidden, as it would otherwise go on repainting
    // unseen.
    if (refreshing && m_cloudPulse->state() != QAbstractAnimation::Running) m_cloudPulse->start();
    if (!refreshing && m_cloudPulse->state() == QAbstractAnimation::Running) m_cloudPulse->stop();
}

// Chooses the action by what the card stands for: a cloud-only database is downloaded, a local one
// without a cloud copy may be uploaded, a linked one may be unlinked, and one with an error may
// offer both. Cards in other states do nothing.
void DbGatePage::onCloudRequested(const DbTileVm& tile) {
    // The call arrives queued, so the state may have become busy since the button was pressed.
    if (m_state->busy()) return;
    // A question runs an event loop of its own, in which this page may be
    // replaced and deleted: what it asked is acted on only by a page that
    // is still there. The dialogs are kept for the length of the question.
    const QPointer<DbGatePage> self(this);
    const std::shared_ptr<DbGateDialogs> dialogs = m_dialogs;
    if (!tile.entry) {
        if (tile.cloudDbName) m_state->cloud().downloadCloudDb(*tile.cloudDbName, tile.title);
        return;
    }
    if (tile.cloudState == CloudTileState::plus) {
        const bool upload = dialogs->confirmUpload(tile.title);
        // The answer is tested together with the page: m_state may be reached only while the page
        // still exists.
        if (upload && self) m_state->cloud().uploadDbToCloud(*tile.entry);
        return;
    }
    if (tile.cloudState == CloudTileState::ok) {
        // A link in order has no error to show and no upload to offer, so unlinking is the one
        // answer acted on.
        const DbGateDialogs::CloudCardChoice choice = dialogs->askCloudCardAction(tile.title, std::nullopt, false);
        if (self && choice == DbGateDialogs::CloudCardChoice::unlink)
            m_state->cloud().confirmAndUnlinkCloud(tile.entry, tile.cloudDbName);
        return;
    }
    if (tile.cloudState != CloudTileState::error) return;
    // With a mismatch the dialog is told not to offer an upload, which leaves unlinking or
    // closing.
    const bool canUpload = !tile.cloudMismatch;
    const DbGateDialogs::CloudCardChoice choice = dialogs->askCloudCardAction(tile.title, tile.cloudError, canUpload);
    if (!self) return;
    // Fetched after the check above, because the state is a child of the page and goes with it.
    DbGateCloud& cloud = m_state->cloud();
    switch (choice) {
    case DbGateDialogs::CloudCardChoice::unlink: cloud.confirmAndUnlinkCloud(tile.entry, tile.cloudDbName); break;
    case DbGateDialogs::CloudCardChoice::upload: {
        // A card whose cloud database the loaded list lacks asks for a new one.
        cloud.uploadDbToCloud(*tile.entry, tile.cloudMissing);
        break;
    }
    case DbGateDialogs::CloudCardChoice::none: break;
    }
}

// Returns a copy, so that an action can go on using the entry while the state's list changes. A
// busy state or an index outside the list gives none, and callers then do nothing.
std::optional<DbEntry> DbGatePage::entryAt(int index) const {
    if (m_state->busy() || index < 0 || index >= m_state->entries().size()) return std::nullopt;
    return m_state->entries().at(index);
}

// Applies the same limits as entryAt() but needs just the path. Unlike the export, rename and
// delete requests it is connected directly, so it runs while the card's signal is still being
// handled.
void DbGatePage::openAt(int index) {
    if (m_state->busy() || index < 0 || index >= m_state->entries().size()) return;
    m_state->openDb(m_state->entries().at(index).path());
}
