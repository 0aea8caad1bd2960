#pragma once

#include "presentation/features/database/db_gate_tiles.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class DbGateTileCard;
class QLabel;

// The cards of the gate in two sections, each flowing left to right in rows
// of equal columns: the local databases, then, below a separator captioned
// "Cloud only" when both kinds are there, the cloud databases without a
// local copy. A card is moved by dragging its
// handle: while the drag runs the dragged card leaves the flow, a small
// chip with its title follows the pointer and a placeholder marks where it
// would land; dropping it on a card or on the placeholder asks for the move.
class DbGateTileFlow : public QWidget {
    Q_OBJECT
public:
    explicit DbGateTileFlow(QWidget* parent = nullptr);

    void setTiles(const QList<DbTileVm>& tiles);
    // The page width decides the target card width.
    void setPageWidth(double pageWidth);

    const QList<DbGateTileCard*>& cards() const { return m_cards; }
    std::optional<int> dragIndex() const { return m_dragIndex; }
    std::optional<int> dropTargetIndex() const { return m_dropTargetIndex; }
    DbGateTileCard* placeholder() const { return m_placeholder; }
    // The line between the local and the cloud-only cards, with its caption.
    QWidget* separator() const { return m_separator; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void openRequested(int index);
    void exportRequested(int index);
    void renameRequested(int index);
    void deleteRequested(int index);
    // A card's cloud button, and the delete of a cloud-only card.
    void cloudRequested(const DbTileVm& tile);
    void cloudDeleteRequested(const DbTileVm& tile);
    // Moves the entry at `from` to the slot `to` (0..n).
    void reorderRequested(int from, int to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widgets of the local section in flow order: during a drag without
    // the dragged card and with the placeholder.
    QList<QWidget*> localOrder() const;
    // The cards of cloud databases without a local copy, in list order.
    QList<QWidget*> cloudOnlyOrder() const;
    // Both kinds of cards are there, so the separator stands between them.
    bool showsSeparator() const;
    // The height of a section of `count` cards in `width`.
    int sectionHeight(int count, int width) const;
    // Lays `order` in rows from `top`; gives the height it took.
    int layOutSection(const QList<QWidget*>& order, int top);
    void relayout();
    void startDrag(int index, const QPoint& pos);
    void moveDrag(const QPoint& pos);
    void endDrag();
    DbGateTileCard* cardAt(const QPoint& pos) const;

    QList<DbGateTileCard*> m_cards;
    DbGateTileCard* m_placeholder = nullptr;
    QLabel* m_chip = nullptr;
    QWidget* m_separator = nullptr;
    QLabel* m_separatorCaption = nullptr;
    double m_pageWidth = 1000;
    std::optional<int> m_dragIndex;
    std::optional<int> m_dropTargetIndex;
    QPointer<DbGateTileCard> m_hoveredCard;
};
