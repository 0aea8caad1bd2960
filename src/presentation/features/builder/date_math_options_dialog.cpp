/*
 * Asks for a unit and a result kind in two combo boxes and hands both back as one value. Each
 * entry pairs a shown text with a fixed data string, and only the data string goes into the
 * answer. The answer is filled when OK is clicked and stays empty otherwise, which is how ask
 * tells a choice from a cancel.
 */
#include "presentation/features/builder/date_math_options_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DateMathOptionsDialog::DateMathOptionsDialog(bool zoned, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("dateMathOptionsDialog"));
    setTitle(tr("Date/time + number"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* form = new QFormLayout;
    m_unit = new QComboBox(body);
    m_unit->setObjectName(QStringLiteral("dateMathUnit"));
    // The second member is the stored unit and must stay as it is in every language; only the
    // first is translated.
    const std::pair<QString, const char*> units[] = {{tr("year"), "year"},       {tr("month"), "month"},
                                                     {tr("day"), "day"},         {tr("hours"), "hours"},
                                                     {tr("minutes"), "minutes"}, {tr("seconds"), "seconds"}};
    for (const auto& [text, unit] : units) m_unit->addItem(text, QString::fromLatin1(unit));
    // Found by its data, so the default stays "day" if the entries are reordered.
    m_unit->setCurrentIndex(m_unit->findData(QStringLiteral("day")));
    form->addRow(tr("Unit"), m_unit);
    m_result = new QComboBox(body);
    m_result->setObjectName(QStringLiteral("dateMathResult"));
    m_result->addItem(tr("Date only: date(...)"), QStringLiteral("date"));
    m_result->addItem(tr("Date and time: datetime(...)"), QStringLiteral("datetime"));
    // Added last, so index 0 remains "date" whether or not the value is zoned.
    if (zoned) m_result->addItem(QStringLiteral("Дата и время с TZ"), QStringLiteral("datetime_tz"));
    m_result->setCurrentIndex(0);
    form->addRow(tr("Result"), m_result);
    column->addLayout(form);
    auto* note = new QLabel(
        tr("SQLite modifiers use English units. Use datetime(...) when the result must keep hours and minutes."), body);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    column->addWidget(note);
    setBody(body, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("OK"), QStringLiteral("okButton")), &QPushButton::clicked, this, [this] {
        // The answer must be in place before accept closes the dialog, because the caller reads it
        // through result().
        m_answer = builder::DateMathOptions{m_unit->currentData().toString(), m_result->currentData().toString()};
        accept();
    });
}

std::optional<builder::DateMathOptions> DateMathOptionsDialog::ask(QWidget* parent, bool zoned) {
    return ModalRun::ask(new DateMathOptionsDialog(zoned, parent),
                         [](DateMathOptionsDialog& dialog) { return dialog.result(); });
}
