/*
 * Edits one field's settings in two views of the same data: a pane of widgets and a JSON text.
 * m_settings is the shared state; the widgets write into it, and most structural changes then call
 * rebuild, which makes the whole pane anew and refreshes the text. Once the user types in the
 * text, m_codeEdited stops that refresh and save parses the text instead of taking m_settings.
 * Before the dialog closes, the result must pass the caller's check, if there is one.
 */
#include "presentation/features/builder/edit_field_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/lookup_settings_section.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/features/builder/trigger_row_editor.h"
#include "presentation/widgets/sized_dialog_body.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace builder;

namespace {

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

QLabel* heading(const QString& text, QWidget* parent, QFont::Weight weight = QFont::Bold) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// The space between the panes standing side by side (ResponsiveDialogSplit).
constexpr int kPaneGap = 16;

// Shown text and stored fraction. The combo is filled in this order and its index is used to look
// up the fraction, so the two must stay in step.
const QList<std::pair<const char*, double>> kWidths{{"100%", 1.0}, {"75%", 0.75}, {"66%", 0.66},
                                                    {"50%", 0.5},  {"33%", 0.33}, {"25%", 0.25}};

}  // namespace

// The shorter side decides: 1280x800 gives 920x560 with the panes side by side. 400x800 gives
// 352x496 with tabs, and 900x400 is held by the limits to 560x320.
EditFieldDialogLayout EditFieldDialog::layoutFor(QSize screen) {
    if (std::min(screen.width(), screen.height()) >= 600) return {QSize(920, 560), false};
    return {QSize(std::clamp(int(screen.width() * 0.88), 300, 560), std::clamp(int(screen.height() * 0.62), 320, 560)),
            true};
}

EditFieldDialog::EditFieldDialog(EditFieldInputs inputs, Check check, QWidget* parent, std::optional<QSize> screen)
    : DialogFrame(parent), m_inputs(std::move(inputs)), m_check(std::move(check)) {
    setObjectName(QStringLiteral("editFieldDialog"));
    setTitle(tr("Field"));
    // A given size takes the place of the measured one, so the layout can be chosen without a real
    // screen of that size.
    const QSize screenSize = screen.value_or(SizedDialogBody::roomOf(parent));
    m_layout = layoutFor(screenSize);
    // Must come before buildSettings, which reads everything it shows from m_settings.
    m_settings = EditFieldSettings::initial(m_inputs.field, m_inputs.lookup, m_inputs.computedFormula,
                                            m_inputs.baseFilter, m_inputs.crossFilter, m_inputs.triggers);

    m_settingsScroll = new QScrollArea;
    m_settingsScroll->setObjectName(QStringLiteral("editFieldSettingsScroll"));
    m_settingsScroll->setWidgetResizable(true);
    m_settingsScroll->setFrameShape(QFrame::NoFrame);
    m_settingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_content = buildSettings();
    if (!m_layout.narrow) {
        // Side by side only when the window leaves each pane room for the
        // Settings content (its rows stand in one line there); else tabs.
        const int room = SizedDialogBody::roomFor(parent, screenSize, m_layout.content.width());
        // Applies the style first; otherwise the size hint could rest on fonts and margins that
        // are not the final ones.
        m_content->ensurePolished();
        // A room of 920 leaves (920 - 16) / 2 = 452 for each pane. Content 440 wide with a 16 px
        // scroll bar needs 456, so the dialog goes over to tabs.
        const int pane = (room - kPaneGap) / 2;
        if (m_content->minimumSizeHint().width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) > pane) {
            m_layout = {QSize(std::clamp(room, 300, 560), m_layout.content.height()), true};
            // Built again because the pane's parts read m_layout.narrow while they are made. The
            // old one has no parent yet and none of its signals is running, so it can be deleted
            // at once.
            delete m_content;
            m_content = buildSettings();
        }
    }

    m_code = new CodePanel(18, 24);
    connect(m_code, &CodePanel::edited, this, [this] {
        // From the first keystroke on, the text is what gets saved, and changes in the settings
        // pane no longer overwrite it.
        m_codeEdited = true;
        // The message belonged to the text before this edit.
        m_code->setErrorText(std::nullopt);
    });
    auto* codeScroll = new QScrollArea;
    codeScroll->setObjectName(QStringLiteral("editFieldCodeScroll"));
    codeScroll->setWidgetResizable(true);
    codeScroll->setFrameShape(QFrame::NoFrame);
    codeScroll->setWidget(m_code);

    m_split = new ResponsiveDialogSplit(m_layout.narrow, tr("Settings"), tr("Code"), m_settingsScroll, codeScroll);
    m_saveError = new QLabel;
    m_saveError->setObjectName(QStringLiteral("editFieldSaveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_saveError->hide();
    setBody(new SizedDialogBody(m_layout.content, m_split, m_saveError), m_layout.content.width(),
            m_layout.content.height());
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this,
            &EditFieldDialog::save);

    m_settingsScroll->setWidget(m_content);
    // Fills the text for the first time. setCode does not report an edit, so m_codeEdited stays
    // false.
    syncCodeFromState(true);
}

void EditFieldDialog::rebuild() {
    // The old pane goes later: the change that asked may come from one of
    // its own widgets.
    QWidget* old = m_settingsScroll->takeWidget();
    // takeWidget passes the ownership to the caller, so the scroll area will not delete the old
    // pane.
    if (old) old->deleteLater();
    m_content = buildSettings();
    m_settingsScroll->setWidget(m_content);
    // The text follows once control is back in the event loop, after the handler that asked has
    // finished. The dialog is the timer's context object, so its destruction cancels the call.
    if (!m_codeEdited)
        QTimer::singleShot(0, this, [this] {
            // Save may have closed the dialog between the request and this call.
            if (!m_closed) syncCodeFromState();
        });
}

// An edited text is kept unless force is set, so a call that was queued before the user began
// typing does no harm to it.
void EditFieldDialog::syncCodeFromState(bool force) {
    if (m_codeEdited && !force) return;
    const QString text = FieldCode::codeText(m_settings);
    // Writing the same text again would still reset the cursor and the undo history.
    if (text != m_code->code()) m_code->setCode(text);
}

// The switch has no default, so a compiler can warn when a new error gets no text here.
QString EditFieldDialog::codeErrorText(FieldCodeError error) const {
    switch (error) {
    case FieldCodeError::jsonFormat: return tr("JSON format error.");
    case FieldCodeError::notObject: return tr("Field code must be a JSON object.");
    case FieldCodeError::labelRequired: return tr("label is required.");
    case FieldCodeError::invalidName:
        return tr(
            "Use letters, digits and underscores without spaces. The technical name must be no longer than 63 "
            "UTF-8 bytes; the display label may contain spaces.");
    case FieldCodeError::typeChanged:
        return tr("Changing type is temporarily disabled. Delete the field and create it again.");
    }
    return {};
}

// Runs in stages, each of which can leave the dialog open: parse an edited text, require a label,
// ask the check. m_result is set only when all of them have passed.
void EditFieldDialog::save() {
    m_code->setErrorText(std::nullopt);
    m_saveError->hide();
    FieldCodeParse parsed;
    if (m_codeEdited) {
        parsed = FieldCode::parse(m_code->code(), m_settings, m_inputs.lookupTree.nodes);
        if (parsed.error) {
            m_code->setErrorText(codeErrorText(*parsed.error));
            // Makes the settings pane anew from m_settings. The text stays as the user typed it,
            // because m_codeEdited is set here.
            rebuild();
            return;
        }
    }
    if (m_settings.label.trimmed().isEmpty()) return;
    // parsed.result is empty when the text was not edited; the result then comes from the
    // settings.
    const EditFieldResult result = parsed.result ? *parsed.result : m_settings.result(m_inputs.lookupTree.nodes);
    if (m_check) {
        // A value returned by the check means a refusal, no value means consent.
        if (const std::optional<FieldSaveRefusal> refusal = m_check(result)) {
            // A refusal without a text of its own is shown as a path that leads to no field. If it
            // names a trigger target, the target goes into the message as well.
            const QString error = refusal->error.value_or(tr("the path leads to no field"));
            m_saveError->setText(refusal->triggerTarget
                                     ? tr("Trigger target cannot be used: %1 (%2)").arg(*refusal->triggerTarget, error)
                                     : error);
            m_saveError->show();
            return;
        }
    }
    m_result = result;
    // Set before accept, so that a refresh still waiting in the event loop does nothing.
    m_closed = true;
    accept();
}

std::optional<QString> EditFieldDialog::runFormulaBuilder(const std::optional<QString>& initial) {
    // The nodes are asked for when a formula is first opened and then kept, so a dialog in which
    // no formula is opened never pays for them. Without a provider the list is empty.
    if (!m_formulaNodes) m_formulaNodes = m_inputs.formulaNodes ? m_inputs.formulaNodes() : QList<PathNode>();
    return FormulaBuilderDialog::build(this, FormulaBuilderArgs{m_inputs.formulaFields, initial, *m_formulaNodes, {}});
}

// Makes the pane from m_settings alone, so it can be called at any time to show the current state.
// Text fields only store what is typed, since a rebuild would replace the field under the cursor;
// switches, the width and the formulas rebuild. Initial values are set before the handlers are
// connected, or through signals that only the user triggers.
QWidget* EditFieldDialog::buildSettings() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("editFieldSettings"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    column->addWidget(mutedLabel(tr("Name: ") + m_settings.name, pane));

    QLineEdit* label = addLabelledField(column, pane, tr("Label"));
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setText(m_settings.label);
    connect(label, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.label = text; });

    auto* typeCaption = new QLabel(tr("Type"), pane);
    column->addWidget(typeCaption);
    auto* type = new QComboBox(pane);
    type->setObjectName(QStringLiteral("fieldType"));
    const QList<std::pair<QString, QString>> types{{tr("Text"), QStringLiteral("text")},
                                                   {tr("Text (multiline)"), QStringLiteral("text_multiline")},
                                                   {tr("Number (integer)"), QStringLiteral("int")},
                                                   {tr("Number"), QStringLiteral("real")},
                                                   {tr("Yes/No"), QStringLiteral("bool")},
                                                   {tr("Date"), QStringLiteral("date")},
                                                   {tr("Date+Time"), QStringLiteral("datetime")},
                                                   {tr("Date+Time+TZ"), QStringLiteral("datetime_tz")}};
    for (const auto& [text, value] : types) type->addItem(text, value);
    // A type outside the list is added under its own name, so the combo shows it instead of an
    // empty choice.
    if (type->findData(m_settings.type) < 0) type->addItem(m_settings.type, m_settings.type);
    type->setCurrentIndex(type->findData(m_settings.type));
    // The combo only displays the type, so no handler is connected to it.
    type->setEnabled(false);
    typeCaption->setBuddy(type);
    column->addWidget(type);
    QLabel* typeNote =
        mutedLabel(tr("Changing type is temporarily disabled. Delete the field and create it again."), pane);
    QFont small = typeNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    typeNote->setFont(small);
    column->addWidget(typeNote);

    const auto addSwitch = [&](const QString& text, const char* name, bool on, std::function<void(bool)> set) {
        auto* box = new QCheckBox(text, pane);
        box->setObjectName(QString::fromLatin1(name));
        // Has to stand before the connect: otherwise a checked box would emit toggled while the
        // pane is being built, and rebuild would start another build inside this one.
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [this, set](bool checked) {
            set(checked);
            rebuild();
        });
        column->addWidget(box);
    };
    addSwitch(tr("Allow empty value"), "fieldNullable", m_settings.nullable,
              [this](bool on) { m_settings.nullable = on; });
    addSwitch(tr("Read only"), "fieldReadonly", m_settings.readonly, [this](bool on) { m_settings.readonly = on; });
    // The switch shows the opposite of what is stored: checked means hidden is false.
    addSwitch(tr("Show in form"), "fieldShown", !m_settings.hidden, [this](bool on) { m_settings.hidden = !on; });

    auto* widthCaption = new QLabel(tr("Form width"), pane);
    column->addWidget(widthCaption);
    auto* width = new QComboBox(pane);
    width->setObjectName(QStringLiteral("fieldWidth"));
    for (const auto& [text, value] : kWidths) width->addItem(QString::fromLatin1(text), value);
    // A stored width outside the six shows no choice and is kept.
    int current = -1;
    // Compared with a small tolerance, as the fractions are doubles: a stored 0.75 selects index
    // 1, while 0.4 or no width leaves -1.
    for (int i = 0; i < kWidths.size(); ++i)
        if (m_settings.width && std::abs(*m_settings.width - kWidths[i].second) < 1e-9) current = i;
    width->setCurrentIndex(current);
    // activated comes only from the user, so showing no choice for an unlisted width does not
    // change it.
    connect(width, &QComboBox::activated, this, [this](int index) {
        m_settings.width = kWidths.at(index).second;
        rebuild();
    });
    widthCaption->setBuddy(width);
    column->addWidget(width);

    QLineEdit* format = addLabelledField(column, pane, tr("Display format"));
    format->setObjectName(QStringLiteral("fieldDisplayFormat"));
    format->setPlaceholderText(QStringLiteral("money, int_sep, link, mail, pass"));
    format->setText(m_settings.displayFormat);
    connect(format, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.displayFormat = text; });

    addAutoValue(column, pane);

    if (m_settings.type == QLatin1String("text_multiline")) {
        QLineEdit* rows = addLabelledField(column, pane, tr("Height (rows)"));
        rows->setObjectName(QStringLiteral("fieldRows"));
        // The validator lets an empty field pass as unfinished input, and textEdited stores it
        // too; the setting is therefore kept as text, not as a number.
        rows->setValidator(new QIntValidator(0, 999, rows));
        rows->setInputMethodHints(Qt::ImhDigitsOnly);
        rows->setText(m_settings.rows);
        connect(rows, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.rows = text; });
    }

    // The section appears for a field that came with a formula id or with a formula text; it
    // depends on the inputs, so it does not vanish while the dialog is open.
    if (m_inputs.formulaId || m_inputs.computedFormula) {
        column->addWidget(sectionDivider(pane));
        auto* row = new QHBoxLayout;
        row->addWidget(heading(tr("Formula"), pane), 1);
        auto* open = new QPushButton(tr("Open visual editor"), pane);
        open->setObjectName(QStringLiteral("fieldOpenFormula"));
        open->setProperty("buttonStyle", QStringLiteral("filled"));
        connect(open, &QPushButton::clicked, this, [this] {
            // The builder opens with the current formula, and closing it without a result keeps
            // that formula.
            if (const std::optional<QString> expr = runFormulaBuilder(m_settings.computedFormula)) {
                m_settings.computedFormula = *expr;
                rebuild();
            }
        });
        row->addWidget(open);
        column->addLayout(row);
        const QString formula = m_settings.computedFormula.value_or(QString());
        if (!formula.trimmed().isEmpty()) column->addWidget(mutedLabel(formula, pane));
    }

    if (m_inputs.lookup)
        column->addWidget(new LookupSettingsSection(
            m_settings, m_inputs, m_layout.narrow, [this] { rebuild(); }, pane));

    addTriggers(column, pane);
    column->addStretch(1);
    return pane;
}

// A default is either a fixed value or a formula. While a formula is set the value field is
// disabled, but its text stays in m_settings and is there again once the formula is cleared.
void EditFieldDialog::addAutoValue(QVBoxLayout* column, QWidget* pane) {
    column->addWidget(heading(tr("Auto value"), pane));
    QLineEdit* value = addLabelledField(column, pane, tr("Default value"));
    value->setObjectName(QStringLiteral("fieldDefaultValue"));
    value->setText(m_settings.defaultValue);
    // A formula of spaces only counts as none, so the value field stays usable and no clear button
    // appears.
    const bool hasFormula = m_settings.defaultExpr && !m_settings.defaultExpr->trimmed().isEmpty();
    value->setEnabled(!hasFormula);
    connect(value, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.defaultValue = text; });
    auto* row = new QHBoxLayout;
    auto* formula = new QPushButton(tr("Formula"), pane);
    formula->setObjectName(QStringLiteral("fieldDefaultFormula"));
    formula->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(formula, &QPushButton::clicked, this, [this] {
        // Opens the builder empty, even when a default formula exists; a new expression replaces
        // the old one whole.
        if (const std::optional<QString> expr = runFormulaBuilder(std::nullopt)) {
            m_settings.defaultExpr = *expr;
            rebuild();
        }
    });
    row->addWidget(formula);
    if (hasFormula) {
        auto* clear = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), QString(), pane);
        clear->setObjectName(QStringLiteral("fieldClearDefaultFormula"));
        clear->setToolTip(tr("Clear formula"));
        connect(clear, &QPushButton::clicked, this, [this] {
            // The rebuild that follows enables the value field and takes this button away.
            m_settings.defaultExpr.reset();
            rebuild();
        });
        row->addWidget(clear);
    }
    row->addStretch(1);
    column->addLayout(row);
    if (hasFormula) column->addWidget(mutedLabel(*m_settings.defaultExpr, pane));
}

// Shows one editor for each trigger in m_settings.triggers, in list order. The editors get copies
// of the rules and report back through callbacks, which write to the list by index.
void EditFieldDialog::addTriggers(QVBoxLayout* column, QWidget* pane) {
    column->addWidget(sectionDivider(pane));
    auto* header = new QHBoxLayout;
    header->addWidget(heading(tr("Formula trigger on change"), pane, QFont::DemiBold), 1);
    auto* add = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Add"), pane);
    add->setObjectName(QStringLiteral("triggerAdd"));
    add->setProperty("buttonStyle", QStringLiteral("filled"));
    connect(add, &QPushButton::clicked, this, [this] {
        // The new rule is appended, so the indices held by the existing rows stay right.
        m_settings.triggers << TriggerRule{};
        rebuild();
    });
    header->addWidget(add);
    column->addLayout(header);
    if (m_settings.triggers.isEmpty()) {
        auto* none = mutedLabel(tr("No triggers added."), pane);
        none->setObjectName(QStringLiteral("triggersEmpty"));
        column->addWidget(none);
        return;
    }
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (qsizetype i = 0; i < m_settings.triggers.size(); ++i) {
        TriggerRowEditorArgs args;
        args.rule = m_settings.triggers.at(i);
        args.nodes = m_inputs.triggerTree.nodes;
        args.labels = m_inputs.triggerTree.labelsByPath;
        args.narrow = m_layout.narrow;
        // The index is captured by value and stays valid because every change of the list rebuilds
        // the rows.
        args.onChanged = [this, i](const TriggerRule& rule) {
            m_settings.triggers[i] = rule;
            rebuild();
        };
        args.onDelete = [this, i] {
            // Deleting trigger 0 of three moves the others to 0 and 1; the rebuild gives their
            // rows the new indices.
            m_settings.triggers.removeAt(i);
            rebuild();
        };
        args.onConfigureFormula = [this, i] {
            if (const std::optional<QString> expr = runFormulaBuilder(std::nullopt)) {
                // Copies the rule as it stands in the list after the builder closes, not the copy
                // the row was made with, and puts the new expression into it.
                m_settings.triggers[i] = m_settings.triggers[i].copyWith(*expr);
                rebuild();
            }
        };
        rows->addWidget(new TriggerRowEditor(std::move(args), pane));
    }
    column->addLayout(rows);
}
