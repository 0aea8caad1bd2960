/*
 * Edits one rule in two panes: a settings form that writes into `m_form`, and a code text
 * generated from it. Scope, field, exception and enabled changes run `rebuild`, which redraws the
 * dependent widgets and regenerates the code; typed condition and message text only updates
 * `m_form` until the next rebuild. An edit in the code pane sets `m_codeEdited`; from then on the
 * form no longer overwrites the code, and `save` takes the rule from the parsed text. `save`
 * accepts only after the code, form and optional condition checks have passed.
 */
#include "presentation/features/builder/rule_dialog.h"

#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/utils/modal_run.h"
#include "presentation/widgets/record_form/form_flow_layout.h"
#include "presentation/widgets/sized_dialog_body.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace builder;

namespace {

// A plain text field `minLines` to `maxLines` lines high.
QPlainTextEdit* linesField(QWidget* parent, int minLines, int maxLines, const QString& objectName) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    // Tab moves on to the next widget instead of inserting a tab character.
    edit->setTabChangesFocus(true);
    const int line = QFontMetrics(edit->font()).lineSpacing();
    // Room around the lines: with a document margin of 4 and a frame of 1 this is 8 + 2 + 4 = 14
    // px, so two lines of 16 px need 46 px.
    const int chrome = 2 * int(edit->document()->documentMargin()) + 2 * edit->frameWidth() + 4;
    edit->setMinimumHeight(minLines * line + chrome);
    edit->setMaximumHeight(maxLines * line + chrome);
    return edit;
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Gives the body size and whether the screen counts as narrow, judged by its shorter side: 1280 x
// 800 gives 920 x 560 and false, while 400 x 800 gives 352 x 496 and true.
std::pair<QSize, bool> RuleDialog::layoutFor(QSize screen) {
    if (std::min(screen.width(), screen.height()) >= 600) return {QSize(920, 560), false};
    // The clamps matter on very small screens: 320 x 480 works out at 281 x 297 and is raised to
    // 300 x 320.
    return {QSize(std::clamp(int(screen.width() * 0.88), 300, 560), std::clamp(int(screen.height() * 0.62), 320, 560)),
            true};
}

bool RuleDialog::panesFitBeside(const QWidget* parent) {
    // With no window to measure, the panes are taken to fit.
    if (!parent || !parent->window()) return true;
    // The dialog frame keeps 48 px of the window free and has 24 px margins
    // on each side; the panes stand 16 px apart.
    return parent->window()->width() - 48 - 2 * 24 >= 2 * kMinPaneWidth + 16;
}

// `m_form` is initialised from `m_input`, not from the moved-from parameter, so `m_input` has to
// be declared before it in the class. A given `screen` replaces the room measured from the parent.
RuleDialog::RuleDialog(RuleDialogInput input, QWidget* parent, std::optional<QSize> screen)
    : DialogFrame(parent), m_input(std::move(input)), m_form(RuleForm::initial(m_input.prefill)) {
    setObjectName(QStringLiteral("ruleDialog"));
    setTitle(tr("Rule"));
    const auto [size, narrowScreen] = layoutFor(screen.value_or(SizedDialogBody::roomOf(parent)));
    // A slim parent window also forces tabs on a large screen; that second test changes the
    // arrangement only, not the size.
    const bool narrow = narrowScreen || !panesFitBeside(parent);

    auto* settings = new QWidget;
    buildSettings(settings);
    auto* settingsScroll = new QScrollArea;
    settingsScroll->setObjectName(QStringLiteral("ruleSettingsScroll"));
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setWidget(settings);

    m_code = new CodePanel(12, 16);
    connect(m_code, &CodePanel::edited, this, [this] {
        // None of the methods here clears this mark, so later form changes leave the typed code
        // alone. The error text described the code before this edit, so it is removed.
        m_codeEdited = true;
        m_code->setErrorText(std::nullopt);
    });
    auto* codeScroll = new QScrollArea;
    codeScroll->setWidgetResizable(true);
    codeScroll->setFrameShape(QFrame::NoFrame);
    codeScroll->setWidget(m_code);

    m_split = new ResponsiveDialogSplit(narrow, tr("Settings"), tr("Code"), settingsScroll, codeScroll);
    m_split->setMinimumHeight(size.height());
    setBody(m_split, size.width(), size.height());
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this, &RuleDialog::save);

    syncRuleCode(true);
    rebuild();
}

// Runs before `m_code` exists, so nothing in here may reach `rebuild`, which uses it. That is why
// the check box gets its starting state before `toggled` is connected, and why the combos listen
// to `activated`, which setting an index from code does not emit.
void RuleDialog::buildSettings(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    column->addWidget(caption(pane, tr("Type")));
    m_scope = new QComboBox(pane);
    m_scope->setObjectName(QStringLiteral("ruleScope"));
    m_scope->addItem(tr("Block field edit"), QStringLiteral("field"));
    m_scope->addItem(tr("Block record edit"), QStringLiteral("record"));
    m_scope->addItem(tr("Block record delete"), QStringLiteral("delete"));
    // A scope typed elsewhere shows as itself.
    if (m_scope->findData(m_form.scope) < 0) m_scope->addItem(m_form.scope, m_form.scope);
    // The entry added above for an unlisted scope means that a match is found here.
    m_scope->setCurrentIndex(m_scope->findData(m_form.scope));
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        m_form.setScope(m_scope->itemData(index).toString());
        rebuild();
    });
    column->addWidget(m_scope);

    m_fieldLabel = caption(pane, tr("Field"));
    column->addWidget(m_fieldLabel);
    m_field = new QComboBox(pane);
    m_field->setObjectName(QStringLiteral("ruleField"));
    for (const FieldRow& field : m_input.fields) m_field->addItem(field.label, field.name);
    connect(m_field, &QComboBox::activated, this, [this](int index) {
        m_form.field = m_field->itemData(index).toString();
        rebuild();
    });
    column->addWidget(m_field);

    m_exceptions = new QWidget(pane);
    m_exceptions->setObjectName(QStringLiteral("ruleExceptions"));
    auto* exceptionsColumn = new QVBoxLayout(m_exceptions);
    exceptionsColumn->setContentsMargins(0, 0, 0, 0);
    exceptionsColumn->addWidget(caption(m_exceptions, tr("Exceptions (fields that can be changed)")));
    m_chips = new QWidget(m_exceptions);
    m_chips->setObjectName(QStringLiteral("ruleExceptionChips"));
    exceptionsColumn->addWidget(m_chips);
    auto* select = new QPushButton(tr("Select fields"), m_exceptions);
    select->setObjectName(QStringLiteral("ruleSelectFields"));
    connect(select, &QPushButton::clicked, this, &RuleDialog::pickExceptions);
    exceptionsColumn->addWidget(select, 0, Qt::AlignLeft);
    column->addWidget(m_exceptions);

    column->addWidget(caption(pane, tr("Condition (SQL expression)")));
    m_when = linesField(pane, 2, 4, QStringLiteral("ruleWhen"));
    m_when->setPlainText(m_form.when);
    // Typed text reaches the Code pane with the next rebuild.
    connect(m_when, &QPlainTextEdit::textChanged, this, [this] { m_form.when = m_when->toPlainText(); });
    column->addWidget(m_when);
    auto* builderButton = new QPushButton(QStringLiteral("ƒ  ") + tr("Condition builder"), pane);
    builderButton->setObjectName(QStringLiteral("ruleConditionBuilder"));
    connect(builderButton, &QPushButton::clicked, this, &RuleDialog::openConditionBuilder);
    column->addWidget(builderButton, 0, Qt::AlignLeft);

    column->addWidget(caption(pane, tr("User message")));
    m_message = linesField(pane, 1, 2, QStringLiteral("ruleMessage"));
    m_message->setPlainText(m_form.message);
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { m_form.message = m_message->toPlainText(); });
    column->addWidget(m_message);

    m_enabled = new QCheckBox(tr("Enabled"), pane);
    m_enabled->setObjectName(QStringLiteral("ruleEnabled"));
    m_enabled->setChecked(m_form.enabled);
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        m_form.enabled = on;
        rebuild();
    });
    column->addWidget(m_enabled);
    column->addStretch();
}

// A name that none of the fields carries gives an empty label.
QString RuleDialog::fieldLabel(const QString& name) const {
    for (const FieldRow& field : m_input.fields)
        if (field.name == name) return field.label;
    return {};
}

void RuleDialog::rebuild() {
    const bool fieldScope = m_form.scope == QLatin1String("field");
    m_fieldLabel->setVisible(fieldScope);
    m_field->setVisible(fieldScope);
    // -1 shows no selection, both when no field is stored and when the stored name is not in the
    // list.
    m_field->setCurrentIndex(m_form.field ? m_field->findData(*m_form.field) : -1);
    m_exceptions->setVisible(m_form.scope == QLatin1String("record"));

    // A widget can have only one layout, so the old one must go before the new flow layout is
    // installed. Deleting a layout leaves its widgets alive; the next line deletes those.
    delete m_chips->layout();
    // Direct children only: deeper widgets are destroyed along with their parents and would
    // otherwise be deleted twice.
    qDeleteAll(m_chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* flow = new FormFlowLayout(6, 6, m_chips);
    if (m_form.excludedFields.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("—"), m_chips);
        none->setForegroundRole(QPalette::PlaceholderText);
        flow->addWidget(none, [](double) { return -1.0; });
    }
    for (qsizetype i = 0; i < m_form.excludedFields.size(); ++i) {
        auto* chip = new QToolButton(m_chips);
        chip->setObjectName(QStringLiteral("ruleExceptionChip"));
        chip->setText(fieldLabel(m_form.excludedFields.at(i)) + QStringLiteral("  ✕"));
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The handler captures the name rather than the index, which could point at another entry
        // once the list has changed.
        const QString name = m_form.excludedFields.at(i);
        connect(chip, &QToolButton::clicked, this, [this, name] {
            m_form.excludedFields.removeOne(name);
            // After the click has been handled: the chip goes with the rebuild.
            QMetaObject::invokeMethod(this, &RuleDialog::rebuild, Qt::QueuedConnection);
        });
        flow->addWidget(chip, [](double) { return -1.0; });
    }
    syncRuleCode();
}

void RuleDialog::pickExceptions() {
    const std::optional<QStringList> picked =
        MultiFieldPickerDialog::pick(this, m_input.fields, m_form.excludedFields, tr("Exceptions"));
    // No value leaves the exceptions as they are, while a picked empty list clears them.
    if (!picked) return;
    m_form.excludedFields = *picked;
    rebuild();
}

void RuleDialog::openConditionBuilder() {
    // A condition of blanks alone counts as none, so the builder is given nullopt instead of an
    // empty expression.
    const QString current = m_form.when.trimmed();
    const std::optional<QString> built = FormulaBuilderDialog::build(
        this,
        FormulaBuilderArgs{
            m_input.fields, current.isEmpty() ? std::nullopt : std::optional<QString>(current), m_input.nodes, {}});
    if (!built) return;
    // Setting the text fires `textChanged`, which stores it in `m_form.when` before `rebuild`
    // generates the code from the form.
    m_when->setPlainText(*built);
    rebuild();
}

// Edited code is kept unless `force` is set, and text that is already equal is not set again.
void RuleDialog::syncRuleCode(bool force) {
    if (m_codeEdited && !force) return;
    const QString text = RuleCode::buildRuleCode(m_form);
    if (text != m_code->code()) m_code->setCode(text);
}

// Nullopt has two meanings: the code was never edited, or it did not parse and the pane now shows
// why. `save` tells them apart by `m_codeEdited`.
std::optional<RuleResult> RuleDialog::parseRuleCodeOrNull() {
    if (!m_codeEdited) return std::nullopt;
    const auto parsed = RuleCode::parseRuleCode(m_code->code(), m_form);
    // get_if gives null when the variant holds the error, so the std::get below is reached only
    // with an error inside.
    if (const auto* rule = std::get_if<RuleResult>(&parsed)) return *rule;
    switch (std::get<RuleCodeError>(parsed)) {
    case RuleCodeError::notJson: m_code->setErrorText(tr("JSON format error.")); break;
    case RuleCodeError::notObject: m_code->setErrorText(tr("Rule code must be a JSON object.")); break;
    case RuleCodeError::noCondition: m_code->setErrorText(tr("when is required.")); break;
    case RuleCodeError::noField: m_code->setErrorText(tr("field is required for scope=field.")); break;
    }
    return std::nullopt;
}

void RuleDialog::save() {
    // Cleared first, so a message seen after this attempt belongs to it and not to an earlier one.
    m_code->setErrorText(std::nullopt);
    const std::optional<RuleResult> fromCode = parseRuleCodeOrNull();
    if (m_codeEdited && !fromCode) return;
    if (!RuleCode::formPasses(m_form)) return;
    // Edited code takes precedence over the form; without an edit `fromCode` is empty and the form
    // supplies the rule.
    const RuleResult rule = fromCode.value_or(RuleCode::fromForm(m_form));
    // A condition the record side cannot run would never block: refused here.
    if (m_input.checkCondition) {
        if (const std::optional<QString> refusal = m_input.checkCondition(rule.when)) {
            m_code->setErrorText(*refusal);
            // The refusal is written in the code pane, which may be the hidden tab, so page 1 is
            // brought forward. Side by side there are no tabs and the pointer is null.
            if (m_split->tabs()) m_split->tabs()->setCurrentIndex(1);
            return;
        }
    }
    m_result = rule;
    accept();
}

std::optional<RuleResult> RuleDialog::ask(QWidget* parent, const RuleDialogInput& input) {
    // No screen size is passed, so the constructor measures the room from `parent`.
    return ModalRun::ask(new RuleDialog(input, parent), [](RuleDialog& dialog) { return dialog.result(); });
}
