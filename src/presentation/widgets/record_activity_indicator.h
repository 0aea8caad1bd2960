#pragma once

#include "presentation/widgets/looking_eyes_painter.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// The badge that tells the user another device has the record open: a
// writing pencil while someone edits it, a pair of looking eyes while
// someone only views it, and a short label.
//
// A rounded box (radius 12, the colour at 12 % as background, padding 8 by
// 5, at most 190 px wide) holding the 24 x 20 drawing, a 5 px gap and the
// label in 12 px text of the colour, cut with an ellipsis. The label is also
// the badge's tooltip and accessible name; the drawing has no accessible
// node of its own.
//
// The drawing runs through one repeating 4200 ms cycle while the badge is
// shown and Qt's UI effects are on (QApplication::isEffectEnabled(
// Qt::UI_General), which follows the platform's animation setting). With
// effects off the drawing stands still at the phase where it stopped.
class RecordActivityIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 190;
    static constexpr int kCycleMs = 4200;

    RecordActivityIndicator(bool editing, const QString& label, const QColor& color, QWidget* parent = nullptr);

    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The phase t of the cycle, 0 <= t < 1; 0 until the drawing first runs.
    double phase() const { return m_phase; }
    bool isAnimating() const;

    // Paints the writing pencil at a phase into the 24 x 20 area at the
    // painter's origin.
    static void paintWritingPencil(QPainter& painter, const QColor& color, double phase);

    // The label as painted at the present width: whole, or elided when the
    // badge is narrower than its size hint.
    QString shownLabel() const;

    // The whole label; a layout gives the badge no less (the label is
    // elided only where a parent leaves it no room).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QFont labelFont() const;
    QRectF drawingRect() const;
    QRect labelRect() const;
    // Starts the cycle, or holds it where it is when effects are off.
    void updateAnimation();
    void setPhase(double phase);

    bool m_editing;
    QString m_label;
    QColor m_color;
    double m_phase = 0;
    detail::LookingEyesPainter m_eyes;
    QVariantAnimation* m_animation = nullptr;
};
