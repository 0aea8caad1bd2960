/*
 * Builds the nested scroll areas and the stack of sections that the time grids share, and keeps
 * their widths in step. A subclass's rebuild turns the stored inputs into specs and hands them to
 * applySections, which fills the sections and toggles and then calls applyWidths. Inputs, clock,
 * language and palette changes go through rebuild, while a resize only redoes the widths. User
 * actions come back up through callbacks that are looked up when they fire.
 */
#include "presentation/widgets/calendar/time_grid_frame.h"

#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/outside_work_toggle_row.h"
#include "presentation/widgets/calendar/time_grid_header.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

TimeGridFrame::TimeGridFrame(bool hasHeader, QWidget* parent)
    : QWidget(parent), m_clock([] { return DateTimeValue::nowLocal(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outer = new QScrollArea(this);
    m_outer->setFrameShape(QFrame::NoFrame);
    m_outer->setWidgetResizable(true);
    // Each direction belongs to one scroll area: the outer one moves header and body sideways
    // together, the inner one moves the body alone up and down.
    m_outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_outer);

    // Created without a parent; setWidget below hands it to the outer scroll area, which then owns
    // it. m_body goes to the inner area in the same way.
    m_content = new QWidget;
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    if (hasHeader) {
        m_header = new TimeGridHeader(m_content);
        contentLayout->addWidget(m_header);
    }
    m_vertical = new QScrollArea(m_content);
    m_vertical->setFrameShape(QFrame::NoFrame);
    m_vertical->setWidgetResizable(true);
    m_vertical->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contentLayout->addWidget(m_vertical, 1);

    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(12, hasHeader ? 0 : 12, 12, 12);
    m_bodyLayout->setSpacing(0);
    m_before = new TimeGridSection(m_body);
    m_beforeToggle = new OutsideWorkToggleRow(true, m_body);
    m_main = new TimeGridSection(m_body);
    m_main->setObjectName(QStringLiteral("timeGridMain"));
    m_afterToggle = new OutsideWorkToggleRow(false, m_body);
    // The holder gives the last grid 6 px above and below. applySections shows and hides the
    // holder, so this room disappears together with the grid.
    m_afterHolder = new QWidget(m_body);
    auto* afterLayout = new QVBoxLayout(m_afterHolder);
    afterLayout->setContentsMargins(0, 6, 0, 6);
    m_after = new TimeGridSection(m_afterHolder);
    afterLayout->addWidget(m_after);
    m_bodyLayout->addWidget(m_before);
    m_bodyLayout->addWidget(m_beforeToggle);
    m_bodyLayout->addWidget(m_main);
    m_bodyLayout->addWidget(m_afterToggle);
    m_bodyLayout->addWidget(m_afterHolder);
    m_bodyLayout->addSpacing(8);
    m_bodyLayout->addStretch(1);
    m_vertical->setWidget(m_body);
    m_outer->setWidget(m_content);

    for (TimeGridSection* section : {m_before, m_main, m_after}) wireSection(section);
    // The lambda tests the frame's callback at the time of the toggle, so it may be assigned after
    // construction or left unset.
    m_beforeToggle->onToggle = [this](bool expanded) {
        if (onToggleBefore) onToggleBefore(expanded);
    };
    m_afterToggle->onToggle = [this](bool expanded) {
        if (onToggleAfter) onToggleAfter(expanded);
    };
}

void TimeGridFrame::wireSection(TimeGridSection* section) {
    section->onRecordTap = [this](const QString& entityKey, const SqlValue& recordId) {
        if (onRecordTap) onRecordTap(entityKey, recordId);
    };
    section->onCreateAt = [this](const DateTimeValue& start, const std::optional<SqlValue>& resourceId) {
        if (onCreateAt) onCreateAt(view(), start, resourceId);
    };
    // The section asks the frame's m_clock at each call, so a later setClock reaches it without
    // new wiring.
    section->setClock([this] { return m_clock(); });
}

void TimeGridFrame::setClock(std::function<DateTimeValue()> clock) {
    m_clock = std::move(clock);
    // rebuild is pure virtual here, so neither this nor setInputs may be called from the frame's
    // own constructor.
    rebuild();
}

void TimeGridFrame::setInputs(QList<CalendarEventProjection> events, std::optional<CalendarViewMeta> view,
                              bool beforeExpanded, bool afterExpanded) {
    m_events = std::move(events);
    m_view = std::move(view);
    m_beforeExpanded = beforeExpanded;
    m_afterExpanded = afterExpanded;
    rebuild();
}

void TimeGridFrame::applySections(const OutsideSectionSpec& before, TimeGridSectionSpec main,
                                  const OutsideSectionSpec& after) {
    m_before->setSpec(before.grid);
    m_before->setVisible(before.present && before.expanded);
    m_beforeToggle->setState(before.title, before.count, before.expanded);
    m_beforeToggle->setVisible(before.present);
    m_main->setSpec(std::move(main));
    m_after->setSpec(after.grid);
    m_afterHolder->setVisible(after.present && after.expanded);
    m_afterToggle->setState(after.title, after.count, after.expanded);
    m_afterToggle->setVisible(after.present);
    // Has to follow the setSpec calls: a spec brings its own column width, which this replaces
    // with the one worked out for the frame.
    applyWidths();
}

void TimeGridFrame::applyWidths() {
    const double available = width();
    m_columnWidth = columnWidthFor(available);
    const int columns = columnCount();
    for (TimeGridSection* section : {m_before, m_main, m_after}) section->setColumnWidth(m_columnWidth);
    if (columns > 0) {
        // With a time column of 76 and 7 columns of 148 the grid is 1112 wide. The parts are fixed
        // at that, and the content needs at least 1136 plus the scroll bar; in a narrower frame
        // the outer area scrolls.
        const double gridWidth = timeColumnWidth() + columns * m_columnWidth;
        if (m_header) m_header->setGeometryOf(timeColumnWidth(), m_columnWidth);
        // Room for the margins and the vertical scroll bar beside the grid.
        m_content->setMinimumWidth(int(std::ceil(gridWidth + 24)) +
                                   m_vertical->verticalScrollBar()->sizeHint().width());
        for (QWidget* part :
             {static_cast<QWidget*>(m_before), static_cast<QWidget*>(m_beforeToggle), static_cast<QWidget*>(m_main),
              static_cast<QWidget*>(m_afterToggle), static_cast<QWidget*>(m_afterHolder)})
            part->setFixedWidth(int(std::ceil(gridWidth)));
    } else {
        // Without a column count the one column follows the widget, so only a lower bound is set
        // and no part gets a fixed width.
        m_content->setMinimumWidth(240 + 24);
    }
}

void TimeGridFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void TimeGridFrame::changeEvent(QEvent* event) {
    // The specs hold finished texts such as the toggle titles, so a new language needs them built
    // again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}
