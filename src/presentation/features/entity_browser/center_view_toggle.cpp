/*
 * Draws a row of two joined buttons, one for the table and one for the calendar, and reports which
 * one the user picks. A click does not change the mode here: it goes out through onChosen, and the
 * owner answers with setMode. The mode and the narrow and dense flags are the whole state; setMode
 * and setForm store them and then call refresh, which rebuilds icon, text, height and style of
 * both buttons from them. Palette and language changes take the same path through changeEvent.
 */
#include "presentation/features/entity_browser/center_view_toggle.h"

#include "presentation/features/entity_browser/entity_browser_texts.h"
#include "presentation/utils/painted_icon.h"
#include "presentation/widgets/entity_browser_icons.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QToolButton>

namespace {

// All coordinates are fractions of the icon size, so one drawing serves both the normal and the
// dense form.
QIcon centerToggleCalendarIcon(const QColor& color, int size) {
    return strokedIcon(size, color, [&](QPainter& p) {
        const double s = size;
        const QRectF page(0.16 * s, 0.22 * s, 0.68 * s, 0.6 * s);
        p.drawRoundedRect(page, 0.06 * s, 0.06 * s);
        p.drawLine(QPointF(page.left(), 0.4 * s), QPointF(page.right(), 0.4 * s));
        p.drawLine(QPointF(0.34 * s, 0.14 * s), QPointF(0.34 * s, 0.28 * s));
        p.drawLine(QPointF(0.66 * s, 0.14 * s), QPointF(0.66 * s, 0.28 * s));
        p.setBrush(color);
        // The diameter, halved below because drawEllipse takes radii: at size 18 it is 1.26, so
        // each of the six dots has radius 0.63.
        const double dot = 0.07 * s;
        for (double x : {0.32, 0.5, 0.68})
            for (double y : {0.54, 0.7}) p.drawEllipse(QPointF(x * s, y * s), dot / 2, dot / 2);
    });
}

QIcon centerToggleCheckIcon(const QColor& color, int size) {
    return paintedIcon(size, [&](QPainter& p) {
        const double s = size;
        p.setPen(iconStrokePen(color, size));
        QPainterPath tick;
        tick.moveTo(0.22 * s, 0.52 * s);
        tick.lineTo(0.42 * s, 0.72 * s);
        tick.lineTo(0.8 * s, 0.3 * s);
        p.drawPath(tick);
    });
}

}  // namespace

CenterViewToggle::CenterViewToggle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("centerViewToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    auto make = [this, row](const char* name, CenterViewMode mode) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(button);
        row->addWidget(button);
        // Connected to clicked, which only a user's click or click() emits; the setChecked in
        // refresh emits toggled at most, so updating the buttons cannot call onChosen again.
        connect(button, &QToolButton::clicked, this, [this, mode] {
            // A click on the selected segment is no choice: the owner hears nothing, and the
            // segment is just drawn again as selected.
            if (mode == m_mode) {
                refresh();
                return;
            }
            if (onChosen) onChosen(mode);
        });
        return button;
    };
    // Both buttons must exist before the first refresh, which reaches each of them through
    // segment().
    m_table = make("centerViewTable", CenterViewMode::grid);
    m_calendar = make("centerViewCalendar", CenterViewMode::calendar);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

QToolButton* CenterViewToggle::segment(CenterViewMode mode) const {
    return mode == CenterViewMode::grid ? m_table : m_calendar;
}

bool CenterViewToggle::showsCheck(CenterViewMode mode) const { return !m_narrow && mode == m_mode; }

void CenterViewToggle::setMode(CenterViewMode mode) {
    // Owners may pass the current mode back freely: nothing is redrawn, and onChosen is not called
    // from here in either case.
    if (mode == m_mode) return;
    m_mode = mode;
    refresh();
}

void CenterViewToggle::setForm(bool narrow, bool dense) {
    if (narrow == m_narrow && dense == m_dense) return;
    m_narrow = narrow;
    m_dense = dense;
    refresh();
}

void CenterViewToggle::refresh() {
    const int iconSize = m_dense ? kDenseIconSize : kIconSize;
    const QColor ink = palette().color(QPalette::WindowText);
    const QColor selectedInk = palette().color(QPalette::HighlightedText);
    const QColor selectedGround = palette().color(QPalette::Highlight);
    for (CenterViewMode mode : {CenterViewMode::grid, CenterViewMode::calendar}) {
        QToolButton* button = segment(mode);
        const bool selected = mode == m_mode;
        const QString text =
            mode == CenterViewMode::grid ? EntityBrowserTexts::tableMode() : EntityBrowserTexts::calendarMode();
        const QColor color = selected ? selectedInk : ink;
        QIcon icon;
        if (showsCheck(mode)) {
            icon = centerToggleCheckIcon(color, iconSize);
        } else if (mode == CenterViewMode::grid) {
            icon = EntityBrowserIcons::icon(EntityBrowserIcons::Kind::table, color, iconSize);
        } else {
            icon = centerToggleCalendarIcon(color, iconSize);
        }
        button->setIcon(icon);
        button->setIconSize(QSize(iconSize, iconSize));
        button->setText(text);
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setToolButtonStyle(m_narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setFixedHeight(m_dense ? kDenseHeight : kHeight);
        // In an exclusive group the checked button cannot be unchecked directly. Going from grid
        // to calendar, the false for the table has no effect, and the true for the calendar then
        // unchecks it.
        button->setChecked(selected);
        const bool first = mode == CenterViewMode::grid;
        // Only the outer corners are rounded, so the two segments meet in a straight edge and look
        // like one control.
        const QString radius = first ? QStringLiteral("border-top-left-radius: 8px; border-bottom-left-radius: 8px;")
                                     : QStringLiteral("border-top-right-radius: 8px; border-bottom-right-radius: 8px;");
        // The colours are written into the style sheet as fixed names, as they are into the icons,
        // so a new palette shows only after another refresh.
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; %2 padding: 0 %3px; background: %4; color: %5; }")
                .arg(palette().color(QPalette::Mid).name(), radius, QString::number(m_narrow ? 8 : 12),
                     selected ? selectedGround.name() : QStringLiteral("transparent"), color.name()));
    }
    // Labels, padding and icon size may have changed the buttons' width, and the fixed size policy
    // keeps a layout from stretching the widget to fit.
    adjustSize();
}

void CenterViewToggle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
}
