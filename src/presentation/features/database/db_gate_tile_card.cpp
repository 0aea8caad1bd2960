/*
 * Turns one DbTileVm into a card of three possible forms: an empty drop placeholder, a local card
 * with a handle and index-based actions, or a cloud-only card. The form is chosen once in the
 * constructor and the tile is not changed afterwards, so new data needs a new card. Button clicks
 * and a click on the card leave as signals; the card itself opens, renames or deletes nothing.
 * Title and subtitle are fitted again from the full strings in the tile on every resize, so a card
 * that grows gets back the words it had lost.
 */
#include "presentation/features/database/db_gate_tile_card.h"

#include "presentation/utils/painted_icon.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Six dots in two columns: where a card is picked up to be moved.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dragHandle"));
        setFixedSize(20, 24);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::PlaceholderText));
        // The centres lie at x 6.5 and 13.5 and at y 6, 12 and 18, which puts the group in the
        // middle of the fixed 20 by 24 box.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) p.drawEllipse(QPointF(6.5 + col * 7, 6 + row * 6), 1.8, 1.8);
    }
};

// The text cut to at most two lines of the width, the second ending in an
// ellipsis when the text goes on.
QString twoLines(const QString& text, const QFont& font, int width) {
    // Without any room the text is returned whole.
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    // Counts the characters the lines have taken so far. A text of 50 characters with lines of 20
    // and 18 ends at 38, which is how the code below knows that 12 are still missing.
    int consumed = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // The last line is built again from its own words plus all the remaining text and then elided
    // to the width, so it is filled as far as possible before the ellipsis. The added space
    // replaces the one trimmed off at the line break.
    if (consumed < text.size() && !lines.isEmpty()) {
        const QFontMetrics metrics(font);
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral(" ") + text.mid(consumed).trimmed(),
                                          Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

// `text` in one line of `width`: a text too long loses words around the
// cloud name it carries, never the name, which is what tells two cards of
// the same title apart.
QString keepingName(const QString& text, const QString& name, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) return text;
    // An empty name has to be sorted out first, since indexOf() finds an empty string at position
    // 0. Without a name in the text, it is elided at its end like any other.
    const qsizetype at = name.isEmpty() ? -1 : text.indexOf(name);
    if (at < 0) return metrics.elidedText(text, Qt::ElideRight, width);
    const int room = width - metrics.horizontalAdvance(name);
    // With no room for an ellipsis on both sides, only the name is shown. A name wider than the
    // whole line makes the room negative and also ends here, cut in its middle so that its start
    // and end stay readable.
    if (room < 2 * metrics.horizontalAdvance(QStringLiteral("…"))) return metrics.elidedText(name, Qt::ElideMiddle, width);
    const QString before = text.left(at);
    const QString after = text.mid(at + name.size());
    // What stands next to the name stays; each side gets half of the room,
    // or what the other leaves.
    const int afterWidth = std::min(metrics.horizontalAdvance(after), room / 2);
    // The head is cut at its left and the tail at its right, so the words touching the name
    // survive. With a width of 200 and a name of 80 the room is 120: a tail of 30 leaves the head
    // up to 90, while a tail of 100 is first counted as 60, and a head of only 20 then lets it
    // have all 100.
    const QString head = metrics.elidedText(before, Qt::ElideLeft, room - afterWidth);
    const QString tail = metrics.elidedText(after, Qt::ElideRight, room - metrics.horizontalAdvance(head));
    return head + name + tail;
}

}  // namespace

DbGateTileCard::DbGateTileCard(DbTileVm tile, QWidget* parent) : QFrame(parent), m_tile(std::move(tile)) {
    setFixedHeight(kHeight);
    // A placeholder stops here with no children, so its label and handle pointers stay null;
    // updateTitle() and the callers of dragHandle() have to check for that.
    if (m_tile.isPlaceholder) {
        setObjectName(QStringLiteral("dbTilePlaceholder"));
        return;
    }
    setObjectName(QStringLiteral("dbTile"));
    setProperty("card", true);
    setCursor(m_tile.entry ? Qt::PointingHandCursor : Qt::ArrowCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addStretch();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("dbTileIcon"));
    const QStyle::StandardPixmap glyph = m_tile.entry ? QStyle::SP_DriveHDIcon : QStyle::SP_DriveNetIcon;
    icon->setPixmap(style()->standardIcon(glyph).pixmap(28, 28));
    top->addWidget(icon);
    // Only a card with an entry gets a handle, and the handle is what makes a card draggable: the
    // tile flow watches it for mouse presses.
    if (m_tile.entry) {
        m_handle = new DragHandle(this);
        top->addWidget(m_handle);
    }
    top->addStretch();
    column->addLayout(top);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("dbTileTitle"));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setToolTip(m_tile.title);
    // The stretch gives the title all the spare height, which keeps the subtitle and the buttons
    // at the bottom edge whether the title has one line or two.
    column->addWidget(m_title, 1);
    if (!m_tile.subtitle.isEmpty()) {
        m_subtitle = new QLabel(this);
        m_subtitle->setObjectName(QStringLiteral("dbTileSubtitle"));
        m_subtitle->setAlignment(Qt::AlignHCenter);
        m_subtitle->setToolTip(m_tile.subtitle);
        QFont small = m_subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_subtitle->setFont(small);
        QPalette muted = m_subtitle->palette();
        muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        m_subtitle->setPalette(muted);
        column->addWidget(m_subtitle);
    }
    // Fits the texts to the width the card has before it is placed; resizeEvent() repeats this
    // once the real width is known.
    updateTitle();
    // Both are needed, because the local actions name their database by the index, which
    // addActionButtons() reads without checking.
    if (m_tile.entry && m_tile.index) {
        addActionButtons(column);
    } else {
        // A cloud-only card: its cloud button downloads, its delete deletes
        // the cloud database.
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->addStretch();
        addCloudButton(row);
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("dbTileCloudDelete"));
        remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        remove->setIconSize(QSize(16, 16));
        remove->setAutoRaise(true);
        remove->setToolTip(tr("Delete"));
        remove->setAccessibleName(tr("Delete"));
        // The signal carries the whole tile instead of an index.
        connect(remove, &QToolButton::clicked, this, [this] { emit cloudDeleteRequested(m_tile); });
        row->addWidget(remove);
        row->addStretch();
        column->addLayout(row);
    }
}

QIcon DbGateTileCard::cloudIcon(CloudTileState state, const QPalette& palette) {
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark and gets
    // the pale red, which stays readable there.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    QColor ink = palette.color(QPalette::Highlight);
    if (state == CloudTileState::error) ink = dark ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A);
    if (state == CloudTileState::loading) ink = palette.color(QPalette::PlaceholderText);
    // The mark takes the base colour, so it looks cut out of the filled cloud.
    const QColor mark = palette.color(QPalette::Base);
    // State and colours are captured by value, so the drawing code does not depend on the palette
    // reference still being valid when it runs.
    return paintedIcon(20, [state, ink, mark](QPainter& p) {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(2, 8, 8, 8));
        cloud.addEllipse(QRectF(6, 4, 10, 10));
        cloud.addEllipse(QRectF(11, 8, 7, 8));
        cloud.addRoundedRect(QRectF(5, 10, 10, 6), 2, 2);
        // Merges the three ellipses and the rectangle into one outline. Without it the stroked
        // cloud of the plus state would show the edges where they overlap.
        cloud = cloud.simplified();
        if (state == CloudTileState::plus) {
            p.setPen(QPen(ink, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(cloud);
            p.drawLine(QPointF(10, 8), QPointF(10, 14));
            p.drawLine(QPointF(7, 11), QPointF(13, 11));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(cloud);
        p.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (state) {
        case CloudTileState::ok: p.drawPolyline(QPolygonF({QPointF(7, 11.5), QPointF(9.5, 14), QPointF(13.5, 9)})); break;
        case CloudTileState::error:
            p.drawLine(QPointF(10, 7.5), QPointF(10, 11.5));
            // A point drawn with a round-capped pen comes out as a round dot of the pen's width;
            // the three dots of the loading state use the same effect.
            p.drawPoint(QPointF(10, 14));
            break;
        case CloudTileState::loading:
            for (double x : {6.5, 10.0, 13.5}) p.drawPoint(QPointF(x, 12));
            break;
        // Already handled by the early return above; listed so that the switch names every state.
        case CloudTileState::plus: break;
        }
    });
}

void DbGateTileCard::addCloudButton(QHBoxLayout* row) {
    auto* cloud = new QToolButton(this);
    cloud->setObjectName(QStringLiteral("dbTileCloud"));
    cloud->setIcon(cloudIcon(m_tile.cloudState, palette()));
    cloud->setIconSize(QSize(20, 20));
    cloud->setAutoRaise(true);
    cloud->setCursor(Qt::ArrowCursor);
    // Lets code outside the card read the state from the button as a plain integer.
    cloud->setProperty("cloudState", int(m_tile.cloudState));
    QString tip = m_tile.cloudLabel;
    // The error goes into the tooltip only, on a line of its own; the accessible name stays the
    // short label. A blank error adds no empty line.
    if (m_tile.cloudError && !m_tile.cloudError->trimmed().isEmpty()) tip += QStringLiteral("\n") + *m_tile.cloudError;
    cloud->setToolTip(tip);
    cloud->setAccessibleName(m_tile.cloudLabel);
    // While the link is still being checked there is no settled state to act on, so the button
    // takes no clicks.
    cloud->setEnabled(m_tile.cloudState != CloudTileState::loading);
    connect(cloud, &QToolButton::clicked, this, [this] { emit cloudRequested(m_tile); });
    row->addWidget(cloud);
}

void DbGateTileCard::addActionButtons(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addStretch();
    // Copied into each button's handler below. The constructor calls this method only when the
    // index is set.
    const int index = *m_tile.index;
    const auto add = [this, row](const char* name, QStyle::StandardPixmap glyph, const QString& text) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(glyph));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setToolTip(text);
        button->setAccessibleName(text);
        // The card shows a pointing hand for opening; the plain arrow tells that a click here does
        // something else.
        button->setCursor(Qt::ArrowCursor);
        row->addWidget(button);
        return button;
    };
    connect(add("dbTileExport", QStyle::SP_ArrowDown, tr("Export")), &QToolButton::clicked, this,
            [this, index] { emit exportRequested(index); });
    connect(add("dbTileRename", QStyle::SP_FileDialogDetailedView, tr("Rename")), &QToolButton::clicked, this,
            [this, index] { emit renameRequested(index); });
    connect(add("dbTileDelete", QStyle::SP_TrashIcon, tr("Delete")), &QToolButton::clicked, this,
            [this, index] { emit deleteRequested(index); });
    addCloudButton(row);
    row->addStretch();
    column->addLayout(row);
}

void DbGateTileCard::setHovered(bool hovered) {
    // A drag calls this on every mouse move, so an unchanged value must not cause a repaint.
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

void DbGateTileCard::updateTitle() {
    // 20 is the layout's margin of 10 on each side. The text always comes from the tile, never
    // from the label, which may already hold a shortened one.
    if (m_title) m_title->setText(twoLines(m_tile.title, m_title->font(), width() - 20));
    if (m_subtitle)
        m_subtitle->setText(
            // A few pixels short of the label: its own measure of a text
            // runs a pixel or two wider than the font's advance.
            keepingName(m_tile.subtitle, m_tile.cloudDbName.value_or(QString()), m_subtitle->font(), width() - 24));
}

void DbGateTileCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    updateTitle();
}

void DbGateTileCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Cloud-only cards and placeholders end here, so a click on them opens nothing.
    if (event->button() != Qt::LeftButton || !m_tile.entry || !m_tile.index) return;
    // Letting go outside the card cancels the click, as with a button.
    if (!rect().contains(event->position().toPoint())) return;
    emit activated(*m_tile.index);
}

void DbGateTileCard::paintEvent(QPaintEvent* event) {
    if (!m_tile.isPlaceholder) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(m_hovered ? 0.22f : 0.10f);
    QColor edge = palette().color(QPalette::Highlight);
    edge.setAlphaF(m_hovered ? 0.9f : 0.55f);
    p.setBrush(fill);
    p.setPen(QPen(edge, 1.5));
    // The inset of 1 keeps the border inside the widget: the pen is 1.5 wide and half of it, 0.75,
    // falls outside the path.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
}
