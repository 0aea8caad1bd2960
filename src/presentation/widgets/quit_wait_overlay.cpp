/*
 * Lays a translucent child widget over a window and shows it as soon as it is constructed. Event
 * filters on the window and on the card keep the layer as large as the window and the card as tall
 * as its text. The texts are set once during construction and again on a language change, and each
 * time the card is fitted anew.
 */
#include "presentation/widgets/quit_wait_overlay.h"

#include "presentation/widgets/busy_ring.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

QuitWaitOverlay::QuitWaitOverlay(QWidget& window) : QWidget(&window), m_window(&window) {
    setObjectName(QStringLiteral("quitWaitOverlay"));
    // Mouse events that the layer does not handle stop here instead of passing up to the parent
    // window.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto* card = new QFrame(this);
    m_card = card;
    card->setObjectName(QStringLiteral("quitWaitCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setFixedWidth(460);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    auto* ring = new BusyRing(card);
    ring->setColour(palette().color(QPalette::Highlight));
    ring->setFixedSize(28, 28);
    row->addWidget(ring, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("quitWaitTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_detail = new QLabel(card);
    m_detail->setObjectName(QStringLiteral("quitWaitDetail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    outer->addWidget(card);
    // Needs both labels and the card's layout in place, as it fills the texts and then measures
    // them.
    retranslate();
    window.installEventFilter(this);
    card->installEventFilter(this);
    setGeometry(window.rect());
    // Puts the layer above its sibling widgets; the focus taken below draws key presses away from
    // the field that had it.
    raise();
    show();
    setFocus();
}

QString QuitWaitOverlay::title() { return tr("Closing…"); }

QString QuitWaitOverlay::detail() {
    return tr("Saving your last edit and handing the open record back to the cloud. The window closes as soon as "
              "this is done; a slow cloud may take a few seconds.");
}

void QuitWaitOverlay::retranslate() {
    m_title->setText(title());
    m_detail->setText(detail());
    fitCard();
}

void QuitWaitOverlay::fitCard() {
    // The card keeps its width; its height follows the wrapped detail in the
    // font and language it has now.
    QLayout* layout = m_card->layout();
    if (!layout) return;
    // Of the 460 pixels, margins, ring and spacing take 40, 28 and 14, leaving at most 378 for the
    // texts.
    const int height = layout->totalHeightForWidth(m_card->width());
    // Setting a height can bring another LayoutRequest back to eventFilter(); skipping an
    // unchanged height ends that round.
    if (height > 0 && height != m_card->height()) m_card->setFixedHeight(height);
}

bool QuitWaitOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) setGeometry(m_window->rect());
    if (watched == m_card && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
                              event->type() == QEvent::StyleChange))
        fitCard();
    // Nothing is swallowed: the window and the card still handle these events themselves.
    return false;
}

void QuitWaitOverlay::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void QuitWaitOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor dim = palette().color(QPalette::Window);
    // 200 of 255 is about 78 % opaque, so the window stays faintly visible.
    dim.setAlpha(200);
    painter.fillRect(rect(), dim);
}
