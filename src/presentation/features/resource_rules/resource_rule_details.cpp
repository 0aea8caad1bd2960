/*
 * Lays out one rule as a panel: a headline with buttons, a wrapping row of chips, then a card for
 * each resource. It is all built in the constructor from the rule and registry passed in, and
 * neither is kept, so a changed rule needs a new widget. Clicks run the callbacks in Actions,
 * which are copied into the connections; the widget itself changes no data. Each callback has to
 * be set, since calling an empty std::function throws.
 */
#include "presentation/features/resource_rules/resource_rule_details.h"

#include "application/resource_booking/resource_rule_fields.h"
#include "presentation/features/resource_rules/resource_rule_dialog.h"
#include "presentation/features/resource_rules/resource_rules_icons.h"
#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* ruleChip(const QString& text) {
    auto* label = new QLabel(text);
    // The style sheet's selector matches this object name, so the two must stay the same;
    // otherwise the border and padding are lost.
    label->setObjectName(QStringLiteral("ruleChip"));
    label->setStyleSheet(
        QStringLiteral("QLabel#ruleChip { border: 1px solid palette(mid); border-radius: 8px; "
                       "padding: 4px 10px; }"));
    return label;
}

}  // namespace

// Labels and buttons are created without a parent; Qt hands them to this widget, or to their card
// or chip box, once their layout is attached, and they are deleted with it.
ResourceRuleDetails::ResourceRuleDetails(const ResourceRuleMeta& rule, const MetaRegistry& registry, Actions actions,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("resourceRuleDetails"));
    const QColor ink = palette().color(QPalette::ButtonText);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = new QLabel(rule.name);
    name->setObjectName(QStringLiteral("ruleDetailsName"));
    name->setWordWrap(true);
    QFont headline = name->font();
    // One and a half times the inherited size: a 10 point font gives a 15 point headline.
    headline.setPointSizeF(headline.pointSizeF() * 1.5);
    name->setFont(headline);
    // The stretch gives the name the spare width, and the top alignment of the buttons keeps them
    // level with its first line when it wraps.
    head->addWidget(name, 1);
    auto* edit = new QPushButton(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::pencil, ink, 16), tr("Edit"));
    edit->setObjectName(QStringLiteral("editRule"));
    edit->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(edit, &QPushButton::clicked, this, [a = actions.editRule] { a(); });
    head->addWidget(edit, 0, Qt::AlignTop);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("deleteRule"));
    remove->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::trash, ink));
    remove->setToolTip(tr("Delete rule"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [a = actions.deleteRule] { a(); });
    head->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(head);

    auto* chipsBox = new QWidget;
    chipsBox->setObjectName(QStringLiteral("ruleChips"));
    auto* chips = new FormFlowLayout(10, 10, chipsBox);
    chips->setContentsMargins(0, 0, 0, 0);
    const auto natural = [](double) { return -1.0; };
    chips->addWidget(ruleChip(tr("Table: ") + ResourceRuleFields::tableTitle(registry, rule.entityKey)), natural);
    chips->addWidget(ruleChip(tr("Start: ") + rule.startField), natural);
    // The end and the duration are both optional, so a rule with just a start has four chips and
    // one with both has six.
    if (rule.endField) chips->addWidget(ruleChip(tr("End: ") + *rule.endField), natural);
    if (rule.durationField) chips->addWidget(ruleChip(tr("Duration: ") + *rule.durationField), natural);
    chips->addWidget(ruleChip(tr("Policy: ") + ResourceRuleDialog::policyLabel(rule.conflictPolicy)), natural);
    chips->addWidget(ruleChip(rule.enabled ? tr("Enabled") : tr("Disabled")), natural);
    column->addWidget(chipsBox);

    auto* resourcesHead = new QHBoxLayout;
    auto* heading = new QLabel(tr("Resources"));
    QFont titleFont = heading->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Medium);
    heading->setFont(titleFont);
    resourcesHead->addWidget(heading, 1);
    auto* add = new QPushButton(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::plus, ink, 16), tr("Resource"));
    add->setObjectName(QStringLiteral("addItem"));
    add->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(add, &QPushButton::clicked, this, [a = actions.addItem] { a(); });
    resourcesHead->addWidget(add);
    column->addLayout(resourcesHead);

    if (rule.items.isEmpty()) {
        auto* none = new QLabel(tr("The rule has no resources set up."));
        none->setObjectName(QStringLiteral("noItems"));
        none->setWordWrap(true);
        column->addWidget(none);
    }
    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    for (const ResourceRuleItemMeta& item : rule.items) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("itemCard"));
        card->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 6, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(ResourceRuleFields::tableTitle(registry, item.resourceEntityKey));
        title->setObjectName(QStringLiteral("itemTitle"));
        title->setWordWrap(true);
        auto* subtitle = new QLabel(itemSubtitle(item));
        subtitle->setObjectName(QStringLiteral("itemSubtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("itemMenu"));
        menuButton->setIcon(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::more, ink));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        // setMenu() does not take ownership, so the button is made the menu's parent and deletes
        // it.
        auto* menu = new QMenu(menuButton);
        QAction* editItem = menu->addAction(tr("Edit"));
        // Unlike the text, the data is not translated, so the action can be told apart whatever
        // the language.
        editItem->setData(QStringLiteral("edit"));
        // The item is captured by value: the rule is a reference that need not live past the
        // constructor.
        connect(editItem, &QAction::triggered, this, [a = actions.editItem, item] { a(item); });
        QAction* deleteItem = menu->addAction(tr("Delete"));
        deleteItem->setData(QStringLiteral("delete"));
        connect(deleteItem, &QAction::triggered, this, [a = actions.deleteItem, item] { a(item); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton, 0, Qt::AlignVCenter);
        cards->addWidget(card);
    }
    column->addLayout(cards);
    // Takes up the space left below, so the cards stay together at the top.
    column->addStretch();
}

// Joins the settings in a fixed order and leaves out those that are off or unset. A required
// resource with field room_id, capacity 3 and no delete protection reads "Field: room_id,
// required, capacity: 3". The capacity is tested for presence and not for its value, so a stored 0
// would be shown too.
QString ResourceRuleDetails::itemSubtitle(const ResourceRuleItemMeta& item) {
    QString text = tr("Field: ") + item.resourceField;
    if (item.required) text += tr(", required");
    if (item.preventDelete) text += tr(", deleting a resource in use is forbidden");
    if (item.capacity) text += tr(", capacity: ") + QString::number(*item.capacity);
    if (item.capacityField) text += tr(", quantity field: ") + *item.capacityField;
    if (item.usageQuantityField) text += tr(", consumption: ") + *item.usageQuantityField;
    return text;
}
