#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// A slim scroll indicator of the record grid: a strip with a track along
// one edge and a thumb inside it, in place of a toolkit scroll bar. The track
// is 4 pixels thick and widens to 8 over 120 ms while the pointer is over the
// strip. A click beside the thumb brings the thumb's middle under the
// pointer; a drag moves it with the pointer, holding it where it was taken
// (or by its middle when taken beside it). Subclasses give the geometry and
// carry out the jumps.
class GridScrollIndicator : public QWidget {
    Q_OBJECT
public:
    // The thumb along the strip's axis, in strip pixels.
    struct Thumb {
        double start = 0.0;
        double length = 0.0;
    };

    static constexpr double kThinTrack = 4.0;
    static constexpr double kWideTrack = 8.0;
    static constexpr int kHoverMs = 120;
    static constexpr int kStripSize = 16;

    GridScrollIndicator(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    bool hovered() const { return m_hovered; }
    // The track's current thickness (animated between 4 and 8).
    double trackThickness() const { return m_thickness; }
    double grabOffset() const { return m_grabOffset; }
    QWidget* track() const { return m_track; }
    QWidget* thumbWidget() const { return m_thumb; }

    // The track length along the axis.
    double trackLength() const;
    // The thumb, or none when nothing is to be shown.
    virtual std::optional<Thumb> thumb() const = 0;

    // Places the track and the thumb again; subclasses call it when their
    // source moved.
    void refresh();

protected:
    // Moves the source so that the thumb's start lands at pointer -
    // grabOffset (the pointer along the axis, in strip pixels).
    virtual void jumpToPointer(double pointer) = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double along(const QPointF& point) const;
    void setHovered(bool hovered);
    void startDrag(double pointer);
    void applyColours();

    Qt::Orientation m_orientation;
    QWidget* m_track = nullptr;
    QWidget* m_thumb = nullptr;
    QVariantAnimation m_widen;
    double m_thickness = kThinTrack;
    bool m_hovered = false;
    double m_grabOffset = 0.0;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPoint;
};
