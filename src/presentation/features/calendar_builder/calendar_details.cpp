/*
 * Builds the scrollable details of one calendar: name, layout summary and a card for each source.
 * Everything is created in the constructor and there is no update method, so a changed calendar
 * needs a new widget. The buttons and card menus change no data themselves; they only emit
 * signals, and the owner decides what follows. The class has no fields of its own, and each card's
 * menu carries a copy of its source for the signals.
 */
#include "presentation/features/calendar_builder/calendar_details.h"

#include "presentation/features/calendar_builder/calendar_builder_icons.h"
#include "presentation/features/calendar_builder/calendar_builder_texts.h"
#include "presentation/features/calendar_builder/layout_summary.h"
#include "presentation/utils/style_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Scales the parent-derived font rather than setting a fixed size: at 10 pt the default 1.1 gives
// 11 pt and 1.5 gives 15 pt, while 1.0 changes only the weight.
QLabel* detailsHeading(const QString& text, QWidget* parent, double scale = 1.1) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

}  // namespace

CalendarDetails::CalendarDetails(const CalendarViewMeta& view, const MetaRegistry& registry, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("calendarDetails"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long texts wrap. This is what makes it
    // possible to do without the horizontal scroll bar switched off below.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto* nameRow = new QHBoxLayout;
    QLabel* name = detailsHeading(view.name, content, 1.5);
    name->setObjectName(QStringLiteral("calendarDetailsName"));
    name->setWordWrap(true);
    name->setTextFormat(Qt::PlainText);
    auto* records =
        new QPushButton(CalendarBuilderIcons::plus(palette().color(QPalette::ButtonText)), tr("Records"), content);
    records->setObjectName(QStringLiteral("calendarAddSource"));
    // Signal to signal: the `checked` argument of clicked is dropped, as addSourceRequested takes
    // none.
    connect(records, &QPushButton::clicked, this, &CalendarDetails::addSourceRequested);
    nameRow->addWidget(name, 1);
    // Keeps the button level with the first line when a long name wraps.
    nameRow->addWidget(records, 0, Qt::AlignTop);
    column->addLayout(nameRow);

    auto* layoutRow = new QHBoxLayout;
    layoutRow->addWidget(detailsHeading(tr("Layout"), content), 1);
    auto* configure =
        new QPushButton(StyleIcons::standard(style(), QStyle::SP_FileDialogListView), tr("Configure"), content);
    configure->setObjectName(QStringLiteral("calendarConfigureLayout"));
    connect(configure, &QPushButton::clicked, this, &CalendarDetails::editLayoutRequested);
    layoutRow->addWidget(configure);
    column->addLayout(layoutRow);
    column->addWidget(new LayoutSummary(view, content));

    column->addSpacing(6);
    column->addWidget(detailsHeading(tr("Displayed records"), content));
    if (view.sources.isEmpty()) {
        auto* none = new QLabel(tr("Displayed records are not configured."), content);
        none->setObjectName(QStringLiteral("calendarNoSources"));
        none->setWordWrap(true);
        column->addWidget(none);
    }
    for (const CalendarSourceMeta& source : view.sources) column->addWidget(sourceCard(source, registry, content));
    // Takes up the spare height, so that a short list of cards stays at the top instead of being
    // spread out.
    column->addStretch();
    // Comes last because QScrollArea expects the widget to have its layout before it is set. The
    // scroll area owns the content from here on.
    setWidget(content);
}

// Makes one card with the title, the field summary and the action menu. The registry is used only
// during this call, to find the table's title.
QWidget* CalendarDetails::sourceCard(const CalendarSourceMeta& source, const MetaRegistry& registry, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("calendarSourceCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setBackgroundRole(QPalette::AlternateBase);
    card->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto table = registry.constFind(source.entityKey);
    // A source can name a table that the registry does not hold. The end iterator must not be
    // dereferenced, so the card then shows the stored key as its title.
    auto* title = detailsHeading(table == registry.cend() ? source.entityKey : table->title, card, 1.0);
    title->setObjectName(QStringLiteral("calendarSourceTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    auto* summary = new QLabel(CalendarBuilderTexts::sourceSummary(source), card);
    summary->setObjectName(QStringLiteral("calendarSourceSummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title);
    texts->addWidget(summary);
    row->addLayout(texts, 1);

    auto* menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("calendarSourceMenu"));
    CalendarBuilderIcons::makeMenuButton(menuButton);
    menuButton->setToolTip(tr("Source actions"));
    // setMenu() does not take ownership, so the button is made the parent and deletes the menu
    // with itself.
    auto* menu = new QMenu(menuButton);
    QAction* edit = menu->addAction(tr("Edit"));
    edit->setObjectName(QStringLiteral("edit"));
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    // `source` is a reference parameter, but the capture copies it. The menu can therefore still
    // send it long after the view given to the constructor is gone.
    connect(edit, &QAction::triggered, this, [this, source] { emit editSourceRequested(source); });
    connect(remove, &QAction::triggered, this, [this, source] { emit deleteSourceRequested(source); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignVCenter);
    return card;
}
