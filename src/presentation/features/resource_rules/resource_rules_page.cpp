/*
 * Shows the resource rules as a side panel with the rule list beside the details of the selected
 * rule, and passes the user's clicks to the controller. The state lives in the controller: a click
 * calls one of its operations, its changed() signal leads to redraw(), and that picks the loading,
 * error or content view and refills the list and the details. The list remembers which rules and
 * registry its rows were made from, so a mere change of selection keeps them. Language, palette
 * and width changes come in as widget events and refresh just the parts that depend on them.
 */
#include "presentation/features/resource_rules/resource_rules_page.h"

#include "application/resource_booking/resource_rule_fields.h"
#include "presentation/features/resource_rules/resource_rule_details.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_icons.h"
#include "presentation/features/resource_rules/resource_rules_page_dialogs.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/entity_browser_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The label starts empty: retranslate() fills the two hints, redraw() the error text.
QLabel* centredPageText(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(16);
    return label;
}

// One row of the rule list `width` wide: name and table (elided, the whole
// name as tooltip) and the enabled or paused icon.
QWidget* ruleRow(const ResourceRuleMeta& rule, const MetaRegistry& registry, const QColor& ink, int width) {
    // The row is created without a parent; fillList() hands it to the list, which owns it from
    // then on.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ruleRow"));
    // Clicks go to the list, which selects the row.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel(rule.name);
    name->setObjectName(QStringLiteral("ruleRowName"));
    auto* table = new QLabel(ResourceRuleFields::tableTitle(registry, rule.entityKey));
    table->setObjectName(QStringLiteral("ruleRowTable"));
    QFont small = table->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    table->setFont(small);
    // Margins, the icon and the gap to it.
    const int textWidth = std::max(40, width - 24 - 20 - 8);
    // At a width of 300 the texts get 248 pixels; below 92 the floor of 40 holds. Each label
    // measures with its own font, so the smaller font of the table line has to be set before this
    // step.
    for (QLabel* label : {name, table}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, textWidth));
    }
    row->setToolTip(rule.name);
    texts->addWidget(name);
    texts->addWidget(table);
    layout->addLayout(texts, 1);
    auto* icon = new QLabel;
    icon->setObjectName(rule.enabled ? QStringLiteral("ruleEnabledIcon") : QStringLiteral("rulePausedIcon"));
    icon->setPixmap(
        ResourceRulesIcons::icon(
            rule.enabled ? ResourceRulesIcons::Kind::checkCircle : ResourceRulesIcons::Kind::pauseCircle, ink)
            .pixmap(20, 20));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon);
    return row;
}

}  // namespace

ResourceRulesPage::ResourceRulesPage(Options options, QWidget* parent)
    : QWidget(parent), m_navigate(std::move(options.navigate)) {
    setObjectName(QStringLiteral("resourceRulesPage"));
    ResourceRulesController::Environment env;
    env.sessions = options.sessions;
    // Dialogs given in the options replace the page's own, which are created over this page.
    env.dialogs = options.dialogs ? options.dialogs : std::make_shared<ResourceRulesPageDialogs>(this);
    env.navigate = m_navigate;
    env.languageCode = options.languageCode;
    // As a child of the page the controller lives as long as the page's widgets, so the lambdas
    // below can use it without a check.
    m_controller = new ResourceRulesController(std::move(env), this);

    m_stack = new QStackedLayout(this);
    m_loadingView = new QWidget(this);
    m_loadingView->setObjectName(QStringLiteral("resourceRulesLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    // An empty range makes the bar show plain activity without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setMaximumHeight(6);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_errorView = centredPageText(this, QStringLiteral("resourceRulesError"));
    m_errorView->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildPanel());
    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    m_detailsStack = new QStackedWidget(m_content);
    m_noSelection = centredPageText(m_detailsStack, QStringLiteral("noRuleSelected"));
    m_detailsScroll = new QScrollArea(m_detailsStack);
    m_detailsScroll->setObjectName(QStringLiteral("ruleDetailsScroll"));
    // The details follow the width of the view, which fits with the horizontal scroll bar being
    // switched off.
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_detailsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailsStack->addWidget(m_noSelection);
    m_detailsStack->addWidget(m_detailsScroll);
    row->addWidget(m_detailsStack, 1);

    m_stack->addWidget(m_loadingView);
    m_stack->addWidget(m_errorView);
    m_stack->addWidget(m_content);

    connect(m_controller, &ResourceRulesController::changed, this, [this] {
        redraw();
        // A load reads the tables and rules on the UI thread; its indicator
        // is painted before it starts.
        if (m_controller->loading() && isVisible()) repaint();
    });
    // These three touch widgets from all the views, so they come after everything is built. The
    // controller starts with loading() true, so this redraw() shows the progress bar until the
    // first load has run.
    retranslate();
    recolour();
    redraw();
    // The first load after the first frame.
    QTimer::singleShot(0, m_controller, [controller = m_controller] { controller->reload(); });
}

ResourceRulesPage::~ResourceRulesPage() = default;

// Builds the fixed-width side panel: the header with its buttons above a stack that holds either
// the empty hint or the list. Texts and icons are left out here, since retranslate() and
// recolour() set them and must be able to set them again.
QWidget* ResourceRulesPage::buildPanel() {
    m_panel = new QFrame(m_content);
    m_panel->setObjectName(QStringLiteral("resourceRulesPanel"));
    m_panel->setFixedWidth(kPanelWidth);
    m_panel->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 8, 0);
    header->setSpacing(2);
    m_back = new QToolButton(m_panel);
    m_back->setObjectName(QStringLiteral("resourceRulesBack"));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // The navigate callback is optional; without one the button does nothing.
        if (m_navigate) m_navigate(QStringLiteral("/builder"));
    });
    m_title = new QLabel(m_panel);
    m_title->setObjectName(QStringLiteral("resourceRulesTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_add = new QToolButton(m_panel);
    m_add->setObjectName(QStringLiteral("addRule"));
    m_add->setAutoRaise(true);
    // The returned task is not awaited: the coroutine runs on by itself after the click handler
    // has returned, and its outcome reaches the page through changed().
    connect(m_add, &QToolButton::clicked, this, [this] { m_controller->addRule(); });
    m_diagnostics = new QToolButton(m_panel);
    m_diagnostics->setObjectName(QStringLiteral("runDiagnostics"));
    m_diagnostics->setAutoRaise(true);
    connect(m_diagnostics, &QToolButton::clicked, this, [this] { m_controller->runDiagnostics(); });
    auto* ring = new BusyRing(m_panel);
    ring->setObjectName(QStringLiteral("diagnosticsBusy"));
    ring->setFixedSize(20, 20);
    m_diagnosticsBusy = ring;
    // The ring takes the place of the diagnostics button during a run; redraw() shows one and
    // hides the other.
    m_diagnosticsBusy->hide();
    header->addWidget(m_back);
    header->addWidget(m_title, 1);
    header->addWidget(m_add);
    header->addWidget(m_diagnostics);
    header->addWidget(m_diagnosticsBusy);
    column->addLayout(header);

    m_listStack = new QStackedWidget(m_panel);
    m_noRules = centredPageText(m_listStack, QStringLiteral("noRules"));
    m_list = new QListWidget(m_listStack);
    m_list->setObjectName(QStringLiteral("resourceRulesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // itemClicked comes from the mouse alone, not from setCurrentItem(), so fillList() can mark
    // the selected row without calling select() again.
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_controller->select(item->data(Qt::UserRole).toLongLong()); });
    m_listStack->addWidget(m_noRules);
    m_listStack->addWidget(m_list);
    column->addWidget(m_listStack, 1);
    return m_panel;
}

// The details keep kDetailsRoom for as long as the panel can give way. From a page width of
// kDetailsRoom + kPanelWidth upwards the panel has its full width; below kDetailsRoom +
// kNarrowPanelWidth it stops shrinking and the details lose room instead. The clamp needs
// kNarrowPanelWidth to be no greater than kPanelWidth.
int ResourceRulesPage::panelWidthFor(int pageWidth) {
    return std::clamp(pageWidth - kDetailsRoom, kNarrowPanelWidth, kPanelWidth);
}

void ResourceRulesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int panel = panelWidthFor(width());
    // Resizing a page that is wide enough leaves the panel's width as it is, so the rows are not
    // rebuilt on each step of a drag.
    if (panel == m_panel->width()) return;
    m_panel->setFixedWidth(panel);
    // A narrow panel leaves its title less room.
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(panel < kPanelWidth ? 14 : 16);
    m_title->setFont(titleFont);
    // The rows elide their texts to the panel's width.
    m_listedRegistry = nullptr;
    // While loading or after an error the list is not on view. The cleared m_listedRegistry then
    // makes the next fillList() build the rows at the new width.
    if (!m_controller->loading() && !m_controller->error()) fillList();
}

void ResourceRulesPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The redraw() after it is needed for the details, which it builds anew; retranslate()
        // reaches only the page's own widgets.
        retranslate();
        redraw();
    } else if (event->type() == QEvent::PaletteChange) {
        // recolour() sets palettes on the panel and the list but not on the page, so it does not
        // bring this event about again.
        recolour();
    }
}

void ResourceRulesPage::retranslate() {
    m_back->setToolTip(tr("Back"));
    m_title->setText(tr("Resource rules"));
    m_add->setToolTip(tr("Add rule"));
    m_diagnostics->setToolTip(tr("Diagnostics"));
    m_noRules->setText(tr("No rules set up."));
    m_noSelection->setText(tr("Select or create a rule."));
}

// Icons are pixmaps painted in a fixed colour, so they have to be made again whenever the palette
// changes. The colours are taken from the page's palette, not from the panel's or the list's, so
// repeated calls do not shift a shade further each time.
void ResourceRulesPage::recolour() {
    const QColor ink = palette().color(QPalette::ButtonText);
    m_back->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::back, ink));
    m_add->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::plus, ink));
    m_diagnostics->setIcon(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::checklist, ink));
    // buildPanel() puts a BusyRing into this member, which is what makes the cast valid.
    static_cast<BusyRing*>(m_diagnosticsBusy)->setColour(palette().color(QPalette::Highlight));
    // The panel a shade off the page's background, as a side panel.
    QPalette panel = m_panel->palette();
    const QColor window = palette().color(QPalette::Window);
    // A white window becomes a light grey of about 245, while a dark grey of 40 is raised to about
    // 50.
    panel.setColor(QPalette::Window, window.lightness() > 128 ? window.darker(104) : window.lighter(125));
    m_panel->setPalette(panel);
    // The selected row: a tint of the highlight under the row's own text.
    QPalette list = m_list->palette();
    QColor tint = palette().color(QPalette::Highlight);
    // An alpha of 70 out of 255 is a cover of roughly 27 percent, so the row's text stays
    // readable.
    tint.setAlpha(70);
    list.setColor(QPalette::Highlight, tint);
    // The list takes over the panel's shade, so it does not stand out as a field of its own.
    list.setColor(QPalette::Base, panel.color(QPalette::Window));
    m_list->setPalette(list);
}

// Loading goes before an error, and an error before the content. Both early returns leave the list
// and the details as they were, so these are brought up to date only once a load has succeeded.
void ResourceRulesPage::redraw() {
    const ResourceRulesController& c = *m_controller;
    if (c.loading()) {
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (c.error()) {
        m_errorView->setText(*c.error());
        m_stack->setCurrentWidget(m_errorView);
        return;
    }
    m_stack->setCurrentWidget(m_content);
    m_add->setEnabled(c.canAddRule());
    m_diagnostics->setEnabled(c.canRunDiagnostics());
    m_diagnostics->setVisible(!c.diagnosticsRunning());
    m_diagnosticsBusy->setVisible(c.diagnosticsRunning());
    fillList();
    fillDetails();
}

// Brings the rows in line with the controller's rules, rebuilding them only when the rules or the
// registry differ from those last listed.
void ResourceRulesPage::fillList() {
    const ResourceRulesController& c = *m_controller;
    m_listStack->setCurrentWidget(c.rules().isEmpty() ? static_cast<QWidget*>(m_noRules) : m_list);
    // The rules are compared by value and the registry by address, since the table titles in the
    // rows come from it. resizeEvent() sets the remembered address to null, which matches no
    // registry and so forces a rebuild.
    if (c.rules() == m_listedRules && &c.registry() == m_listedRegistry) {
        // A new selection only: the rows stay (one of them may be what was
        // just clicked).
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            // An empty selection equals no id, so in that case no row matches.
            if (c.selectedRuleId() == item->data(Qt::UserRole).toLongLong()) {
                m_list->setCurrentItem(item);
                break;
            }
        }
        return;
    }
    m_listedRules = c.rules();
    m_listedRegistry = &c.registry();
    m_list->clear();
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const ResourceRuleMeta& rule : c.rules()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, rule.id);
        QWidget* row = ruleRow(rule, c.registry(), ink, m_panel->width());
        item->setSizeHint(QSize(m_panel->width() - 16, row->sizeHint().height()));
        // The list owns the row widget from here, and the clear() of the next rebuild deletes it
        // along with its item.
        m_list->setItemWidget(item, row);
        // Should two rules share an id, the first row is marked, in keeping with selectedRule(),
        // which returns the first match too.
        if (c.selectedRuleId() == rule.id && !m_list->currentItem()) m_list->setCurrentItem(item);
    }
}

// Builds a new details widget on each call instead of updating the old one, so it shows the rule
// and its resources as they stand now.
void ResourceRulesPage::fillDetails() {
    const ResourceRuleMeta* rule = m_controller->selectedRule();
    if (!rule) {
        m_detailsStack->setCurrentWidget(m_noSelection);
        delete m_detailsScroll->takeWidget();
        return;
    }
    ResourceRuleDetails::Actions actions;
    ResourceRulesController* c = m_controller;
    // The actions keep a copy of the rule. The pointer leads into the controller's list, which a
    // reload may replace while the buttons or a dialog still need the rule.
    const ResourceRuleMeta shown = *rule;
    actions.editRule = [c, shown] { c->editRule(shown); };
    actions.deleteRule = [c, shown] { c->deleteRule(shown); };
    actions.addItem = [c, shown] { c->addItem(shown); };
    actions.editItem = [c, shown](const ResourceRuleItemMeta& item) { c->editItem(shown, item); };
    actions.deleteItem = [c](const ResourceRuleItemMeta& item) { c->deleteItem(item); };
    // The old details go later: one of their buttons may be what runs now.
    if (QWidget* old = m_detailsScroll->takeWidget()) old->deleteLater();
    // setWidget() deletes the widget it replaces at once, which is why the old one is taken out
    // beforehand. The scroll area owns the new one.
    m_detailsScroll->setWidget(new ResourceRuleDetails(shown, m_controller->registry(), std::move(actions)));
    m_detailsStack->setCurrentWidget(m_detailsScroll);
}
