/*
 * Edits a form button's action in a Settings pane and, beside it or in a second tab, as JSON code.
 * The handlers write the user's choices into m_form, and most then call rebuild, which brings the
 * widgets, the field rows and the code in line with it. Once the user edits the code, it is no
 * longer written from the form, and submit takes the result from the code instead. submit sets
 * m_result and closes the dialog only after parsing, the form check and the caller's own check
 * have passed.
 */
#include "presentation/features/builder/form_action_dialog.h"

#include "presentation/features/builder/action_field_expr_row.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/features/builder/rule_dialog.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/modal_run.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/widgets/sized_dialog_body.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace builder;

namespace {

QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* muted(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The loop variables a repeated create offers to formulas: i pairs with "{i}", and N with "{n}" in
// lower case. The builder for N gets them, and so do the field rows while repeat is on.
QList<FormulaToken> repeatTokens() {
    return {FormulaToken{QStringLiteral("i"), QStringLiteral("{i}"), FormulaValueType::number, false},
            FormulaToken{QStringLiteral("N"), QStringLiteral("{n}"), FormulaValueType::number, false}};
}

}  // namespace

FormActionDialog::FormActionDialog(FormActionDialogInput input, QWidget* parent, std::optional<QSize> screen)
    : DialogFrame(parent), m_input(std::move(input)), m_form(m_input.prefill) {
    setObjectName(QStringLiteral("formActionDialog"));
    setTitle(tr("Formula button"));
    const auto [size, narrowScreen] = RuleDialog::layoutFor(screen.value_or(SizedDialogBody::roomOf(parent)));
    // Either a small screen or too little room beside the parent is enough for tabs. The field
    // rows follow the same choice through m_compact.
    const bool narrow = narrowScreen || !RuleDialog::panesFitBeside(parent);
    m_compact = narrow;
    // The checkbox state is derived from the prefilled count: "3" turns repeat on, while a missing
    // or blank count leaves it off. This has to come before buildSettings, which reads repeatOn
    // for the checkbox.
    m_form.repeatOn = m_form.repeatCount && !m_form.repeatCount->trimmed().isEmpty();

    auto* settings = new QWidget;
    buildSettings(settings);
    auto* settingsScroll = new QScrollArea;
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setWidget(settings);

    m_code = new CodePanel(14, 20);
    // From the first edit on, syncActionCode leaves the text alone unless forced, and nothing here
    // resets the flag. The old error goes at once because it described the text before the edit.
    connect(m_code, &CodePanel::edited, this, [this] {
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
    // The button runs submit, which decides whether the dialog may close. An action that already
    // has an id is being saved; one without is being created.
    connect(addAcceptButton(m_form.actionId ? tr("Save") : tr("Create"), QStringLiteral("saveButton")),
            &QPushButton::clicked, this, &FormActionDialog::submit);

    // Both panes have to exist by now, since loadInsertFields calls rebuild, which touches the
    // settings widgets and the code panel.
    if (m_form.kind == FormActionKind::createRecord && m_form.createTable) loadInsertFields(*m_form.createTable);
    syncActionCode(true);
    rebuild();
}

// Creates the widgets once and connects them; later changes go through rebuild. Initial texts and
// check marks are set before their signals are connected, because a handler running this early
// would reach widgets that are still null.
void FormActionDialog::buildSettings(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    column->addWidget(caption(pane, tr("Button title")));
    m_title = new QLineEdit(m_form.label, pane);
    m_title->setObjectName(QStringLiteral("formActionTitle"));
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.label = text; });
    column->addWidget(m_title);

    column->addWidget(caption(pane, tr("Action type")));
    m_kind = new QComboBox(pane);
    m_kind->setObjectName(QStringLiteral("formActionKind"));
    m_kind->addItem(tr("Fill field"), int(FormActionKind::updateField));
    m_kind->addItem(tr("Create record"), int(FormActionKind::createRecord));
    // Only the kind changes, so what was entered for the other kind stays in m_form and shows
    // again on switching back. The combo boxes here use activated, which setCurrentIndex does not
    // emit, so rebuild can select entries without running these handlers again.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_form.kind = FormActionKind(m_kind->itemData(index).toInt());
        if (m_form.kind == FormActionKind::createRecord && m_form.createTable) loadInsertFields(*m_form.createTable);
        rebuild();
    });
    column->addWidget(m_kind);

    m_fillPart = new QWidget(pane);
    auto* fill = new QVBoxLayout(m_fillPart);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(caption(m_fillPart, tr("Fill field")));
    m_target = new QComboBox(m_fillPart);
    m_target->setObjectName(QStringLiteral("formActionTarget"));
    for (const FieldRow& field : m_input.fields) m_target->addItem(field.label, field.name);
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_form.targetField = m_target->itemData(index).toString();
        rebuild();
    });
    fill->addWidget(m_target);
    m_formula = new QPushButton(QStringLiteral("ƒ  ") + tr("Configure formula"), m_fillPart);
    m_formula->setObjectName(QStringLiteral("formActionFormula"));
    connect(m_formula, &QPushButton::clicked, this, [this] {
        const std::optional<QString> built =
            FormulaBuilderDialog::build(this, FormulaBuilderArgs{m_input.fields, std::nullopt, m_input.nodes, {}});
        // No formula from the builder leaves the earlier expression in place.
        if (!built) return;
        m_form.expression = *built;
        rebuild();
    });
    fill->addWidget(m_formula, 0, Qt::AlignLeft);
    m_expression = muted(m_fillPart, QStringLiteral("formActionExpression"));
    fill->addWidget(m_expression);
    column->addWidget(m_fillPart);

    m_createPart = new QWidget(pane);
    auto* create = new QVBoxLayout(m_createPart);
    create->setContentsMargins(0, 0, 0, 0);
    create->addWidget(caption(m_createPart, tr("Table")));
    m_table = new QComboBox(m_createPart);
    m_table->setObjectName(QStringLiteral("formActionTable"));
    for (const EntityRow& table : m_input.tables) m_table->addItem(table.title, table.entityKey);
    connect(m_table, &QComboBox::activated, this, [this](int index) {
        m_form.createTable = m_table->itemData(index).toString();
        // The expressions belong to fields of the table picked before, so they go before the new
        // table's fields are loaded.
        m_form.fieldExpressions.clear();
        loadInsertFields(*m_form.createTable);
    });
    create->addWidget(m_table);
    m_repeat = new QCheckBox(tr("Repeat N times"), m_createPart);
    m_repeat->setObjectName(QStringLiteral("formActionRepeat"));
    m_repeat->setChecked(m_form.repeatOn);
    // Turning repeat off keeps repeatCount, so the count shows again when repeat is turned back
    // on.
    connect(m_repeat, &QCheckBox::toggled, this, [this](bool on) {
        m_form.repeatOn = on;
        rebuild();
    });
    create->addWidget(m_repeat);
    m_repeatPart = new QWidget(m_createPart);
    auto* repeat = new QVBoxLayout(m_repeatPart);
    repeat->setContentsMargins(0, 0, 0, 0);
    auto* configureN = new QPushButton(QStringLiteral("↻  ") + tr("Configure N"), m_repeatPart);
    configureN->setObjectName(QStringLiteral("formActionRepeatButton"));
    connect(configureN, &QPushButton::clicked, this, [this] {
        const std::optional<QString> built = FormulaBuilderDialog::build(
            this, FormulaBuilderArgs{m_input.fields, std::nullopt, m_input.nodes, repeatTokens()});
        if (!built) return;
        m_form.repeatCount = *built;
        rebuild();
    });
    repeat->addWidget(configureN, 0, Qt::AlignLeft);
    m_repeatCount = muted(m_repeatPart, QStringLiteral("formActionRepeatCount"));
    repeat->addWidget(m_repeatCount);
    auto* hint = caption(m_repeatPart, tr("Use i and N in field formulas (i = step number)."));
    repeat->addWidget(hint);
    create->addWidget(m_repeatPart);
    m_progress = new QProgressBar(m_createPart);
    // A range of 0 to 0 makes Qt show a busy bar without a percentage, as the loader reports no
    // progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    create->addWidget(m_progress);
    m_fieldList = new QScrollArea(m_createPart);
    m_fieldList->setObjectName(QStringLiteral("formActionFieldList"));
    m_fieldList->setWidgetResizable(true);
    m_fieldList->setFixedHeight(240);
    m_fieldList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    create->addWidget(m_fieldList);
    column->addWidget(m_createPart);

    column->addWidget(caption(pane, tr("Form width")));
    m_width = new QComboBox(pane);
    m_width->setObjectName(QStringLiteral("formActionWidth"));
    // "Auto" carries no item data, which is how the handler below tells it from a real width and
    // stores nullopt. The others carry the fraction: 0.33 is shown as "33%".
    m_width->addItem(tr("Auto"));
    for (const double width : {1.0, 0.5, 0.33, 0.25})
        m_width->addItem(QString::number(qRound(width * 100)) + QLatin1Char('%'), width);
    connect(m_width, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_width->itemData(index);
        m_form.formWidth = value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
        rebuild();
    });
    column->addWidget(m_width);
    m_show = new QCheckBox(tr("Show in form"), pane);
    m_show->setObjectName(QStringLiteral("formActionShow"));
    m_show->setChecked(m_form.showInForm);
    connect(m_show, &QCheckBox::toggled, this, [this](bool on) {
        m_form.showInForm = on;
        rebuild();
    });
    column->addWidget(m_show);
    column->addStretch();
}

// Sets the widgets' state from m_form, then the field rows, then the code. It changes nothing in
// m_form, so handlers have to store their value before calling it.
void FormActionDialog::rebuild() {
    const bool create = m_form.kind == FormActionKind::createRecord;
    m_kind->setCurrentIndex(m_kind->findData(int(m_form.kind)));
    m_fillPart->setVisible(!create);
    m_createPart->setVisible(create);
    // Index -1 leaves the box blank, both when no field is chosen and when findData does not know
    // the stored name. The formula button needs a stored target, whether or not it is in the list.
    m_target->setCurrentIndex(m_form.targetField ? m_target->findData(*m_form.targetField) : -1);
    m_formula->setEnabled(m_form.targetField.has_value());
    m_expression->setText(m_form.expression.value_or(QString()));
    m_expression->setVisible(m_form.expression.has_value());
    m_table->setCurrentIndex(m_form.createTable ? m_table->findData(*m_form.createTable) : -1);
    m_repeatPart->setVisible(m_form.repeatOn);
    const QString count = m_form.repeatCount.value_or(QString());
    m_repeatCount->setText(count);
    m_repeatCount->setVisible(!count.trimmed().isEmpty());
    m_progress->setVisible(m_loading);
    m_fieldList->setVisible(!m_loading && m_form.createTable.has_value());
    // Index 0 is "Auto", so the search starts at 1. qFuzzyCompare allows for rounding only: 0.5
    // selects "50%", but a stored 0.4 matches no entry and shows "Auto", while m_form keeps 0.4.
    int width = 0;
    if (m_form.formWidth)
        for (int i = 1; i < m_width->count(); ++i)
            if (qFuzzyCompare(m_width->itemData(i).toDouble(), *m_form.formWidth)) width = i;
    m_width->setCurrentIndex(width);
    rebuildFieldRows();
    syncActionCode();
}

// Builds the whole list anew, so the rows always match the current expressions, and the i and N
// tokens come and go with repeat. QScrollArea deletes its former widget in setWidget, so no
// pointer to an old row may be kept across a rebuild.
void FormActionDialog::rebuildFieldRows() {
    ActionFieldExprRow::Args shared;
    shared.currentFields = m_input.fields;
    shared.nodes = m_input.nodes;
    if (m_form.repeatOn) shared.extraTokens = repeatTokens();
    shared.compact = m_compact;
    m_fieldList->setWidget(ActionFieldExprRow::makeList(
        m_insertFields, m_form.fieldExpressions, shared, this,
        [this](const QString& field) {
            m_form.clearExpression(field);
            rebuild();
        },
        [this](const QString& field, const QString& expression) {
            m_form.setExpression(field, expression);
            rebuild();
        }));
}

// Fills m_insertFields with the fields a new record can set. The first rebuild runs with m_loading
// set, which hides the list and turns on the busy bar; the second puts the new rows in place. The
// callers pass the string inside m_form.createTable by reference, so that value must stay
// unchanged until the key is looked up below.
void FormActionDialog::loadInsertFields(const QString& entityKey) {
    m_loading = true;
    m_insertFields.clear();
    rebuild();
    QList<FieldRow> loaded;
    try {
        if (m_input.fieldLoader) loaded = m_input.fieldLoader(entityKey);
    } catch (...) {
        // A table whose fields cannot be read offers none; another can be
        // picked.
    }
    // Falls back to "id" when the table is not among the inputs. The primary key is left out of
    // the offered fields: with key "id", the fields id, name and price become name and price.
    QString primaryKey = QStringLiteral("id");
    for (const EntityRow& table : m_input.tables)
        if (table.entityKey == entityKey) primaryKey = table.primaryKey;
    for (const FieldRow& field : loaded)
        if (field.name != primaryKey) m_insertFields << field;
    m_loading = false;
    rebuild();
}

// Writes the code from the form while the user has not edited it; force writes it regardless.
// Equal text is not set again, which leaves the panel untouched on rebuilds that change nothing in
// the code.
void FormActionDialog::syncActionCode(bool force) {
    if (m_codeEdited && !force) return;
    const QString text = FormActionCode::buildActionCode(m_form);
    if (text != m_code->code()) m_code->setCode(text);
}

// Gives nullopt in two cases: the code was never edited, or it cannot be used, and then the reason
// is shown in the code panel. The caller has to look at m_codeEdited to tell them apart.
std::optional<FormActionResult> FormActionDialog::parseActionCodeOrNull() {
    if (!m_codeEdited) return std::nullopt;
    const auto parsed = FormActionCode::parseActionCode(m_code->code(), m_form, m_input.newActionId);
    if (const auto* result = std::get_if<FormActionResult>(&parsed)) return *result;
    switch (std::get<FormActionCodeError>(parsed)) {
    case FormActionCodeError::notJson: m_code->setErrorText(tr("JSON format error.")); break;
    case FormActionCodeError::notObject: m_code->setErrorText(tr("Code must be a JSON object.")); break;
    case FormActionCodeError::noLabel: m_code->setErrorText(tr("label is required.")); break;
    case FormActionCodeError::updateNeedsTargetAndExpr:
        m_code->setErrorText(tr("update_field requires target_field and expr."));
        break;
    case FormActionCodeError::createNeedsTable:
        m_code->setErrorText(tr("create_record requires a table (create.entity)."));
        break;
    case FormActionCodeError::createNeedsFields:
        m_code->setErrorText(tr("create_record requires fields (create.fields)."));
        break;
    }
    return std::nullopt;
}

void FormActionDialog::snack(const QString& text) {
    m_lastSnack = text;
    showLoggedSnackBar(this, SnackBar(text));
}

QString FormActionDialog::refusalText(const FormActionRefusal& refusal) const {
    switch (refusal.kind) {
    case FormActionRefusal::Kind::unknownTable: return tr("create_record requires a table (create.entity).");
    case FormActionRefusal::Kind::repeatTooLarge: return tr("N may be at most 1000.");
    case FormActionRefusal::Kind::sql: break;
    }
    // An sql refusal has no fixed text and shows the message it came with.
    return refusal.message;
}

// Each early return leaves the dialog open and m_result unset, so the user can correct the input
// and press the button again.
void FormActionDialog::submit() {
    m_code->setErrorText(std::nullopt);
    const std::optional<FormActionResult> fromCode = parseActionCodeOrNull();
    // Edited code that does not parse stops here, with its error already shown. Without this test
    // the form's values would be saved in place of what the user wrote.
    if (m_codeEdited && !fromCode) return;
    switch (FormActionCode::checkForm(m_form)) {
    case FormActionFormCheck::incomplete: return;
    case FormActionFormCheck::needsRepeatCount: snack(tr("Specify N for repeat.")); return;
    case FormActionFormCheck::needsFields: snack(tr("create_record requires fields (create.fields).")); return;
    case FormActionFormCheck::passes: break;
    }
    // Parsed code wins over the form. Otherwise the form is used with its existing id, or with a
    // new one made from the label; if no id function was given, the id is empty.
    const FormActionResult result =
        fromCode ? *fromCode
                 : FormActionCode::fromForm(
                       m_form, m_form.actionId ? *m_form.actionId
                                               : (m_input.newActionId ? m_input.newActionId(m_form.label) : QString()));
    // What would not run as stored is refused here, with the dialog open.
    if (m_input.check) {
        if (const std::optional<FormActionRefusal> refusal = m_input.check(result)) {
            m_code->setErrorText(refusalText(*refusal));
            // The refusal is shown in the code panel, which is out of sight while the Settings tab
            // is open. Side by side there are no tabs to switch.
            if (m_split->tabs()) m_split->tabs()->setCurrentIndex(1);
            return;
        }
    }
    m_result = result;
    accept();
}

std::optional<FormActionResult> FormActionDialog::ask(QWidget* parent, const FormActionDialogInput& input) {
    // submit stores m_result just before accept, so a dialog that is cancelled has no result to
    // hand back.
    return ModalRun::ask(new FormActionDialog(input, parent), [](FormActionDialog& dialog) { return dialog.result(); });
}
