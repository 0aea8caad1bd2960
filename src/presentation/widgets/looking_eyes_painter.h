#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace detail {

// The pair of looking eyes of the record activity badge at one phase t of
// its cycle (0 <= t < 1): the pupils look left and right once per cycle and
// the eyes blink around t = 0.85.
class LookingEyesPainter {
public:
    static constexpr QSizeF kSize{24, 20};

    LookingEyesPainter(const QColor& color, double phase) : m_color(color), m_phase(phase) {}

    QColor color() const { return m_color; }
    double phase() const { return m_phase; }

    // The eyes' height at a phase: 18 px, closing to 2.16 px within 0.025
    // of t = 0.85.
    static double eyeHeight(double phase);

    // Paints into the kSize area at the painter's origin: each eye (centres
    // at x 6 and 18) is an oval 10 px wide, filled white with a pupil in the
    // colour while it is taller than 4 px, and always outlined in the colour.
    void paint(QPainter& painter) const;

    // Whether this painter draws something other than `previous`.
    bool shouldRepaint(const LookingEyesPainter& previous) const;

private:
    QColor m_color;
    double m_phase;
};

}  // namespace detail
