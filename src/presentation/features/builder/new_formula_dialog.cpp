/*
 * Collects the settings of a calculated field, whose formula is not typed here but comes from the
 * visual editor or from setExpression(). The formula itself lives in m_expr, and the label on the
 * form merely shows it or a placeholder. create() checks the name, then that a label and a formula
 * are there, then asks the caller's check about the formula. Only when all of that passes is the
 * result set and the dialog accepted.
 */
#include "presentation/features/builder/new_formula_dialog.h"

#include "application/builder/builder_row_values.h"
#include "application/builder/field_name_policy.h"
#include "presentation/features/builder/builder_dialog_fields.h"
#include "presentation/features/builder/field_dialog_parts.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/key_proposal.h"
#include "presentation/features/builder/new_field_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

NewFormulaDialog::NewFormulaDialog(builder::NewFormulaRequest request, QWidget* parent)
    : DialogFrame(parent), m_request(std::move(request)) {
    setObjectName(QStringLiteral("newFormulaDialog"));
    setTitle(tr("Calculation"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_label = addLabelledField(column, body, tr("Label"));
    m_label->setObjectName(QStringLiteral("newFormulaLabel"));
    m_name = addLabelledField(column, body, tr("Field name"));
    m_name->setObjectName(QStringLiteral("newFormulaName"));
    m_nameError = FieldDialogParts::addErrorLabel(column, body, QStringLiteral("newFormulaNameError"));
    auto* typeCaption = new QLabel(tr("Result type"), body);
    column->addWidget(typeCaption);
    m_type = new QComboBox(body);
    m_type->setObjectName(QStringLiteral("newFormulaType"));
    // Each entry pairs a translated caption with a fixed type code, and create() passes on the
    // code, so the interface language does not affect the result: "Number (integer)" gives "int"
    // in any translation. The first entry, "real", is the preselected one, because a combo box
    // selects the first item added to it.
    m_type->addItem(tr("Number"), QStringLiteral("real"));
    m_type->addItem(tr("Number (integer)"), QStringLiteral("int"));
    m_type->addItem(tr("Yes/No"), QStringLiteral("bool"));
    m_type->addItem(tr("Text"), QStringLiteral("text"));
    m_type->addItem(tr("Date"), QStringLiteral("date"));
    m_type->addItem(tr("Date+Time"), QStringLiteral("datetime"));
    m_type->addItem(tr("Date+Time+TZ"), QStringLiteral("datetime_tz"));
    typeCaption->setBuddy(m_type);
    column->addWidget(m_type);
    m_editor = new QPushButton(tr("Open visual editor"), body);
    m_editor->setObjectName(QStringLiteral("newFormulaEditor"));
    m_editor->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    column->addWidget(m_editor, 0, Qt::AlignLeft);
    m_exprText = FieldDialogParts::addMutedLabel(column, body, QStringLiteral("newFormulaExpr"));
    m_exprError = FieldDialogParts::addErrorLabel(column, body, QStringLiteral("newFormulaExprError"));
    m_show = new QCheckBox(tr("Show in form"), body);
    m_show->setObjectName(QStringLiteral("newFormulaShow"));
    m_show->setChecked(true);
    column->addWidget(m_show);
    setBody(body, 600);

    new KeyProposal(m_label, m_name, &builder::_safeKey);
    connect(m_editor, &QPushButton::clicked, this, &NewFormulaDialog::openVisualEditor);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Create"), QStringLiteral("createButton")), &QPushButton::clicked, this,
            &NewFormulaDialog::create);
    // Called for its effect on the widgets: it puts the placeholder text in place and hides the
    // error label before the dialog is shown.
    setExpression(QString());
    m_label->setFocus();
}

// A returned expression replaces the present one as a whole; when the editor returns nothing, the
// present one is kept.
void NewFormulaDialog::openVisualEditor() {
    const std::optional<QString> expr =
        FormulaBuilderDialog::build(this, FormulaBuilderArgs{m_request.fields, std::nullopt, m_request.nodes, {}});
    if (expr) setExpression(*expr);
}

// The placeholder goes to the label alone. m_expr stays empty in that case, and this is what
// create() tests for a missing formula. An earlier refusal is hidden, since it was about the
// previous expression.
void NewFormulaDialog::setExpression(const QString& expr) {
    m_expr = expr;
    m_exprText->setText(expr.isEmpty() ? tr("Formula is not set") : expr);
    m_exprError->hide();
}

void NewFormulaDialog::create() {
    const QString name = m_name->text().trimmed();
    const QString label = m_label->text().trimmed();
    if (!FieldNamePolicy::isValid(name)) {
        m_nameError->setText(NewFieldDialog::nameRuleText());
        m_nameError->show();
        return;
    }
    // The trimming serves this test only: a formula of mere spaces counts as missing, but an
    // accepted one is passed on with its outer spaces intact.
    if (label.isEmpty() || m_expr.trimmed().isEmpty()) return;
    // The check may be unset, and then any non-blank formula is accepted. A returned text is the
    // refusal shown to the user, and the dialog stays open so that the formula can be replaced.
    if (m_request.checkFormula) {
        if (const std::optional<QString> refusal = m_request.checkFormula(m_expr)) {
            m_exprError->setText(*refusal);
            m_exprError->show();
            return;
        }
    }
    // The values are matched to the fields of the result by position. The first four are all
    // strings, so swapping two of them could go unnoticed by the compiler.
    m_result = builder::NewFormulaResult{name, label, m_type->currentData().toString(), m_expr, m_show->isChecked()};
    accept();
}
