/*
 * Builds one template's card and keeps it in step with language, palette, width and page state.
 * The constructor creates the widgets, then retranslate fills the texts and chips and setState
 * decides which buttons show, which are enabled and where a busy ring runs. Clicks are only passed
 * on as signals; the card changes nothing itself and waits for the next setState. Language and
 * palette events rebuild the chips, and a resize picks the direction of the head layout.
 */
#include "presentation/features/templates/template_card.h"

#include "presentation/features/templates/template_tag_chip.h"
#include "presentation/utils/style_icons.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace {

constexpr int kTemplateCardPadding = 16;
constexpr int kTemplateCardIconSize = 16;

// A blank icon that keeps a button's room for the busy ring drawn over it.
QIcon templateCardBlankIcon() {
    QPixmap blank(kTemplateCardIconSize, kTemplateCardIconSize);
    // A new pixmap has undefined contents, so it must be cleared before it can serve as a blank.
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

QPushButton* templateCardButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("buttonStyle", QStringLiteral("outlined"));
    button->setIconSize(QSize(kTemplateCardIconSize, kTemplateCardIconSize));
    // Inside a dialog a push button is auto-default, and Enter would then trigger the one with
    // focus.
    button->setAutoDefault(false);
    return button;
}

// A busy ring over the icon place of a button.
BusyRing* templateCardBusyRing(QPushButton* button) {
    auto* ring = new BusyRing(button);
    ring->setObjectName(QStringLiteral("templateCardBusy"));
    ring->hide();
    return ring;
}

// Works in the button's coordinates and from its current height, so it has to run again when the
// button is resized. With a style margin of 8 the ring stands at 8 / 2 + 6 = 10 from the left; a
// 16 high ring in a 32 high button stands 8 from the top.
void templateCardPlaceRing(BusyRing* ring, QPushButton* button) {
    const int left = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2 + 6;
    ring->move(left, (button->height() - ring->height()) / 2);
}

}  // namespace

TemplateCard::TemplateCard(TemplateCatalogItem item, QWidget* parent) : QFrame(parent), m_item(std::move(item)) {
    setObjectName(QStringLiteral("templateCard"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kTemplateCardPadding, 14, kTemplateCardPadding, 14);
    outer->setSpacing(10);

    auto* text = new QWidget(this);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    m_name = new QLabel(m_item.name, text);
    m_name->setObjectName(QStringLiteral("templateCardName"));
    m_name->setWordWrap(true);
    QFont title = m_name->font();
    title.setPointSizeF(title.pointSizeF() * 1.2);
    title.setWeight(QFont::DemiBold);
    m_name->setFont(title);
    m_description = new QLabel(text);
    m_description->setObjectName(QStringLiteral("templateCardDescription"));
    m_description->setWordWrap(true);
    textLayout->addWidget(m_name);
    textLayout->addWidget(m_description);

    auto* actions = new QWidget(this);
    auto* actionFlow = new FormFlowLayout(8, 8, actions);
    actionFlow->setAlignRight(true);
    actionFlow->setContentsMargins(0, 0, 0, 0);
    m_create = templateCardButton(QStringLiteral("templateCreateDbButton"), actions);
    m_create->setIcon(StyleIcons::standard(style(), QStyle::SP_ArrowDown));
    m_update = templateCardButton(QStringLiteral("templateUpdateStructureButton"), actions);
    m_update->setIcon(StyleIcons::standard(style(), QStyle::SP_BrowserReload));
    m_delete = templateCardButton(QStringLiteral("templateDeleteButton"), actions);
    m_delete->setIcon(StyleIcons::standard(style(), QStyle::SP_TrashIcon));
    m_updateBusy = templateCardBusyRing(m_update);
    m_deleteBusy = templateCardBusyRing(m_delete);
    for (QPushButton* button : {m_create, m_update, m_delete}) actionFlow->addWidget(button, nullptr);
    // The signals carry no arguments; a receiver reads the template from item().
    connect(m_create, &QPushButton::clicked, this, &TemplateCard::installRequested);
    connect(m_update, &QPushButton::clicked, this, &TemplateCard::updateRequested);
    connect(m_delete, &QPushButton::clicked, this, &TemplateCard::deleteRequested);

    // The starting direction must agree with m_wide being false, because placeActions does nothing
    // while the wanted mode equals m_wide.
    m_head = new QBoxLayout(QBoxLayout::TopToBottom);
    m_head->setSpacing(12);
    m_head->addWidget(text, 1);
    m_head->addWidget(actions, 0);
    outer->addLayout(m_head);

    m_chipRow = new QWidget(this);
    auto* chipFlow = new FormFlowLayout(6, 6, m_chipRow);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_chipRow);

    m_changelog = new QLabel(m_item.changelog.value_or(QString()).trimmed(), this);
    m_changelog->setObjectName(QStringLiteral("templateCardChangelog"));
    m_changelog->setWordWrap(true);
    QFont small = m_changelog->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_changelog->setFont(small);
    m_changelog->setForegroundRole(QPalette::PlaceholderText);
    // The changelog is the template's own text and depends on no language, so it is set once here
    // and retranslate leaves it alone.
    m_changelog->setVisible(!m_changelog->text().isEmpty());
    outer->addWidget(m_changelog);

    // Has to come after the buttons, the description and the chip row with its layout exist, as it
    // writes to all of them. The default state applied next hides the update and delete buttons.
    retranslate();
    setState(m_state);
}

// A draft counts as waiting for moderation only when it is global: " Draft " with "GLOBAL" gives
// "Pending moderation", with "private" it gives "Draft". A status other than draft or archived, an
// empty one included, is labelled "Published".
QString TemplateCard::templateStatusLabel(const QString& status, const QString& visibility) {
    const QString s = status.trimmed().toLower();
    const QString v = visibility.trimmed().toLower();
    if (s == QLatin1String("draft"))
        return v == QLatin1String("global") ? tr("Pending moderation") : tr("Draft");
    if (s == QLatin1String("archived")) return tr("Archived");
    return tr("Published");
}

// The status is tested before the visibility, so a private draft or private archived template
// keeps its status colour, and the accent tint is left for the other private ones. A published
// global template gets no colour.
std::optional<QColor> TemplateCard::templateStatusColor(const QString& status, const QString& visibility,
                                                        const QPalette& palette) {
    const QString s = status.trimmed().toLower();
    const QString v = visibility.trimmed().toLower();
    if (s == QLatin1String("draft"))
        return v == QLatin1String("global") ? QColor(0xFF, 0xE0, 0xB2) : QColor(0xCF, 0xD8, 0xDC);
    if (s == QLatin1String("archived")) return QColor(0xD7, 0xCC, 0xC8);
    if (v == QLatin1String("private")) {
        // The secondary container: the accent washed into the field colour.
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor base = palette.color(QPalette::Base);
        // A dark field colour takes a larger share of the accent. Each channel moves that share of
        // the way from base to accent: base 1.0 and accent 0.2 with share 0.25 give 1.0 - 0.8 *
        // 0.25 = 0.8.
        const double share = base.lightness() < 128 ? 0.45 : 0.25;
        return QColor::fromRgbF(float(base.redF() + (accent.redF() - base.redF()) * share),
                                float(base.greenF() + (accent.greenF() - base.greenF()) * share),
                                float(base.blueF() + (accent.blueF() - base.blueF()) * share));
    }
    return std::nullopt;
}

// A private published template still gets a chip, labelled "Published"; a global published one
// gets none.
bool TemplateCard::showsStatusChip(const TemplateCatalogItem& item) {
    return item.visibility == QLatin1String("private") || item.status != QLatin1String("published");
}

// Throws away the chips and makes them anew, since their texts depend on the language and the
// private tint on the palette. Pointers taken from chips() earlier are invalid after this.
void TemplateCard::buildChips() {
    // The cast relies on the constructor having given the chip row a FormFlowLayout.
    auto* flow = static_cast<FormFlowLayout*>(m_chipRow->layout());
    for (TemplateTagChip* chip : m_chips) {
        // The layout lets go of the chip before it is deleted, so it holds no item for a dead
        // widget.
        flow->removeWidget(chip);
        delete chip;
    }
    m_chips.clear();
    // Adds to the layout and to m_chips together, which keeps both in the same order and lets the
    // next rebuild find each chip.
    const auto add = [&](const QString& text, std::optional<QColor> colour = std::nullopt) {
        auto* chip = new TemplateTagChip(text, colour, m_chipRow);
        flow->addWidget(chip, nullptr);
        m_chips.append(chip);
    };
    add(tr("Version ") + m_item.latestVersion);
    const QString category = m_item.category.value_or(QString()).trimmed();
    if (!category.isEmpty()) add(category);
    // The visibility words are shown untranslated, and a value other than exactly "private"
    // appears as "global".
    add(m_item.visibility == QLatin1String("private") ? QStringLiteral("private") : QStringLiteral("global"));
    if (showsStatusChip(m_item))
        add(templateStatusLabel(m_item.status, m_item.visibility),
            templateStatusColor(m_item.status, m_item.visibility, palette()));
    const QString minVersion = m_item.minAppVersion.value_or(QString()).trimmed();
    if (!minVersion.isEmpty()) add(QStringLiteral("min ") + m_item.minAppVersion.value_or(QString()));
}

void TemplateCard::retranslate() {
    const QString description = m_item.description.value_or(QString());
    // Trimming serves only the test for a blank text; a real description keeps its own spacing.
    m_description->setText(description.trimmed().isEmpty() ? tr("No description") : description);
    m_create->setText(tr("Create DB"));
    m_update->setText(tr("Update structure"));
    m_delete->setText(tr("Delete"));
    buildChips();
}

void TemplateCard::setState(const State& state) {
    m_state = state;
    // One running operation locks all three buttons, so a second cannot be started from this card.
    // Installing has no ring of its own and shows only through the disabled buttons.
    const bool blocked = state.installing || state.deleting || state.updating;
    m_update->setVisible(state.dbOpen);
    m_delete->setVisible(state.canDelete);
    for (QPushButton* button : {m_create, m_update, m_delete}) button->setEnabled(!blocked);
    const auto mark = [](QPushButton* button, BusyRing* ring, bool busy, QStyle::StandardPixmap icon) {
        // The blank icon is as large as the real one, so the label does not shift when the ring
        // takes its place. With updating set, the update button shows the ring while the delete
        // button keeps its trash icon.
        button->setIcon(busy ? templateCardBlankIcon() : StyleIcons::standard(button->style(), icon));
        // A button is disabled while its ring runs, so the ring takes the disabled text colour to
        // match the label beside it.
        ring->setColour(button->palette().color(QPalette::Disabled, QPalette::ButtonText));
        ring->setVisible(busy);
        if (busy) templateCardPlaceRing(ring, button);
    };
    mark(m_update, m_updateBusy, state.updating, QStyle::SP_BrowserReload);
    mark(m_delete, m_deleteBusy, state.deleting, QStyle::SP_TrashIcon);
}

void TemplateCard::placeActions() {
    // Only the side padding is taken off: a card 792 wide has 792 - 2 * 16 = 760 inside and is
    // wide, one of 791 is not.
    const int inner = width() - 2 * kTemplateCardPadding;
    const bool wide = inner >= kWideFrom;
    // Leaves the layout alone while the mode stays the same, so a drag of the window edge switches
    // direction only when it crosses the limit.
    if (wide == m_wide) return;
    m_wide = wide;
    m_head->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TemplateCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeActions();
    // The rings are placed by hand and not by a layout, so a visible one is centred again after a
    // resize; a hidden one is placed when setState next shows it.
    if (m_updateBusy->isVisible()) templateCardPlaceRing(m_updateBusy, m_update);
    if (m_deleteBusy->isVisible()) templateCardPlaceRing(m_deleteBusy, m_delete);
}

void TemplateCard::changeEvent(QEvent* event) {
    // Palette changes come while the card is still being built.
    if (m_chipRow && event->type() == QEvent::LanguageChange) retranslate();
    // The private status chip mixes its colour from the palette when it is built, so a new palette
    // needs new chips. The texts stay as they are.
    if (m_chipRow && event->type() == QEvent::PaletteChange) buildChips();
    QFrame::changeEvent(event);
}
