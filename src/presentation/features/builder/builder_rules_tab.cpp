/*
 * Draws the selected table's rules and actions as a scrollable list of entries and turns clicks
 * into signals. Everything goes through rebuild: the constructor, setInputs and a language change
 * all call it, and it makes the whole list anew from m_inputs. The headings and add buttons are
 * then arranged by applyWidth, which also runs on every resize. Requests from an entry are queued,
 * because handling one can replace the list that holds the entry.
 */
#include "presentation/features/builder/builder_rules_tab.h"

#include "application/builder/action_step_reader.h"
#include "presentation/utils/style_icons.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

using namespace builder;

namespace {

// The first field with this name wins; a name that no field has gives an empty string.
QString labelOf(const QString& name, const QList<FieldRow>& fields) {
    for (const FieldRow& field : fields)
        if (field.name == name) return field.label;
    return {};
}

void makeHeading(QLabel* label) {
    QFont font = label->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
}

// Heading and button: one row when wide (the button at the right end),
// the button under the heading at the left when narrow.
void placeHeader(QBoxLayout* header, bool narrow) {
    // The header members are null until they are built, and a resize may ask for a placement
    // before that.
    if (!header) return;
    header->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Relies on the order in which both headers are filled: heading 0, stretch 1, button 2. An
    // item added before the button would shift this index.
    QWidget* button = header->itemAt(2)->widget();
    // The | binds tighter than the ?:, so the wide case gets both flags, right and vertically
    // centred.
    header->setAlignment(button, narrow ? Qt::AlignLeft : Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

BuilderRulesTab::BuilderRulesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderRulesTab"));
    m_stack = new QStackedLayout(this);

    m_noTable = new QLabel(this);
    m_noTable->setObjectName(QStringLiteral("rulesNoTable"));
    m_noTable->setAlignment(Qt::AlignCenter);
    m_noTable->setWordWrap(true);
    m_stack->addWidget(m_noTable);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_rulesHeader = new QBoxLayout(QBoxLayout::LeftToRight);
    m_rulesHeader->setSpacing(8);
    m_rulesHeading = new QLabel(m_content);
    m_rulesHeading->setObjectName(QStringLiteral("rulesHeading"));
    makeHeading(m_rulesHeading);
    m_addRule = new QPushButton(StyleIcons::standard(style(), QStyle::SP_FileDialogNewFolder), QString(), m_content);
    m_addRule->setObjectName(QStringLiteral("rulesAddRule"));
    connect(m_addRule, &QPushButton::clicked, this, &BuilderRulesTab::createRuleRequested);
    m_rulesHeader->addWidget(m_rulesHeading, 1);
    m_rulesHeader->addStretch(0);
    m_rulesHeader->addWidget(m_addRule);
    column->addLayout(m_rulesHeader);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("rulesScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);
    m_stack->addWidget(m_content);
    // Fills in the texts and the first list; with the default inputs there is no table, so the
    // note is shown.
    rebuild();
}

// Replaces all four inputs together, so entries are never drawn from the rules of one table and
// the fields of another.
void BuilderRulesTab::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    rebuild();
}

// The label changes the wording, and its meaning depends on the scope. With the label Status,
// "field" gives "Block edit: Status", but "record" gives "Block record edit (except: Status)",
// where the field is the exception. "delete" ignores the label, and a scope not known here gives
// "Rule".
QString BuilderRulesTab::ruleTitle(const QString& scope, const std::optional<QString>& fieldLabel) {
    if (scope == QLatin1String("field")) return fieldLabel ? tr("Block edit: ") + *fieldLabel : tr("Block field edit");
    if (scope == QLatin1String("record"))
        return fieldLabel ? tr("Block record edit (except: ") + *fieldLabel + QLatin1Char(')')
                          : tr("Block record edit");
    if (scope == QLatin1String("delete")) return tr("Block record delete");
    return tr("Rule");
}

QString BuilderRulesTab::ruleEntryTitle(const RuleRow& rule, const QList<FieldRow>& fields) {
    // A rule without a field name must pass nullopt, not an empty label: only nullopt selects the
    // wording without a field.
    return ruleTitle(rule.scope,
                     rule.fieldName ? std::optional<QString>(labelOf(*rule.fieldName, fields)) : std::nullopt);
}

// Joins the parts that are present, so no separator stands alone. A record rule with the condition
// "total > 0", the excluded field Note and the message Closed gives "total > 0 | Exceptions: Note
// | Message: Closed". Exceptions are shown for the scope "record" only. With no parts the result
// is empty, and entry hides the line.
QString BuilderRulesTab::ruleEntrySubtitle(const RuleRow& rule, const QList<FieldRow>& fields) {
    QStringList parts;
    if (!rule.whenExpr.isEmpty()) parts << rule.whenExpr;
    if (rule.scope == QLatin1String("record") && !rule.excludedFields.isEmpty()) {
        QStringList labels;
        for (const QString& name : rule.excludedFields) labels << labelOf(name, fields);
        parts << tr("Exceptions: ") + labels.join(QStringLiteral(", "));
    }
    if (rule.message && !rule.message->isEmpty()) parts << tr("Message: ") + *rule.message;
    return parts.join(QStringLiteral(" | "));
}

bool BuilderRulesTab::listsAction(const ActionRuleRow& row) {
    return !row.fieldName && (row.event == QLatin1String("create") || row.event == QLatin1String("delete"));
}

QString BuilderRulesTab::actionEntryTitle(const ActionRuleRow& row) {
    const std::optional<ActionRuleInfo> info = ActionStepReader::extractActionRuleInfo(row.actionsJson);
    // The action's id stands in when the steps give no info, no label or an empty one.
    const QString label = info && info->label && !info->label->isEmpty() ? *info->label : row.actionId;
    // Only "create" is tested, so this relies on rows that passed listsAction. The second argument
    // of tr keeps these words apart from the menu's "Delete" for translators.
    return label + QStringLiteral(" — ") +
           (row.event == QLatin1String("create") ? tr("Create", "action event") : tr("Delete", "action event"));
}

QString BuilderRulesTab::actionEntrySubtitle(const ActionRuleRow& row) {
    // Must come first: without it, steps that yield no info would fall through to "Create record"
    // below.
    if (!ActionStepReader::readable(row.actionsJson)) return tr("The stored steps cannot be read");
    const std::optional<ActionRuleInfo> info = ActionStepReader::extractActionRuleInfo(row.actionsJson);
    return info && info->kind == QLatin1String("delete") ? tr("Delete records") : tr("Create record");
}

QLabel* BuilderRulesTab::centred(const QString& text, const QString& objectName) {
    // Made without a parent; the layout it is added to gives it one.
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Returns a frame without a parent, which the caller must add to a layout. The trailing widget may
// be null; otherwise the frame takes it over.
QWidget* BuilderRulesTab::entry(const QString& title, const QString& subtitle, QWidget* trailing,
                                const std::function<void()>& onEdit, const std::function<void()>& onDelete) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, frame);
    titleLabel->setObjectName(QStringLiteral("rulesEntryTitle"));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new QLabel(subtitle, frame);
    subtitleLabel->setObjectName(QStringLiteral("rulesEntrySubtitle"));
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    // A hidden label takes no room in the layout, so an entry without a subtitle is just one text
    // high.
    subtitleLabel->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(frame);
        row->addWidget(trailing);
    }
    auto* menuButton = new QToolButton(frame);
    menuButton->setObjectName(QStringLiteral("rulesEntryMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button as parent is what deletes the menu with the
    // entry.
    auto* menu = new QMenu(menuButton);
    QAction* edit = menu->addAction(tr("Edit"));
    edit->setObjectName(QStringLiteral("rulesEntryEdit"));
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("rulesEntryDelete"));
    // Queued: the operation's reload rebuilds the tab and this entry.
    connect(edit, &QAction::triggered, this,
            [this, onEdit] { QMetaObject::invokeMethod(this, onEdit, Qt::QueuedConnection); });
    // The queued call holds its own copy of onDelete and so does not depend on the entry still
    // being there when it runs.
    connect(remove, &QAction::triggered, this,
            [this, onDelete] { QMetaObject::invokeMethod(this, onDelete, Qt::QueuedConnection); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    return frame;
}

QWidget* BuilderRulesTab::ruleEntry(const RuleRow& rule) {
    auto* toggle = new QCheckBox;
    toggle->setObjectName(QStringLiteral("rulesEntrySwitch"));
    // Set before the signal is connected; the other way round, drawing an enabled rule would
    // already request a toggle.
    toggle->setChecked(rule.enabled);
    // The rule is captured by value, since setInputs may replace m_inputs before the queued call
    // runs.
    connect(toggle, &QCheckBox::toggled, this, [this, rule](bool on) {
        QMetaObject::invokeMethod(
            this, [this, rule, on] { emit toggleRuleRequested(rule, on); }, Qt::QueuedConnection);
    });
    QWidget* widget = entry(
        ruleEntryTitle(rule, m_inputs.fields), ruleEntrySubtitle(rule, m_inputs.fields), toggle,
        [this, rule] { emit editRuleRequested(rule); }, [this, rule] { emit deleteRuleRequested(rule); });
    widget->setObjectName(QStringLiteral("rulesRuleEntry"));
    return widget;
}

QWidget* BuilderRulesTab::actionEntry(const ActionRuleRow& row) {
    QWidget* widget = entry(
        actionEntryTitle(row), actionEntrySubtitle(row), nullptr, [this, row] { emit editActionRuleRequested(row); },
        [this, row] { emit deleteActionRuleRequested(row); });
    widget->setObjectName(QStringLiteral("rulesActionEntry"));
    return widget;
}

void BuilderRulesTab::rebuild() {
    // A table with an empty key counts as none.
    const bool hasTable = m_inputs.entity && !m_inputs.entity->entityKey.isEmpty();
    m_noTable->setText(tr("Create a table to add rules."));
    m_stack->setCurrentWidget(hasTable ? static_cast<QWidget*>(m_content) : m_noTable);
    // Set here and not in the constructor, so that a language change renews these texts as well.
    m_rulesHeading->setText(tr("Access rules: ") + (m_inputs.entity ? m_inputs.entity->title : QString()));
    m_addRule->setText(tr("Add rule"));

    // The list starts without a parent and is handed to the scroll area only when it is complete.
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("rulesList"));
    auto* column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (m_inputs.rules.isEmpty()) column->addWidget(centred(tr("No rules yet."), QStringLiteral("rulesNoRules")));
    for (const RuleRow& rule : m_inputs.rules) column->addWidget(ruleEntry(rule));

    auto* divider = new QFrame(m_list);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    m_actionsHeader = new QBoxLayout(QBoxLayout::LeftToRight);
    m_actionsHeader->setSpacing(8);
    m_actionsHeading = new QLabel(tr("Actions on create/delete"), m_list);
    m_actionsHeading->setObjectName(QStringLiteral("rulesActionsHeading"));
    makeHeading(m_actionsHeading);
    m_addAction =
        new QPushButton(StyleIcons::standard(style(), QStyle::SP_FileDialogNewFolder), tr("Add action"), m_list);
    m_addAction->setObjectName(QStringLiteral("rulesAddAction"));
    connect(m_addAction, &QPushButton::clicked, this, &BuilderRulesTab::createActionRuleRequested);
    m_actionsHeader->addWidget(m_actionsHeading, 1);
    m_actionsHeader->addStretch(0);
    m_actionsHeader->addWidget(m_addAction);
    column->addLayout(m_actionsHeader);

    if (m_inputs.actionRules.isEmpty())
        column->addWidget(centred(tr("No actions yet."), QStringLiteral("rulesNoActions")));
    // The inputs may hold rows for other events or for single fields; those get no entry.
    for (const ActionRuleRow& row : m_inputs.actionRules)
        if (listsAction(row)) column->addWidget(actionEntry(row));
    column->addStretch(1);

    // The old list goes with its entries.
    m_scroll->setWidget(m_list);
    // The actions header is new and starts as a row, and a rebuild need not bring a resize, so a
    // narrow tab has to be arranged here.
    applyWidth();
}

void BuilderRulesTab::applyWidth() {
    // At 559 px the buttons stand under the headings, at 560 px beside them.
    const bool narrow = width() < kNarrowBelow;
    placeHeader(m_rulesHeader, narrow);
    placeHeader(m_actionsHeader, narrow);
}

void BuilderRulesTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
}

void BuilderRulesTab::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}
