/*
 * Stacks the top bar, update banner and page in one column inside a scroll area, and sizes that
 * column by hand. Change signals refresh the banner and the background, while two event filters
 * follow the viewport's size and the application's state. Content, time and colour come from the
 * callbacks in Options, which may be empty.
 */
#include "presentation/features/shell/shell_page.h"

#include "presentation/utils/palette_keeper.h"

#include <QApplicationStateChangeEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

ShellPage::ShellPage(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_child(child) {
    setObjectName(QStringLiteral("shellPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("shellScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layoutColumn() sets the column's size; a resizable widget would be sized by the scroll area
    // as well.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("shellColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new TopBar(m_options.bar, m_column);
    m_banner = new UpdateBanner(m_options.banner, m_column);
    m_pageArea = new QWidget(m_column);
    m_pageArea->setObjectName(QStringLiteral("shellPageArea"));
    // The page area must paint its own background for the Window colour kept by applyBackground()
    // to show.
    m_pageArea->setAutoFillBackground(true);
    m_pageBackground = new PaletteKeeper(m_pageArea);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    if (m_child) pageLayout->addWidget(m_child);
    column->addWidget(m_bar);
    column->addWidget(m_banner);
    column->addWidget(m_pageArea, 1);
    // The bar's shadow falls on the banner and the page.
    m_bar->raise();
    m_scroll->setWidget(m_column);
    // The viewport also changes size when the horizontal scroll bar appears or goes, which the
    // page's own resizeEvent may not reflect.
    m_scroll->viewport()->installEventFilter(this);

    if (m_options.updateChanges)
        connect(m_options.updateChanges, &ObservableBase::changed, this, &ShellPage::refreshBanner);
    if (m_options.bar.themeChanges)
        connect(m_options.bar.themeChanges, &ObservableBase::changed, this, &ShellPage::applyBackground);
    // The application tells its state changes with an event to itself.
    qGuiApp->installEventFilter(this);
    // The signals tell only of later changes, so the first state is fetched here.
    refreshBanner();
    applyBackground();
}

void ShellPage::refreshBanner() {
    UpdateBanner::Content content = m_options.update ? m_options.update() : UpdateBanner::Content{};
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTime();
    // Decided before the content is moved into the banner, as it must not be read afterwards.
    // Without a snapshot the banner stays hidden.
    const bool show = content.snapshot && content.snapshot->shouldShowBanner(now);
    m_banner->setContent(std::move(content));
    m_banner->setVisible(show);
}

void ShellPage::applyBackground() {
    if (!m_options.appBackground) return;
    // Only the background is set; the page inherits every other role.
    m_pageBackground->keep({{QPalette::Window, m_options.appBackground()}});
}

void ShellPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At 419 pixels the bar is on, at 420 it is off. The vertical one is never needed, because the
    // column is as high as the viewport.
    m_scroll->setHorizontalScrollBarPolicy(width() < kMinWidth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    layoutColumn();
}

bool ShellPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layoutColumn();
    if (watched == qGuiApp && event->type() == QEvent::ApplicationStateChange &&
        static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive)
        refreshIfDue();
    // The events are only observed: the base returns false, so they still reach their target.
    return QWidget::eventFilter(watched, event);
}

void ShellPage::layoutColumn() {
    const QSize viewport = m_scroll->viewport()->size();
    // A viewport 360 wide gives a column of 420, with 60 pixels to scroll; one 900 wide gives 900.
    m_column->resize(std::max(kMinWidth, viewport.width()), viewport.height());
}

void ShellPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the page again does not repeat this check; from then on only the application
    // becoming active does.
    if (m_shown) return;
    m_shown = true;
    // After the first frame: the check reads preferences and may go to the
    // network, so it never delays the first paint.
    QTimer::singleShot(0, this, [this] {
        // The page may have been hidden again before the timer fires. With `this` as context, the
        // call is dropped if the page is destroyed first.
        if (isVisible()) refreshIfDue();
    });
}

void ShellPage::refreshIfDue() {
    // The returned task is not awaited, so nothing here waits for the check or learns its result.
    if (m_options.refreshIfDue) m_options.refreshIfDue();
}
