/*
 * Asks for the mode and rule policy of a CSV import through two sets of radio buttons. The buttons
 * themselves hold the current choice: options() reads them on demand, and Continue copies that
 * reading into the stored answer before closing. Cancel and dismissal leave the answer empty,
 * which ask passes on to its caller as none.
 */
#include "presentation/widgets/csv_import/csv_import_options_dialog.h"

#include "presentation/widgets/csv_import/csv_import_texts.h"
#include "presentation/widgets/csv_import/csv_import_dialog_frame.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 560;

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // font() returns a read-only reference, so a copy is changed and set back.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A choice with a second, smaller line under it.
QRadioButton* addChoice(QVBoxLayout* layout, const QString& text, const QString& note = {}) {
    auto* button = new QRadioButton(text);
    layout->addWidget(button);
    // Without a note only the button is added, as for the three modes.
    if (!note.isEmpty()) {
        auto* line = new QLabel(note);
        line->setWordWrap(true);
        line->setForegroundRole(QPalette::PlaceholderText);
        // The left margin indents the note beneath its button.
        line->setContentsMargins(26, 0, 0, 4);
        layout->addWidget(line);
    }
    return button;
}

}  // namespace

CsvImportOptionsDialog::CsvImportOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("csvImportOptionsDialog"));
    setWindowTitle(CsvImportTexts::optionsTitle());
    setModal(true);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->addWidget(heading(CsvImportTexts::modeHeading()));
    m_insertOnly = addChoice(layout, CsvImportTexts::modeInsertOnly());
    m_updateOnly = addChoice(layout, CsvImportTexts::modeUpdateOnly());
    m_upsert = addChoice(layout, CsvImportTexts::modeUpsert());
    // Radio buttons sharing a parent exclude one another by default, and all five end up in the
    // same content widget. Separate groups keep the mode and policy choices independent; with one
    // set, checking a policy would clear the mode.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* b : {m_insertOnly, m_updateOnly, m_upsert}) modes->addButton(b);
    m_upsert->setChecked(true);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addSpacing(8);
    layout->addWidget(divider);
    layout->addSpacing(8);
    layout->addWidget(heading(CsvImportTexts::policyHeading()));
    m_respect = addChoice(layout, CsvImportTexts::policyRespect(), CsvImportTexts::policyRespectNote());
    m_hard = addChoice(layout, CsvImportTexts::policyHard(), CsvImportTexts::policyHardNote());
    auto* policies = new QButtonGroup(this);
    for (QRadioButton* b : {m_respect, m_hard}) policies->addButton(b);
    m_respect->setChecked(true);
    layout->addStretch(1);

    m_cancel = new QPushButton(CsvImportTexts::cancel());
    m_continue = new QPushButton(CsvImportTexts::continueLabel());
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        // Stored before accept(), since the waiting code reads the answer once the dialog has
        // closed.
        m_answer = options();
        accept();
    });
    // The order matters: the layout makes the last button, Continue, the default one.
    layOutCsvImportDialog(this, content, {m_cancel, m_continue}, kWidth, std::nullopt);
}

CsvImportOptions CsvImportOptionsDialog::options() const {
    CsvImportOptions out;
    // Upsert is the remaining case, so it needs no check of its own. With "update only" and "hard"
    // selected, the result is updateOnly and hard.
    out.mode = m_insertOnly->isChecked()   ? CsvImportMode::insertOnly
               : m_updateOnly->isChecked() ? CsvImportMode::updateOnly
                                           : CsvImportMode::upsert;
    out.policy = m_hard->isChecked() ? CsvImportRulePolicy::hard : CsvImportRulePolicy::respectRestrictions;
    return out;
}

QRadioButton* CsvImportOptionsDialog::modeButton(CsvImportMode mode) const {
    switch (mode) {
    case CsvImportMode::insertOnly: return m_insertOnly;
    case CsvImportMode::updateOnly: return m_updateOnly;
    case CsvImportMode::upsert: return m_upsert;
    }
    // Reached only for a value outside the listed modes; it matches the default choice.
    return m_upsert;
}

QRadioButton* CsvImportOptionsDialog::policyButton(CsvImportRulePolicy policy) const {
    // Any policy other than hard maps to the respect button.
    return policy == CsvImportRulePolicy::hard ? m_hard : m_respect;
}

QCoro::Task<std::optional<CsvImportOptions>> CsvImportOptionsDialog::ask(QWidget* parent) {
    return askCsvImportDialog(new CsvImportOptionsDialog(parent));
}
