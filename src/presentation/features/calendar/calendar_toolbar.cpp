/*
 * Builds the bar as one row of child widgets from the inputs last set. A change of inputs, of
 * language, palette or font, or a width that crosses the wide limit empties the row and builds it
 * again in the wide or the compact form; a new period label alone is written into the existing
 * label. Controls only call the host's callbacks, looked up at the moment of the click, so these
 * may be set after the bar is built or left empty. A click does not touch the stored inputs: the
 * bar follows once the host sets new ones.
 */
#include "presentation/features/calendar/calendar_toolbar.h"

#include "presentation/features/calendar/calendar_icons.h"
#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/features/calendar/elided_line.h"
#include "presentation/utils/clear_layout.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace {

// Sets the order of the modes for both the wide segments and the compact menu.
constexpr CalendarDisplayMode kToolbarModes[] = {CalendarDisplayMode::Day, CalendarDisplayMode::Week,
                                                 CalendarDisplayMode::Month, CalendarDisplayMode::Year};

// Year leaves the switch and is returned after it, so each path returns a value, while the absence
// of a default lets the compiler warn about an unhandled mode.
QString toolbarModeName(CalendarDisplayMode mode) {
    switch (mode) {
    case CalendarDisplayMode::Day: return CalendarViewTexts::day();
    case CalendarDisplayMode::Week: return CalendarViewTexts::week();
    case CalendarDisplayMode::Month: return CalendarViewTexts::month();
    case CalendarDisplayMode::Year: break;
    }
    return CalendarViewTexts::year();
}

// These names are not translated and are the same for the wide segments and the compact menu
// actions, so a lookup by name works in either form and in each language.
const char* toolbarModeObjectName(CalendarDisplayMode mode) {
    switch (mode) {
    case CalendarDisplayMode::Day: return "mode_day";
    case CalendarDisplayMode::Week: return "mode_week";
    case CalendarDisplayMode::Month: return "mode_month";
    case CalendarDisplayMode::Year: break;
    }
    return "mode_year";
}

CalendarIcons::Kind toolbarModeIcon(CalendarDisplayMode mode) {
    switch (mode) {
    case CalendarDisplayMode::Day: return CalendarIcons::Kind::day;
    case CalendarDisplayMode::Week: return CalendarIcons::Kind::week;
    case CalendarDisplayMode::Month: return CalendarIcons::Kind::month;
    case CalendarDisplayMode::Year: break;
    }
    return CalendarIcons::Kind::year;
}

// A checkable segment of a segmented control.
QToolButton* toolbarSegment(const QString& text, const char* name, bool checked, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setAutoRaise(false);
    button->setMinimumHeight(32);
    return button;
}

}  // namespace

CalendarToolbar::CalendarToolbar(QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setMinimumHeight(kCompactHeight);
}

void CalendarToolbar::setInputs(CalendarToolbarInputs inputs) {
    // The screen hands the bar its inputs at every change of its state; a
    // bar that shows them already stays, and a new period alone (previous
    // and next) only changes the label.
    if (m_built && m_rangeLabel && inputs == m_inputs) return;
    // The copy takes over the old label, so the comparison below leaves the label out: if only the
    // label differs, the copy equals m_inputs. This has to happen before the new inputs are moved
    // into m_inputs.
    CalendarToolbarInputs samePeriod = inputs;
    samePeriod.rangeLabel = m_inputs.rangeLabel;
    const bool periodOnly = m_built && m_rangeLabel && samePeriod == m_inputs;
    m_inputs = std::move(inputs);
    if (!periodOnly) {
        rebuild();
        return;
    }
    m_rangeLabel->setText(m_inputs.rangeLabel);
    // Only the wide form sizes the label to its text; in the compact form the label stretches over
    // the free width.
    if (m_wide) m_rangeLabel->setFixedWidth(rangeLabelWidth(m_inputs.rangeLabel));
}

int CalendarToolbar::rangeLabelWidth(const QString& text) const {
    // A text 40 px wide gives 56 and is raised to 76, one of 150 gives 166, and one of 300 gives
    // 316 and is cut to 220.
    return std::clamp(fontMetrics().horizontalAdvance(text) + 16, 76, 220);
}

void CalendarToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // m_wide is the form as built, so resizing within one form keeps the widgets and only a step
    // such as 899 to 900 rebuilds. The first resize also builds a bar that has had no inputs yet.
    if ((width() >= kWideFrom) != m_wide || !m_built) rebuild();
}

void CalendarToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Texts are translated, icons coloured and widths measured while building, so a new language,
    // palette or font only shows after a rebuild.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::FontChange)
        rebuild();
}

QString CalendarToolbar::selectedViewName() const {
    // Falls back to the general calendar text when nothing is selected or the selected id is not
    // among the views.
    for (const CalendarViewMeta& view : m_inputs.views)
        if (m_inputs.selectedViewId && view.id == *m_inputs.selectedViewId) return view.name;
    return CalendarViewTexts::calendar();
}

// The kind travels as an int because the header does not include the icon declarations. The
// callback is captured by copy, since the caller's function object is gone by the time of a click.
QWidget* CalendarToolbar::iconButton(const char* name, int kind, const QString& tooltip,
                                     const std::function<void()>& press) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(CalendarIcons::icon(CalendarIcons::Kind(kind), palette().color(QPalette::WindowText)));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setFixedSize(36, 36);
    connect(button, &QToolButton::clicked, this, [press] { press(); });
    return button;
}

void CalendarToolbar::rebuild() {
    clearLayout(m_row);
    // The old label leaves with the row; the form built next sets the pointer to its own label.
    m_rangeLabel = nullptr;
    m_wide = width() >= kWideFrom;
    m_built = true;
    if (m_wide)
        buildWide();
    else
        buildCompact();
}

void CalendarToolbar::buildWide() {
    setMinimumHeight(kCompactHeight);
    // Lifts the fixed height that buildCompact() sets; without this a bar that was once compact
    // would stay 44 high.
    setMaximumHeight(QWIDGETSIZE_MAX);

    auto* picker = new QComboBox(this);
    picker->setObjectName(QStringLiteral("viewPicker"));
    // With its width hint ignored, a long view name cannot widen the bar. The picker and the mode
    // block share the width left over by their stretches, 3 to 5: of 800 px, 300 go to the picker
    // and 500 to the modes.
    picker->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(4);
    for (const CalendarViewMeta& view : m_inputs.views) {
        picker->addItem(view.name, view.id);
        picker->setItemData(picker->count() - 1, CalendarViewTexts::sourcesCount(view.sources.size()), Qt::ToolTipRole);
        if (m_inputs.selectedViewId && view.id == *m_inputs.selectedViewId)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // A combo box makes the first item added to it current, so without this the first view would
    // look chosen when none is.
    if (!m_inputs.selectedViewId) picker->setCurrentIndex(-1);
    // activated comes only from the user, not from setCurrentIndex(), so building the picker
    // reports no choice.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        if (onViewChanged && index >= 0) onViewChanged(picker->itemData(index).toLongLong());
    });
    m_row->addWidget(picker, 3);
    m_row->addSpacing(12);

    m_row->addWidget(
        iconButton("previous", int(CalendarIcons::Kind::previous), CalendarViewTexts::previousPeriod(), [this] {
            if (onPrevious) onPrevious();
        }));
    auto* label = new ElidedLine(this);
    label->setObjectName(QStringLiteral("rangeLabel"));
    label->setText(m_inputs.rangeLabel);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setFixedWidth(rangeLabelWidth(m_inputs.rangeLabel));
    m_rangeLabel = label;
    m_row->addWidget(label);
    m_row->addWidget(iconButton("next", int(CalendarIcons::Kind::next), CalendarViewTexts::nextPeriod(), [this] {
        if (onNext) onNext();
    }));
    m_row->addSpacing(8);

    // The mode block: right-aligned, scrolling sideways when it does not fit.
    auto* block = new QScrollArea(this);
    block->setObjectName(QStringLiteral("modeBlock"));
    block->setFrameShape(QFrame::NoFrame);
    block->setWidgetResizable(true);
    block->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    block->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the block become narrower than its segments, which is when the horizontal scroll bar
    // appears.
    block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    block->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(block);
    content->setAutoFillBackground(false);
    auto* segments = new QHBoxLayout(content);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The content grows to the width of the viewport, and this leading stretch takes the spare
    // part, pushing the segments to the right.
    segments->addStretch(1);
    // A button group is exclusive by default, so one mode stays checked.
    auto* modes = new QButtonGroup(content);
    for (const CalendarDisplayMode mode : kToolbarModes) {
        QToolButton* button =
            toolbarSegment(toolbarModeName(mode), toolbarModeObjectName(mode), mode == m_inputs.mode, content);
        modes->addButton(button);
        segments->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, mode] {
            if (onModeChanged) onModeChanged(mode);
        });
    }
    if (m_inputs.mode == CalendarDisplayMode::Day && m_inputs.resourcesAvailable) {
        segments->addSpacing(8);
        // A group of its own: in the group of the modes, choosing grid or resources would uncheck
        // the day.
        auto* switches = new QButtonGroup(content);
        // The grid segment comes first; exactly one of the two equals resourceDayOn and is
        // checked.
        for (const bool on : {false, true}) {
            QToolButton* button =
                toolbarSegment(on ? CalendarViewTexts::resources() : CalendarViewTexts::grid(),
                               on ? "resource_columns" : "resource_grid", on == m_inputs.resourceDayOn, content);
            switches->addButton(button);
            segments->addWidget(button);
            connect(button, &QToolButton::clicked, this, [this, on] {
                if (onResourceDayChanged) onResourceDayChanged(on);
            });
        }
    }
    block->setWidget(content);
    // The vertical scroll bar is off, so the block must be at least as high as the segments or
    // they would be cut.
    block->setMinimumHeight(content->sizeHint().height() + 2);
    m_row->addWidget(block, 5);
    m_row->addSpacing(8);
    m_row->addWidget(iconButton("refresh", int(CalendarIcons::Kind::refresh), CalendarViewTexts::refresh(), [this] {
        if (onRefresh) onRefresh();
    }));
}

void CalendarToolbar::buildCompact() {
    // Sets both the minimum and the maximum height; buildWide() has to undo the maximum.
    setFixedHeight(kCompactHeight);
    const QColor ink = palette().color(QPalette::WindowText);

    auto* viewButton = new QToolButton(this);
    viewButton->setObjectName(QStringLiteral("viewMenu"));
    viewButton->setToolTip(CalendarViewTexts::calendar());
    viewButton->setAutoRaise(true);
    viewButton->setPopupMode(QToolButton::InstantPopup);
    viewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The mirrored direction puts the drop-down icon after the name instead of before it.
    viewButton->setLayoutDirection(Qt::RightToLeft);
    viewButton->setIcon(CalendarIcons::icon(CalendarIcons::Kind::dropDown, ink, 18));
    viewButton->setIconSize(QSize(18, 18));
    viewButton->setMaximumWidth(112);
    // The icon already shows the arrow, so the style's own menu indicator is hidden.
    viewButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    const QString name = selectedViewName();
    // The name is elided by hand to the 74 px that remain of the maximum width of 112 after 18 for
    // the icon and 20 more. The property keeps the whole name readable from the button.
    viewButton->setText(fontMetrics().elidedText(name, Qt::ElideRight, 112 - 18 - 20));
    viewButton->setProperty("fullText", name);
    auto* viewMenu = new QMenu(viewButton);
    viewMenu->setToolTipsVisible(true);
    viewMenu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    for (const CalendarViewMeta& view : m_inputs.views) {
        QAction* action = viewMenu->addAction(view.name);
        action->setToolTip(CalendarViewTexts::sourcesCount(view.sources.size()));
        action->setCheckable(true);
        action->setChecked(m_inputs.selectedViewId && view.id == *m_inputs.selectedViewId);
        // The id is copied for the callback, because the view belongs to a list that later inputs
        // replace.
        const qint64 id = view.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (onViewChanged) onViewChanged(id);
        });
    }
    viewButton->setMenu(viewMenu);
    m_row->addWidget(viewButton);

    m_row->addWidget(
        iconButton("previous", int(CalendarIcons::Kind::previous), CalendarViewTexts::previousPeriod(), [this] {
            if (onPrevious) onPrevious();
        }));
    auto* label = new ElidedLine(this);
    label->setObjectName(QStringLiteral("rangeLabel"));
    label->setText(m_inputs.rangeLabel);
    m_rangeLabel = label;
    // The label alone has a stretch, so it takes the width the buttons leave.
    m_row->addWidget(label, 1);
    m_row->addWidget(iconButton("next", int(CalendarIcons::Kind::next), CalendarViewTexts::nextPeriod(), [this] {
        if (onNext) onNext();
    }));

    auto* modeButton = new QToolButton(this);
    modeButton->setObjectName(QStringLiteral("modeMenu"));
    modeButton->setAutoRaise(true);
    modeButton->setPopupMode(QToolButton::InstantPopup);
    modeButton->setToolTip(CalendarViewTexts::viewMenu());
    // The button wears the icon of the current mode, as the compact bar has no checked segment to
    // show it.
    modeButton->setIcon(CalendarIcons::icon(toolbarModeIcon(m_inputs.mode), ink));
    modeButton->setIconSize(QSize(20, 20));
    modeButton->setFixedSize(36, 36);
    modeButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* modeMenu = new QMenu(modeButton);
    modeMenu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    for (const CalendarDisplayMode mode : kToolbarModes) {
        QAction* action = modeMenu->addAction(toolbarModeName(mode));
        action->setObjectName(QLatin1String(toolbarModeObjectName(mode)));
        action->setCheckable(true);
        action->setChecked(mode == m_inputs.mode);
        connect(action, &QAction::triggered, this, [this, mode] {
            if (onModeChanged) onModeChanged(mode);
        });
    }
    modeButton->setMenu(modeMenu);
    m_row->addWidget(modeButton);

    if (m_inputs.mode == CalendarDisplayMode::Day && m_inputs.resourcesAvailable) {
        const bool on = m_inputs.resourceDayOn;
        // Icon and tooltip show where a press leads, not the present state: with the resource day
        // on they offer the regular day. The captured value stays right because a changed
        // resourceDayOn rebuilds the bar.
        m_row->addWidget(iconButton("resourceToggle", int(on ? CalendarIcons::Kind::day : CalendarIcons::Kind::columns),
                                    on ? CalendarViewTexts::regularDay() : CalendarViewTexts::resources(), [this, on] {
                                        if (onResourceDayChanged) onResourceDayChanged(!on);
                                    }));
    }
    m_row->addWidget(iconButton("refresh", int(CalendarIcons::Kind::refresh), CalendarViewTexts::refresh(), [this] {
        if (onRefresh) onRefresh();
    }));
}
