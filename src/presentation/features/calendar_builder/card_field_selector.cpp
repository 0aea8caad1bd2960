/*
 * Shows a card's field list as chips and cycles each chip through three states. The state lives in
 * two path lists, not in the chips: restyle() derives every chip's look from them through
 * chipState(). A click goes to tap(), which works out new lists, applies them with setLists() and
 * then emits changed(). As setLists() emits nothing itself, an owner can push lists back from a
 * changed() handler without starting a loop.
 */
#include "presentation/features/calendar_builder/card_field_selector.h"

#include "presentation/utils/painted_icon.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kMarkSize = 14;

// No mark, a check, or a double check, all of one size.
QIcon markIcon(int checks, const QColor& colour) {
    return paintedIcon(kMarkSize, [checks, colour](QPainter& p) {
        QPen pen(colour, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const auto check = [&p](double dx) {
            const QPointF points[] = {{1.5 + dx, 7.5}, {4.5 + dx, 10.5}, {10.5 + dx, 3.5}};
            p.drawPolyline(points, 3);
        };
        // With 0 checks neither branch draws, but the blank icon keeps its size, so the label does
        // not shift when a mark appears.
        if (checks == 1) check(1.5);
        if (checks == 2) {
            // Unscaled, the second check would end at x = 10.5 + 5 = 15.5, beyond the 14 of
            // kMarkSize; scaled by 0.85 it ends near 13.2.
            p.scale(0.85, 1.0);
            check(0);
            check(5);
        }
    });
}

}  // namespace

CardFieldSelector::CardFieldSelector(const QString& label, const QString& tooltip,
                                     QList<RecordDisplayFieldOption> options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("cardFieldCaption"));
    caption->setWordWrap(true);
    caption->setToolTip(tooltip);
    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("cardFieldInfo"));
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(14, 14));
    info->setToolTip(tooltip);
    header->addWidget(caption, 1);
    header->addWidget(info, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("cardFieldBox"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* flow = new FormFlowLayout(6, 6, box);
    flow->setContentsMargins(8, 8, 8, 8);
    // Reads the member, since the options parameter was moved into it and is empty by now.
    for (const RecordDisplayFieldOption& option : m_options) {
        auto* chip = new QPushButton(option.label, box);
        chip->setObjectName(QStringLiteral("cardChip"));
        // The key by which chip() and restyle() tell which path a chip stands for.
        chip->setProperty("path", option.fieldPath);
        chip->setIconSize(QSize(kMarkSize, kMarkSize));
        // Push buttons in a dialog are auto-default; without this, Enter could press a chip.
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        const QString path = option.fieldPath;
        connect(chip, &QPushButton::clicked, this, [this, path] { tap(path); });
        flow->addWidget(chip, [](double) { return -1.0; });
        m_chips << chip;
    }
    column->addWidget(box);
    // Both lists are still empty, so all chips start as "off" until setLists() is called.
    restyle();
}

void CardFieldSelector::setLists(const QStringList& selected, const QStringList& labelled) {
    m_selected = selected;
    m_labelled = labelled;
    restyle();
}

QPushButton* CardFieldSelector::chip(const QString& path) const {
    for (QPushButton* chip : m_chips)
        if (chip->property("path").toString() == path) return chip;
    return nullptr;
}

// The selected list is asked first, so a path that is only in the label list still counts as
// "off".
QString CardFieldSelector::chipState(const QString& path) const {
    if (!m_selected.contains(path)) return QStringLiteral("off");
    return m_labelled.contains(path) ? QStringLiteral("labelled") : QStringLiteral("on");
}

// Works on copies of the lists. With nothing selected, three taps on "a" give selected [a], then
// selected [a] with labelled [a], then both empty.
void CardFieldSelector::tap(const QString& path) {
    QStringList selected = m_selected;
    QStringList labelled = m_labelled;
    if (!selected.contains(path)) {
        // Appending keeps the selected paths in the order they were tapped.
        selected.append(path);
        // The shared label list may hold the path already because of another picker; removing it
        // makes the first tap end at "on" and not at "labelled".
        labelled.removeAll(path);
    } else if (!labelled.contains(path)) {
        labelled.append(path);
    } else {
        selected.removeAll(path);
        labelled.removeAll(path);
    }
    // Applied before the signal, so a handler already reads the new lists from selected() and
    // labelled().
    setLists(selected, labelled);
    emit changed(selected, labelled);
}

void CardFieldSelector::changeEvent(QEvent* event) {
    // The chip colours are written into the style sheets as fixed values and would not follow a
    // new palette by themselves.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void CardFieldSelector::restyle() {
    const QPalette pal = palette();
    const QColor primary = pal.color(QPalette::Highlight);
    QColor container = primary;
    container.setAlphaF(0.22f);
    QColor border = primary;
    border.setAlphaF(0.35f);
    const QColor outline = pal.color(QPalette::Mid);
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    const QString onStyle = QStringLiteral(
                                "QPushButton { background: %1; border: 1px solid %2; border-radius: 8px;"
                                " padding: 3px 10px 3px 6px; }")
                                .arg(rgba(container), rgba(border));
    const QString offStyle = QStringLiteral(
                                 "QPushButton { background: transparent; border: 1px solid %1;"
                                 " border-radius: 8px; padding: 3px 10px 3px 6px; }")
                                 .arg(rgba(outline));
    const QColor mark = pal.color(QPalette::ButtonText);
    for (QPushButton* chip : m_chips) {
        const QString state = chipState(chip->property("path").toString());
        chip->setProperty("chipState", state);
        chip->setIcon(markIcon(state == QLatin1String("off") ? 0 : state == QLatin1String("on") ? 1 : 2, mark));
        // "on" and "labelled" share one style; only the number of checks tells them apart.
        chip->setStyleSheet(state == QLatin1String("off") ? offStyle : onStyle);
    }
}
