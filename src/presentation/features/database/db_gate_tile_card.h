#pragma once

#include "presentation/features/database/db_gate_tiles.h"

#include <QFrame>
#include <QIcon>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One card of the database gate: the database icon, the drag handle of a
// local card, the title (two lines at most), a local card's "Export",
// "Rename" and "Delete" buttons and every card's cloud button, whose cloud
// glyph shows the card's cloud state (a cloud-only card also has "Delete"). A click anywhere on a local card outside
// its handle and buttons asks to open it. The drop placeholder of a drag is
// a card of its own kind: an empty tinted box.
class DbGateTileCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 132;

    // The cloud glyph of a state: an outlined cloud with a plus, a filled
    // cloud with a tick, a red cloud with "!", a grey cloud with dots.
    static QIcon cloudIcon(CloudTileState state, const QPalette& palette);

    explicit DbGateTileCard(DbTileVm tile, QWidget* parent = nullptr);

    const DbTileVm& tile() const { return m_tile; }
    QWidget* dragHandle() const { return m_handle; }
    // The placeholder is tinted more strongly while a card hovers over it.
    void setHovered(bool hovered);
    // Elides the title to two lines of the card's width.
    void updateTitle();

signals:
    void activated(int index);
    // The small buttons of a local card.
    void exportRequested(int index);
    void renameRequested(int index);
    void deleteRequested(int index);
    void cloudRequested(const DbTileVm& tile);
    void cloudDeleteRequested(const DbTileVm& tile);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addActionButtons(QVBoxLayout* column);
    void addCloudButton(QHBoxLayout* row);

    DbTileVm m_tile;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_handle = nullptr;
    bool m_hovered = false;
};
