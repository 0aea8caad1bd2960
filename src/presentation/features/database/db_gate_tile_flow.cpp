/*
 * Arranges the cards in a grid of two sections, local above cloud-only with a captioned line
 * between them, and lets a local card be dragged to another slot. New tiles, a new width and each
 * step of a drag all end in relayout(), which derives both orders from m_cards and the drag
 * indexes. A drag starts in the event filter on a card's handle, continues through the grabbed
 * mouse, and ends by release, Escape or new tiles. It only previews the move: m_cards keeps its
 * order until setTiles() is called, and the wish is sent out as reorderRequested.
 */
#include "presentation/features/database/db_gate_tile_flow.h"

#include "presentation/features/database/db_gate_layout.h"
#include "presentation/features/database/db_gate_tile_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>

using namespace db_gate_layout;

namespace {

// The height of the line between the sections, caption included.
constexpr int kSeparatorHeight = 24;

QFrame* separatorLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The width of the centred block of columns.
double blockWidth(const TileColumns& columns) {
    // There is one gap fewer than columns: three columns have two gaps between them.
    return columns.count * columns.tileWidth + (columns.count - 1) * kTileGap;
}

bool isCloudOnly(const DbGateTileCard* card) { return !card->tile().entry && !card->tile().isPlaceholder; }

}  // namespace

DbGateTileFlow::DbGateTileFlow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dbTileFlow"));
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a parent layout ask heightForWidth(), since the number of rows depends on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_separator = new QWidget(this);
    m_separator->setObjectName(QStringLiteral("dbGateCloudOnlySeparator"));
    auto* row = new QHBoxLayout(m_separator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(separatorLine(m_separator), 1);
    m_separatorCaption = new QLabel(m_separator);
    m_separatorCaption->setObjectName(QStringLiteral("dbGateCloudOnlyCaption"));
    m_separatorCaption->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_separatorCaption);
    row->addWidget(separatorLine(m_separator), 1);
    m_separator->hide();
}

void DbGateTileFlow::setTiles(const QList<DbTileVm>& tiles) {
    // Has to come before the cards are deleted: ending a drag lays out the old cards once more,
    // and its indexes mean nothing for the new ones.
    if (m_dragIndex) endDrag();
    // Set on every redraw, so a change of language reaches it too.
    m_separatorCaption->setText(tr("Cloud only"));
    qDeleteAll(m_cards);
    m_cards.clear();
    for (const DbTileVm& tile : tiles) {
        auto* card = new DbGateTileCard(tile, this);
        connect(card, &DbGateTileCard::activated, this, &DbGateTileFlow::openRequested);
        connect(card, &DbGateTileCard::exportRequested, this, &DbGateTileFlow::exportRequested);
        connect(card, &DbGateTileCard::renameRequested, this, &DbGateTileFlow::renameRequested);
        connect(card, &DbGateTileCard::deleteRequested, this, &DbGateTileFlow::deleteRequested);
        connect(card, &DbGateTileCard::cloudRequested, this, &DbGateTileFlow::cloudRequested);
        connect(card, &DbGateTileCard::cloudDeleteRequested, this, &DbGateTileFlow::cloudDeleteRequested);
        // Brings presses on the handle to eventFilter(), where a drag begins.
        if (card->dragHandle()) card->dragHandle()->installEventFilter(this);
        // A child created under a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards.append(card);
    }
    relayout();
    updateGeometry();
}

void DbGateTileFlow::setPageWidth(double pageWidth) {
    if (m_pageWidth == pageWidth) return;
    m_pageWidth = pageWidth;
    relayout();
    updateGeometry();
}

QList<QWidget*> DbGateTileFlow::localOrder() const {
    QList<QWidget*> order;
    for (DbGateTileCard* card : m_cards) {
        // The dragged card is left out, as the placeholder stands in for it. The index is compared
        // only during a drag, because two empty optionals are equal and would drop a card without
        // an index.
        if (isCloudOnly(card) || (m_dragIndex && card->tile().index == m_dragIndex)) continue;
        order.append(card);
    }
    // The drop target is set whenever the drag index is, so it can be read unchecked. The position
    // is worked out for the list without the dragged card, which is one shorter than the real
    // order.
    if (m_dragIndex && m_placeholder)
        order.insert(placeholderPosition(*m_dragIndex, *m_dropTargetIndex, int(order.size())), m_placeholder);
    return order;
}

QList<QWidget*> DbGateTileFlow::cloudOnlyOrder() const {
    QList<QWidget*> order;
    for (DbGateTileCard* card : m_cards)
        if (isCloudOnly(card)) order.append(card);
    return order;
}

bool DbGateTileFlow::showsSeparator() const {
    // Decided by the cards themselves: a drag of the only local card keeps
    // the line where it was.
    bool local = false;
    bool cloudOnly = false;
    // Each card sets one of the two flags, the one of its own section.
    for (const DbGateTileCard* card : m_cards) (isCloudOnly(card) ? cloudOnly : local) = true;
    return local && cloudOnly;
}

int DbGateTileFlow::sectionHeight(int count, int width) const {
    // Without this an empty section would have no rows and a height of minus one gap.
    if (count == 0) return 0;
    const TileColumns columns = tileColumns(width, m_pageWidth);
    // Division rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, so the height is three
    // cards and two gaps.
    const int rows = (count + columns.count - 1) / columns.count;
    return rows * DbGateTileCard::kHeight + (rows - 1) * int(kTileGap);
}

int DbGateTileFlow::heightForWidth(int width) const {
    // A drag does not change this count, since the placeholder replaces the card taken out, so the
    // height stays steady while dragging.
    const int local = sectionHeight(int(localOrder().size()), width);
    const int cloudOnly = sectionHeight(int(cloudOnlyOrder().size()), width);
    if (!showsSeparator()) return local + cloudOnly;
    // One gap above the line and one below it. relayout() moves the second section down by the
    // same sum, so the two must change together.
    return local + cloudOnly + kSeparatorHeight + 2 * int(kTileGap);
}

QSize DbGateTileFlow::sizeHint() const { return {width(), heightForWidth(width())}; }

void DbGateTileFlow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

int DbGateTileFlow::layOutSection(const QList<QWidget*>& order, int top) {
    const TileColumns columns = tileColumns(width(), m_pageWidth);
    // The columns stand centred as one block and every row fills them from
    // the left: cards that arrive later go after the others and never move
    // a card already shown, which may be under the pointer.
    const double blockLeft = (width() - blockWidth(columns)) / 2;
    // With 3 columns, the card at position 5 lands in row 1, column 2, both counted from 0.
    for (int i = 0; i < order.size(); ++i) {
        const int row = i / columns.count;
        const double left = blockLeft + (i % columns.count) * (columns.tileWidth + kTileGap);
        const int y = top + row * (DbGateTileCard::kHeight + int(kTileGap));
        order[i]->setGeometry(int(std::round(left)), y, int(std::floor(columns.tileWidth)), DbGateTileCard::kHeight);
        // Also brings back the card that was hidden during a drag.
        order[i]->show();
    }
    return sectionHeight(int(order.size()), width());
}

void DbGateTileFlow::relayout() {
    const QList<QWidget*> local = localOrder();
    const QList<QWidget*> cloudOnly = cloudOnlyOrder();
    // The local cards come first, so the cloud list, which arrives later,
    // only ever adds below them.
    int top = layOutSection(local, 0);
    const bool separated = showsSeparator();
    m_separator->setVisible(separated);
    if (separated) {
        const TileColumns columns = tileColumns(width(), m_pageWidth);
        const double lineWidth = blockWidth(columns);
        m_separator->setGeometry(int(std::round((width() - lineWidth) / 2)), top + int(kTileGap),
                                 int(std::floor(lineWidth)), kSeparatorHeight);
        top += kSeparatorHeight + 2 * int(kTileGap);
    }
    layOutSection(cloudOnly, top);
    // The card being dragged is in neither list and is hidden here; cardAt() then passes over it
    // because it is not visible.
    for (DbGateTileCard* card : m_cards) {
        if (!local.contains(card) && !cloudOnly.contains(card)) card->hide();
    }
    // Asks the parent for the height this layout needs. The resize that follows runs relayout()
    // again, and once the heights agree no further request is made.
    if (static_cast<int>(heightForWidth(width())) != height()) updateGeometry();
}

bool DbGateTileFlow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* handle = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && handle) {
            for (DbGateTileCard* card : m_cards) {
                if (card->dragHandle() == handle && card->tile().index) {
                    // The press is reported in the handle's coordinates, so it is taken from the
                    // global position into those of the flow, which the whole drag uses.
                    startDrag(*card->tile().index, mapFromGlobal(mouse->globalPosition().toPoint()));
                    // Consumes the press, so neither the handle nor the card below it handles it.
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DbGateTileFlow::startDrag(int index, const QPoint& pos) {
    // Both indexes start at the card's own place, so the placeholder first appears exactly where
    // the card was.
    m_dragIndex = index;
    m_dropTargetIndex = index;
    DbTileVm placeholder;
    placeholder.isPlaceholder = true;
    placeholder.index = index;
    m_placeholder = new DbGateTileCard(placeholder, this);
    QString title;
    for (DbGateTileCard* card : m_cards)
        if (card->tile().index == index) title = card->tile().title;
    m_chip = new QLabel(QStringLiteral("\u2630  ") + title, this);
    m_chip->setObjectName(QStringLiteral("dragChip"));
    m_chip->setStyleSheet(
        QStringLiteral("QLabel { background: palette(highlight); color: palette(highlighted-text);"
                       " border-radius: 12px; padding: 4px 10px; }"));
    m_chip->adjustSize();
    m_chip->show();
    // The press went to the handle, which would also receive the following moves and the release;
    // the grab sends them to this widget instead.
    grabMouse(Qt::ClosedHandCursor);
    // With the focus here, Escape reaches keyPressEvent() and can cancel the drag.
    setFocus();
    // Must run before moveDrag(), whose hit test needs the placeholder in its slot and the dragged
    // card hidden.
    relayout();
    moveDrag(pos);
}

DbGateTileCard* DbGateTileFlow::cardAt(const QPoint& pos) const {
    for (DbGateTileCard* card : m_cards)
        if (card->isVisible() && card->geometry().contains(pos)) return card;
    // The placeholder is not in m_cards and is tested separately. The chip is never a hit,
    // although it floats above the cards.
    if (m_placeholder && m_placeholder->geometry().contains(pos)) return m_placeholder;
    return nullptr;
}

void DbGateTileFlow::moveDrag(const QPoint& pos) {
    if (!m_dragIndex) return;
    m_chip->move(pos + QPoint(12, 12));
    m_chip->raise();
    DbGateTileCard* over = cardAt(pos);
    // Moving from a card onto the placeholder keeps the slot, because the layout may have just
    // slid the placeholder under the pointer. Moving to another card or to empty space first puts
    // the target back to the start.
    if (over != m_hoveredCard) {
        // Leaving the card that decided the slot gives the slot back.
        if (m_hoveredCard && m_hoveredCard != m_placeholder && m_hoveredCard->tile().index == m_dropTargetIndex &&
            over != m_placeholder)
            m_dropTargetIndex = m_dragIndex;
        m_hoveredCard = over;
    }
    // A cloud-only card holds no slot.
    if (over && over != m_placeholder && over->tile().index) {
        // Without a slot for this pair the target stays as it is.
        const std::optional<int> slot = dropSlot(*m_dragIndex, *over->tile().index);
        if (slot && slot != m_dropTargetIndex) m_dropTargetIndex = slot;
    }
    if (m_placeholder) {
        m_placeholder->setHovered(over == m_placeholder);
    }
    // Shows the new target at once by moving the placeholder and the cards around it.
    relayout();
}

void DbGateTileFlow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragIndex) moveDrag(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void DbGateTileFlow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragIndex) return QWidget::mouseReleaseEvent(event);
    // Copied now, because endDrag() clears the indexes before the signal is sent.
    const int from = *m_dragIndex;
    std::optional<int> to;
    DbGateTileCard* over = cardAt(event->position().toPoint());
    // Over the placeholder the previewed slot counts, over a local card the slot is worked out
    // from that card, and anywhere else nothing is moved. A card dropped where it started reports
    // the same index twice.
    if (over == m_placeholder)
        to = m_dropTargetIndex;
    else if (over && over->tile().index)
        to = dropSlot(from, *over->tile().index);
    // The drag is cleared away before the signal, so a receiver that answers with setTiles() finds
    // no drag still running.
    endDrag();
    if (to) emit reorderRequested(from, *to);
}

void DbGateTileFlow::keyPressEvent(QKeyEvent* event) {
    if (m_dragIndex && event->key() == Qt::Key_Escape) {
        // Cancels without a signal; the cards return to the order they had.
        endDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DbGateTileFlow::endDrag() {
    releaseMouse();
    m_dragIndex.reset();
    m_dropTargetIndex.reset();
    m_hoveredCard.clear();
    delete m_placeholder;
    m_placeholder = nullptr;
    delete m_chip;
    m_chip = nullptr;
    // Comes last: only with the indexes cleared and the placeholder gone does the dragged card
    // return to the local order and show again.
    relayout();
}
