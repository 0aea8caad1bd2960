#pragma once

#include "presentation/features/database/db_gate_tiles.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class DbGateTileCard;
class QLabel;

// The cards of the gate's local databases (then those of cloud databases
// without a local copy), flowing left to right in rows
// of equal columns, each row centred. A card is moved by dragging its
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
    // The widgets in flow order: during a drag without the dragged card and
    // with the placeholder.
    QList<QWidget*> flowOrder() const;
    void relayout();
    void startDrag(int index, const QPoint& pos);
    void moveDrag(const QPoint& pos);
    void endDrag();
    DbGateTileCard* cardAt(const QPoint& pos) const;

    QList<DbGateTileCard*> m_cards;
    DbGateTileCard* m_placeholder = nullptr;
    QLabel* m_chip = nullptr;
    double m_pageWidth = 1000;
    std::optional<int> m_dragIndex;
    std::optional<int> m_dropTargetIndex;
    QPointer<DbGateTileCard> m_hoveredCard;
};
