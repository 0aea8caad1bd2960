/*
 * Lets the user edit a view's layout through a CalendarLayoutForm, which holds the values while
 * the widgets show them. Each editable drop-down is filled, set from the form and then connected,
 * so that a pick goes back through the matching setter; the two time fields pass on their text as
 * it is typed. save() checks both times and accepts only if neither is invalid, after which ask()
 * hands the form's draft to its caller.
 */
#include "presentation/features/calendar_builder/layout_dialog.h"

#include "presentation/features/calendar_builder/calendar_builder_texts.h"
#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A labelled drop-down in the column; the entries' data are the values.
QComboBox* addLayoutChoice(QVBoxLayout* column, const QString& objectName, const QString& label) {
    // Created without a parent; adding them to the column gives both widgets to the widget that
    // the column lays out.
    auto* caption = new QLabel(label);
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    caption->setBuddy(combo);
    column->addWidget(caption);
    column->addWidget(combo);
    column->addSpacing(6);
    return combo;
}

void selectLayoutData(QComboBox* combo, const QVariant& value) {
    const int index = combo->findData(value);
    // findData() gives -1 for a value that has no entry, and the first entry is shown instead. The
    // form is not told and keeps its own value until the user picks something.
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace

LayoutDialog::LayoutDialog(const CalendarViewMeta& view, QWidget* parent)
    : CalendarDialogFrame(tr("Calendar layout"), parent), m_form(view) {
    setObjectName(QStringLiteral("calendarLayoutDialog"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    QComboBox* mode = addLayoutChoice(column, QStringLiteral("layoutMode"), tr("Default mode"));
    // The enum travels as an int in the entry's data and is cast back in the handler, so the order
    // of the entries does not matter.
    for (CalendarMode m : CalendarLayoutForm::offeredModes())
        mode->addItem(CalendarBuilderTexts::modeLabel(m), static_cast<int>(m));
    selectLayoutData(mode, static_cast<int>(m_form.defaultMode()));
    // activated comes only from a user's pick, not from setCurrentIndex(), so the selection made
    // above does not write to the form.
    connect(mode, &QComboBox::activated, this,
            [this, mode] { m_form.setDefaultMode(static_cast<CalendarMode>(mode->currentData().toInt())); });

    QComboBox* week = addLayoutChoice(column, QStringLiteral("layoutWeek"), tr("Week"));
    for (CalendarWeekLayout w : CalendarLayoutForm::offeredWeekLayouts())
        week->addItem(CalendarBuilderTexts::weekLayoutLabel(w), static_cast<int>(w));
    selectLayoutData(week, static_cast<int>(m_form.settings().weekLayout));
    connect(week, &QComboBox::activated, this,
            [this, week] { m_form.setWeekLayout(static_cast<CalendarWeekLayout>(week->currentData().toInt())); });

    QComboBox* start = addLayoutChoice(column, QStringLiteral("layoutWeekStart"), tr("First day of week"));
    for (CalendarWeekStartMode s : CalendarLayoutForm::offeredWeekStarts())
        start->addItem(CalendarBuilderTexts::weekStartLabel(s), static_cast<int>(s));
    selectLayoutData(start, static_cast<int>(m_form.settings().weekStartMode));
    connect(start, &QComboBox::activated, this,
            [this, start] { m_form.setWeekStart(static_cast<CalendarWeekStartMode>(start->currentData().toInt())); });

    QComboBox* month = addLayoutChoice(column, QStringLiteral("layoutMonth"), tr("Month"));
    // Month and year get a single entry each and no handler: they show the layout but change
    // nothing in the form.
    month->addItem(CalendarBuilderTexts::monthLayoutLabel(CalendarMonthLayout::MonthGrid));
    QComboBox* year = addLayoutChoice(column, QStringLiteral("layoutYear"), tr("Year"));
    year->addItem(CalendarBuilderTexts::yearLayoutLabel(CalendarYearLayout::MonthCards));

    // The grid has no parent yet; addLayout() further down hands it and its widgets to the body.
    auto* times = new QGridLayout;
    times->setHorizontalSpacing(12);
    times->setVerticalSpacing(2);
    // 09:00 and 18:00 are placeholders, seen only while a field is empty; they are not taken as
    // its text.
    m_start = timeField(QStringLiteral("layoutStart"), m_form.startText(), QStringLiteral("09:00"));
    m_end = timeField(QStringLiteral("layoutEnd"), m_form.endText(), QStringLiteral("18:00"));
    auto* startCaption = new QLabel(tr("Business day start"));
    auto* endCaption = new QLabel(tr("Business day end"));
    startCaption->setBuddy(m_start);
    endCaption->setBuddy(m_end);
    startCaption->setWordWrap(true);
    endCaption->setWordWrap(true);
    m_startError = new QLabel;
    m_endError = new QLabel;
    for (QLabel* error : {m_startError, m_endError}) {
        error->setObjectName(error == m_startError ? QStringLiteral("layoutStartError")
                                                   : QStringLiteral("layoutEndError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
        // An explicit hide keeps the error labels hidden when the dialog is shown along with its
        // children.
        error->hide();
    }
    times->addWidget(startCaption, 0, 0, Qt::AlignBottom);
    times->addWidget(endCaption, 0, 1, Qt::AlignBottom);
    times->addWidget(m_start, 1, 0);
    times->addWidget(m_end, 1, 1);
    times->addWidget(m_startError, 2, 0);
    times->addWidget(m_endError, 2, 1);
    times->setColumnStretch(0, 1);
    times->setColumnStretch(1, 1);
    column->addLayout(times);
    column->addSpacing(6);
    connect(m_start, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setStartText(text);
        // Typing rechecks the field only while its error is showing. A half-typed time is thus not
        // marked before the first Save, and a mark goes away as soon as the text is accepted.
        if (m_startError->isVisible()) checkTime(m_start, m_startError);
    });
    connect(m_end, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setEndText(text);
        if (m_endError->isVisible()) checkTime(m_end, m_endError);
    });

    QComboBox* step = addLayoutChoice(column, QStringLiteral("layoutStep"), tr("Grid step"));
    QList<qint64> steps = CalendarLayoutForm::offeredSteps();
    // A stored step that is not offered is shown, and kept unless another
    // is picked.
    if (!steps.contains(m_form.slotMinutes())) steps.append(m_form.slotMinutes());
    for (qint64 minutes : steps) step->addItem(CalendarBuilderTexts::stepLabel(minutes), minutes);
    // The stored step is in the list by now, so the fallback to the first entry cannot happen
    // here.
    selectLayoutData(step, m_form.slotMinutes());
    connect(step, &QComboBox::activated, this,
            [this, step] { m_form.setSlotMinutes(step->currentData().toLongLong()); });
    column->addStretch();

    setBody(body, 560);
    addCancelButton();
    connect(addAcceptButton(tr("Save")), &QPushButton::clicked, this, &LayoutDialog::save);
}

QLineEdit* LayoutDialog::timeField(const QString& objectName, const QString& text, const QString& hint) {
    auto* field = new QLineEdit(text);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    return field;
}

// Sets or clears the message, its visibility and the red border together, so a second call after a
// correction removes every mark of the first.
bool LayoutDialog::checkTime(QLineEdit* field, QLabel* error) {
    const bool invalid = CalendarLayoutForm::isInvalidTime(field->text());
    error->setText(invalid ? tr("Enter a time as HH:MM") : QString());
    error->setVisible(invalid);
    field->setProperty("invalid", invalid);
    field->setStyleSheet(invalid ? QStringLiteral("QLineEdit { border: 1px solid #d32f2f; }") : QString());
    return !invalid;
}

void LayoutDialog::save() {
    // Both checks run before the decision; joined in one && expression, a bad start time would
    // leave a bad end time unmarked.
    const bool startOk = checkTime(m_start, m_startError);
    const bool endOk = checkTime(m_end, m_endError);
    // The cursor goes to the start field when that one is wrong, even if both are, and to the end
    // field only when the start is fine.
    if (!startOk || !endOk) {
        (startOk ? m_end : m_start)->setFocus();
        return;
    }
    accept();
}

std::optional<CalendarLayoutDraft> LayoutDialog::ask(QWidget* parent, const CalendarViewMeta& view) {
    auto* dialog = new LayoutDialog(view, parent);
    ModalRun run(dialog);
    // A failed exec() and any result other than Accepted both count as cancelled.
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    return dialog->form().draft();
}
