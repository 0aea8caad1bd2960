/*
 * Collects the settings of a new field and checks them before it hands over one result. The
 * default formula changes in setDefaultFormula(), which also keeps the default value box, the
 * clear button and the formula text in line with it. create() checks the name, then the label,
 * then the formula, and stops at the first that fails with the dialog still open. The height box
 * exists just for multiline text, so the code that reads it has to allow for its absence.
 */
#include "presentation/features/builder/new_field_dialog.h"

#include "application/builder/builder_row_values.h"
#include "application/builder/field_name_policy.h"
#include "presentation/features/builder/builder_dialog_fields.h"
#include "presentation/features/builder/builder_field_labels.h"
#include "presentation/features/builder/field_dialog_parts.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/key_proposal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A caption for the width box and the fraction of the form width it stands for.
struct WidthOption {
    const char* text;
    double value;
};
// The order matters, since the constructor preselects an entry by its index. 0.66 and 0.33 are
// two-digit values, not exact thirds: three fields at 0.33 add up to 0.99.
constexpr WidthOption kWidths[] = {{"100%", 1.0}, {"75%", 0.75}, {"66%", 0.66},
                                   {"50%", 0.5},  {"33%", 0.33}, {"25%", 0.25}};

}  // namespace

// Static, so that the calculation dialog can show the same rule. The limit counts bytes, not
// letters: a Cyrillic letter takes two bytes in UTF-8, so 32 of them make 64 bytes and are over
// it.
QString NewFieldDialog::nameRuleText() {
    return tr(
        "Use letters, digits and underscores without spaces. The technical name must be no longer than 63 UTF-8 "
        "bytes; the display label may contain spaces.");
}

NewFieldDialog::NewFieldDialog(builder::NewFieldRequest request, QWidget* parent)
    : DialogFrame(parent), m_request(std::move(request)) {
    setObjectName(QStringLiteral("newFieldDialog"));
    // Reads m_request and not the parameter, which has been moved from by now.
    setTitle(tr("New field: ") + BuilderFieldLabels::builderTemplateLabel(m_request.fieldTemplate));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_label = addLabelledField(column, body, tr("Label"));
    m_label->setObjectName(QStringLiteral("newFieldLabel"));
    m_name = addLabelledField(column, body, tr("Field name"));
    m_name->setObjectName(QStringLiteral("newFieldName"));
    m_nameError = FieldDialogParts::addErrorLabel(column, body, QStringLiteral("newFieldNameError"));

    auto* widthCaption = new QLabel(tr("Form width"), body);
    column->addWidget(widthCaption);
    m_width = new QComboBox(body);
    m_width->setObjectName(QStringLiteral("newFieldWidth"));
    // The fraction travels as item data, so create() reads a number and never parses the caption.
    for (const WidthOption& option : kWidths) m_width->addItem(QString::fromLatin1(option.text), option.value);
    // Index 3 is the "50%" entry, so a new field starts at half width; keep this in step with
    // kWidths.
    m_width->setCurrentIndex(3);
    widthCaption->setBuddy(m_width);
    column->addWidget(m_width);

    m_format = addLabelledField(column, body, tr("Display format"));
    m_format->setObjectName(QStringLiteral("newFieldFormat"));
    m_format->setPlaceholderText(QStringLiteral("money, int_sep, link, mail, pass"));

    FieldDialogParts::addHeading(column, body, tr("Auto value"));
    m_defaultValue = addLabelledField(column, body, tr("Default value"));
    m_defaultValue->setObjectName(QStringLiteral("newFieldDefaultValue"));
    auto* formulaRow = new QHBoxLayout;
    m_formulaButton = new QPushButton(tr("Formula"), body);
    m_formulaButton->setObjectName(QStringLiteral("newFieldFormulaButton"));
    m_formulaButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    m_clearFormula = new QToolButton(body);
    m_clearFormula->setObjectName(QStringLiteral("newFieldClearFormula"));
    m_clearFormula->setToolTip(tr("Clear formula"));
    m_clearFormula->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    formulaRow->addWidget(m_formulaButton);
    formulaRow->addWidget(m_clearFormula);
    formulaRow->addStretch();
    column->addLayout(formulaRow);
    m_formulaText = FieldDialogParts::addMutedLabel(column, body, QStringLiteral("newFieldFormulaText"));
    m_formulaError = FieldDialogParts::addErrorLabel(column, body, QStringLiteral("newFieldFormulaError"));

    // For other templates m_rows stays null, and create() uses that to leave the row count out.
    if (m_request.fieldTemplate.type == QLatin1String("text_multiline")) {
        m_rows = addLabelledField(column, body, tr("Height (rows)"));
        m_rows->setObjectName(QStringLiteral("newFieldRows"));
        // The hint just suggests a digit keyboard to input methods and does not filter what is
        // typed, which is why create() still has to parse the text.
        m_rows->setInputMethodHints(Qt::ImhDigitsOnly);
        m_rows->setText(QStringLiteral("3"));
    }
    m_show = new QCheckBox(tr("Show in form"), body);
    m_show->setObjectName(QStringLiteral("newFieldShow"));
    m_show->setChecked(true);
    column->addWidget(m_show);
    setBody(body, 420);

    new KeyProposal(m_label, m_name, &builder::_safeKey);
    connect(m_formulaButton, &QPushButton::clicked, this, &NewFieldDialog::openFormulaBuilder);
    connect(m_clearFormula, &QToolButton::clicked, this, [this] { setDefaultFormula(std::nullopt); });
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Create"), QStringLiteral("createButton")), &QPushButton::clicked, this,
            &NewFieldDialog::create);
    // Brings the widgets into the state without a formula: the value box enabled, the clear button
    // and the formula text hidden.
    setDefaultFormula(std::nullopt);
    m_label->setFocus();
}

// When the builder returns nothing, the present formula stays as it was; removing it is the job of
// the clear button.
void NewFieldDialog::openFormulaBuilder() {
    const std::optional<QString> formula =
        FormulaBuilderDialog::build(this, FormulaBuilderArgs{m_request.fields, std::nullopt, m_request.nodes, {}});
    if (formula) setDefaultFormula(formula);
}

// Stores the formula and fits the widgets to it. The default value box is disabled but not
// emptied, so its text counts again once the formula is cleared. The error goes away because it
// spoke of the formula that was there before.
void NewFieldDialog::setDefaultFormula(const std::optional<QString>& formula) {
    m_defaultFormula = formula;
    const bool set = formula.has_value();
    m_defaultValue->setEnabled(!set);
    m_clearFormula->setVisible(set);
    m_formulaText->setVisible(set);
    m_formulaText->setText(formula.value_or(QString()));
    m_formulaError->hide();
}

void NewFieldDialog::create() {
    const QString name = m_name->text().trimmed();
    const QString label = m_label->text().trimmed();
    if (!FieldNamePolicy::isValid(name)) {
        m_nameError->setText(nameRuleText());
        m_nameError->show();
        return;
    }
    if (label.isEmpty()) return;
    // A formula made only of spaces trims to empty and is then treated as no formula at all.
    const QString formula = m_defaultFormula.value_or(QString()).trimmed();
    // The check is optional: without one the formula is taken as it stands. A returned text is the
    // reason for refusal, and no text means the formula is accepted.
    if (!formula.isEmpty() && m_request.checkDefaultFormula) {
        if (const std::optional<QString> refusal = m_request.checkDefaultFormula(formula)) {
            m_formulaError->setText(*refusal);
            m_formulaError->show();
            return;
        }
    }
    builder::NewFieldResult result;
    result.name = name;
    result.label = label;
    result.width = m_width->currentData().toDouble();
    result.showInForm = m_show->isChecked();
    const QString format = m_format->text().trimmed();
    if (!format.isEmpty()) result.displayFormat = format;
    if (m_rows) {
        // Only a text that parses as a whole sets the row count: "3" gives 3, while an empty box
        // or "3a" leaves the field of the result as it was.
        bool ok = false;
        const qint64 rows = m_rows->text().trimmed().toLongLong(&ok);
        if (ok) result.rows = rows;
    }
    if (!formula.isEmpty()) result.defaultFormula = formula;
    const QString value = m_defaultValue->text().trimmed();
    // A formula wins over a plain value. With a formula set and "5" still in the disabled box,
    // only the formula is passed on.
    if (!result.defaultFormula && !value.isEmpty()) result.defaultValue = value;
    // Set last, so a refused attempt leaves no half-filled result behind.
    m_result = result;
    accept();
}
