/*
 * Lets the user put a formula together from blocks shown as chips, or write it as code, and
 * returns the expression. The token list is the source: presses in the tabs reach addToken, which
 * redraws the chips, may fold a date calculation into one block, and then writes the built
 * expression to the code pane. A hand edit of that pane cuts this link, and from then on save()
 * takes the pane's text instead of the tokens. Several steps open modal prompts, so the code after
 * them checks that the dialog still exists.
 */
#include "presentation/features/builder/formula_builder_dialog.h"

#include "application/builder/formula_date_math.h"
#include "application/builder/formula_expr.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/date_math_options_dialog.h"
#include "presentation/features/builder/date_modifiers_dialog.h"
#include "presentation/features/builder/formula_fields_tab.h"
#include "presentation/features/builder/formula_prompt_dialog.h"
#include "presentation/features/builder/formula_tab_chip.h"
#include "presentation/features/builder/formula_token_tab.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/modal_run.h"
#include "presentation/widgets/sized_dialog_body.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace builder;

// The shorter side decides, so a phone held sideways also gets the narrow layout. 360 by 640 gives
// 295 by 396; 844 by 390 would give 692 by 241 and is clamped to 680 by 320. From 600 up the size
// is fixed.
FormulaBuilderLayout FormulaBuilderDialog::layoutFor(QSize screen) {
    if (std::min(screen.width(), screen.height()) >= 600) return {QSize(980, 520), false};
    const int width = std::clamp(int(screen.width() * 0.82), 280, 680);
    const int height = std::clamp(int(screen.height() * 0.62), 320, 520);
    return {QSize(width, height), true};
}

FormulaBuilderDialog::FormulaBuilderDialog(FormulaBuilderArgs args, QWidget* parent, std::optional<QSize> screen)
    : DialogFrame(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("formulaBuilderDialog"));
    setTitle(tr("Visual formula builder"));
    m_layout = layoutFor(screen.value_or(SizedDialogBody::roomOf(parent)));

    const QString initial = m_args.initialExpr.value_or(QString()).trimmed();
    // An existing expression is not taken apart: it becomes one block of unknown type, labelled
    // with its whole text, that can be removed only as a whole. Blank input leaves the list empty.
    if (!initial.isEmpty()) m_tokens.append({initial, initial, FormulaValueType::unknown, false});

    // First pane: the chips, the tab chips, the selected tab.
    auto* builderPane = new QWidget;
    auto* column = new QVBoxLayout(builderPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_chipStrip = new QFrame(builderPane);
    m_chipStrip->setObjectName(QStringLiteral("formulaChipStrip"));
    m_chipStrip->setStyleSheet(
        QStringLiteral("QFrame#formulaChipStrip { border: 1px solid palette(mid); border-radius: 12px; }"));
    m_chipStrip->setMinimumHeight(48);
    auto* stripColumn = new QVBoxLayout(m_chipStrip);
    stripColumn->setContentsMargins(10, 10, 10, 10);
    auto* chipBox = new QWidget(m_chipStrip);
    m_chipFlow = new FormFlowLayout(8, 8, chipBox);
    m_chipFlow->setContentsMargins(0, 0, 0, 0);
    stripColumn->addWidget(chipBox);
    column->addWidget(m_chipStrip);

    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(8);
    const QString tabNames[] = {tr("Fields"), tr("Calculate"), tr("Logic"), tr("Text/Date")};
    for (int i = 0; i < 4; ++i) {
        auto* chip = new FormulaTabChip(tabNames[i], builderPane);
        chip->setObjectName(QStringLiteral("formulaTabChip"));
        connect(chip, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        m_tabChips << chip;
        tabRow->addWidget(chip);
    }
    tabRow->addStretch();
    column->addLayout(tabRow);

    m_pages = new QStackedWidget(builderPane);
    m_fieldsTab = new FormulaFieldsTab(m_args.fields, m_args.nodes, m_args.extraTokens, m_pages);
    connect(m_fieldsTab, &FormulaFieldsTab::tokenChosen, this, &FormulaBuilderDialog::addToken);
    m_pages->addWidget(m_fieldsTab);
    // Pages must be added in the order of tabNames, with the fields page first, because selectTab
    // uses one index for both the chip and the page.
    for (const QList<FormulaTokenButton>& buttons :
         {FormulaTokenCatalog::calculateTab(), FormulaTokenCatalog::logicTab(), FormulaTokenCatalog::textDateTab()}) {
        auto* page = new FormulaTokenTab(buttons, m_pages);
        connect(page, &FormulaTokenTab::buttonPressed, this, &FormulaBuilderDialog::pressTokenButton);
        m_pages->addWidget(page);
    }
    column->addWidget(m_pages, 1);

    // Second pane: the code.
    m_code = new CodePanel(18, 24);
    m_code->setCode(initial);
    // The signal has to stand for user edits alone. If setCode raised it too, the first update
    // from the chips would count as a hand edit and stop all later ones.
    connect(m_code, &CodePanel::edited, this, [this] { m_codeEditedByHand = true; });
    auto* codeScroll = new QScrollArea;
    codeScroll->setObjectName(QStringLiteral("formulaCodeScroll"));
    codeScroll->setWidgetResizable(true);
    codeScroll->setFrameShape(QFrame::NoFrame);
    codeScroll->setWidget(m_code);

    m_split =
        new ResponsiveDialogSplit(m_layout.narrow, tr("Visual formula builder"), tr("Code"), builderPane, codeScroll);
    setBody(new SizedDialogBody(m_layout.content, m_split), m_layout.content.width(), m_layout.content.height());
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this,
            &FormulaBuilderDialog::save);
    // Both calls come last because they use the tab chips, the pages and the chip flow created
    // above.
    selectTab(0);
    rebuildChips();
}

std::optional<QString> FormulaBuilderDialog::build(QWidget* parent, FormulaBuilderArgs args) {
    return ModalRun::ask(new FormulaBuilderDialog(std::move(args), parent),
                         [](FormulaBuilderDialog& dialog) { return dialog.result(); });
}

// An index without a chip is ignored. Each chip is updated on a change, so exactly one is left
// selected.
void FormulaBuilderDialog::selectTab(int index) {
    if (index < 0 || index >= m_tabChips.size()) return;
    m_tab = index;
    m_pages->setCurrentIndex(index);
    for (int i = 0; i < m_tabChips.size(); ++i) m_tabChips[i]->setSelected(i == index);
}

// The chips are redrawn before the date question can appear, so the new block is already visible
// behind it. The code pane follows once the question is settled.
void FormulaBuilderDialog::addToken(const FormulaToken& token) {
    m_tokens.append(token);
    rebuildChips();
    _resolveDateMathAfterTokenAdded();
}

// Removing a block does not trigger the date question; chips and code are simply brought up to
// date.
void FormulaBuilderDialog::removeToken(int index) {
    if (index < 0 || index >= m_tokens.size()) return;
    m_tokens.removeAt(index);
    rebuildChips();
    syncCodeFromTokens();
}

// Looks for a date combined with a number among the tokens and asks how to calculate with it. An
// answer replaces the group by one block; a cancelled question keeps the tokens as they are.
// Either way the code pane is updated, and at most one group is handled per added token.
void FormulaBuilderDialog::_resolveDateMathAfterTokenAdded() {
    const std::optional<DateNumberGroup> group = FormulaDateMath::firstDateNumberGroup(m_tokens);
    QPointer<FormulaBuilderDialog> self(this);
    if (group) {
        const std::optional<DateMathOptions> options =
            DateMathOptionsDialog::ask(this, FormulaDateMath::groupDateIsZoned(m_tokens, *group));
        // The question runs its own event loop, during which this dialog may be closed or deleted.
        // The pointer must be tested before isVisible(), which would otherwise be called on a dead
        // object.
        if (!self || !isVisible()) return;
        if (options) {
            const FormulaTokenReplacement r = FormulaDateMath::dateMathReplacement(m_tokens, *group, *options);
            // The end is exclusive: start 2 and end 5 remove tokens 2, 3 and 4, and the new block
            // takes position 2.
            m_tokens.remove(r.start, r.end - r.start);
            m_tokens.insert(r.start, r.token);
            rebuildChips();
        }
    }
    syncCodeFromTokens();
}

void FormulaBuilderDialog::syncCodeFromTokens() {
    // Once the code was edited by hand, chips can still be added and removed, but they no longer
    // overwrite what the user wrote.
    if (m_codeEditedByHand) return;
    const QString expr = FormulaExpr::buildExpr(m_tokens);
    if (expr != m_code->code()) m_code->setCode(expr);
}

// Actions that need input ask first and add a token only with an answer, so a cancelled prompt
// changes nothing. The guard pointer is tested after each prompt, before a member is used again.
void FormulaBuilderDialog::pressTokenButton(const FormulaTokenButton& button) {
    QPointer<FormulaBuilderDialog> self(this);
    switch (button.action) {
    case FormulaTokenButton::Action::add: addToken(button.token); return;
    case FormulaTokenButton::Action::askNumber:
        if (const auto typed = FormulaPromptDialog::askValue(this, tr("Enter number"), true); typed && self)
            addToken(FormulaTokenCatalog::numberToken(*typed));
        return;
    case FormulaTokenButton::Action::askText:
        if (const auto typed = FormulaPromptDialog::askValue(this, tr("Enter text")); typed && self)
            addToken(FormulaTokenCatalog::textToken(*typed));
        return;
    case FormulaTokenButton::Action::askDatePart:
        if (const auto field = FormulaPromptDialog::askField(this, m_args.fields, tr("Date field")); field && self)
            addToken(FormulaTokenCatalog::datePartToken(button, *field));
        return;
    case FormulaTokenButton::Action::askDateModifiers: {
        const auto field = FormulaPromptDialog::askField(this, m_args.fields, tr("Date field"));
        // Two prompts follow each other here, so the second opens only if the dialog is still
        // there and visible after the first.
        if (!field || !self || !isVisible()) return;
        const auto modifiers = DateModifiersDialog::ask(this);
        // An empty set of modifiers counts as a cancel, and no block is added.
        if (!modifiers || modifiers->isEmpty() || !self) return;
        addToken(
            FormulaDateMath::dateModifiersToken(*field, *modifiers, FormulaTokenCatalog::dateModifiersLabelPrefix()));
        return;
    }
    }
}

void FormulaBuilderDialog::save() {
    // Code the user wrote is taken as typed: the normalisation is for the
    // chips' "Then field = value" idiom and would change a comparison.
    const QString expr = m_codeEditedByHand ? m_code->code().trimmed()
                                            : FormulaExpr::normalizeCaseExpr(FormulaExpr::buildExpr(m_tokens));
    // With no formula Save does nothing: the dialog stays open and the result remains unset.
    if (expr.trimmed().isEmpty()) return;
    // The result has to be in place before accept() closes the dialog, since build() reads it from
    // there.
    m_result = expr;
    accept();
}

// Builds the whole strip anew on each change, because every delete button holds the index its
// token had when the chip was made. With three blocks, removing number 1 turns number 2 into
// number 1, and a chip that was kept would then delete the wrong token.
void FormulaBuilderDialog::rebuildChips() {
    FormFlowLayout* flow = m_chipFlow;
    QWidget* box = flow->parentWidget();
    clearLayout(flow);
    if (m_tokens.isEmpty()) {
        m_chipHint = new QLabel(tr("Add blocks below"), box);
        m_chipHint->setObjectName(QStringLiteral("formulaChipHint"));
        m_chipHint->setStyleSheet(QStringLiteral("color: palette(placeholder-text); border: none;"));
        flow->addWidget(m_chipHint, [](double) { return -1.0; });
        return;
    }
    // The hint exists only while there are no tokens, so the pointer must not keep referring to
    // the label of an earlier, empty strip.
    m_chipHint = nullptr;
    for (int i = 0; i < m_tokens.size(); ++i) {
        auto* chip = new QFrame(box);
        chip->setObjectName(QStringLiteral("formulaChip"));
        chip->setStyleSheet(
            QStringLiteral("QFrame#formulaChip { background: palette(alternate-base);"
                           " border: 1px solid palette(mid); border-radius: 8px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(4);
        // A long block (an initial expression) is cut; its whole text is the
        // tooltip.
        auto* label = new QLabel(chip);
        label->setText(label->fontMetrics().elidedText(m_tokens[i].label, Qt::ElideRight, 360));
        label->setToolTip(m_tokens[i].label);
        label->setObjectName(QStringLiteral("formulaChipLabel"));
        label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        row->addWidget(label);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("formulaChipDelete"));
        remove->setText(QStringLiteral("✕"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeToken(i); });
        row->addWidget(remove);
        flow->addWidget(chip, [](double) { return -1.0; });
    }
}
