/*
 * Edits date and date-time fields as one line of display text with picker buttons beside it.
 * Typing goes out as `edited` and is read by the form, while the pickers and "Now" pass through
 * choose(), which writes the text and emits the storage form. The last stored value is kept beside
 * the text: it decides whether "Clear" shows, gives the pickers a starting point and supplies the
 * UTC offset of zoned values. The actions that change the value check the read-only state
 * themselves, so calling them directly is no way round a hidden button.
 */
#include "presentation/widgets/record_form/date_field_editor.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/record_form/form_icons.h"
#include "presentation/widgets/record_form/form_picker_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

DateFieldEditor::DateFieldEditor(const FieldMeta& field, QString scope, QWidget* parent)
    : FieldEditor(field, std::move(scope), parent) {
    m_line = new QLineEdit;
    m_line->setObjectName(QStringLiteral("editor:") + field.name);
    controlRow()->addWidget(m_line, 1);
    watchTextArea(m_line);
    // `textEdited` fires for the user's typing but not for setText, so replaceText() does not come
    // back as an edit.
    connect(m_line, &QLineEdit::textEdited, this, [this] { emit edited(); });
    connect(m_line, &QLineEdit::returnPressed, this, [this] { emit enterPressed(); });

    const QColor iconColor = palette().color(QPalette::ButtonText);
    // The buttons get an empty tooltip here; retranslate() fills it in, now and after each change
    // of language.
    const auto button = [&](const char* name, FormIcons::Kind kind, void (DateFieldEditor::*slot)()) {
        QToolButton* b = addIconButton(QString());
        b->setObjectName(QLatin1String(name));
        b->setIcon(FormIcons::icon(kind, iconColor));
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    // A date field gets no "Now" or "Pick time", so m_now and m_pickTime stay null there and are
    // tested before use. m_clear and m_pickDate are made in both branches, which is why later code
    // uses them untested.
    if (field.type == FieldType::Date) {
        m_clear = button("clear", FormIcons::Kind::clear, &DateFieldEditor::clear);
        m_pickDate = button("pickDate", FormIcons::Kind::calendar, &DateFieldEditor::pickDate);
    } else {
        m_now = button("now", FormIcons::Kind::now, &DateFieldEditor::setNow);
        m_pickTime = button("pickTime", FormIcons::Kind::clock, &DateFieldEditor::pickTime);
        m_pickDate = button("pickDate", FormIcons::Kind::calendar, &DateFieldEditor::pickDate);
        m_clear = button("clear", FormIcons::Kind::clear, &DateFieldEditor::clear);
    }
    // Must follow the creation of the buttons, since both calls dereference m_clear and
    // m_pickDate.
    retranslate();
    updateButtons();
}

QWidget* DateFieldEditor::textWidget() const { return m_line; }

QString DateFieldEditor::text() const { return m_line->text(); }

void DateFieldEditor::replaceText(const QString& text) {
    m_line->setText(text);
    m_line->setCursorPosition(static_cast<int>(text.size()));
}

// Leaves the text alone: only the remembered value and the buttons that depend on it change. The
// text comes in separately through replaceText().
void DateFieldEditor::showStoredValue(const SqlValue& value) {
    m_stored = value;
    updateButtons();
}

void DateFieldEditor::setEffectiveReadOnly(bool readOnly) {
    FieldEditor::setEffectiveReadOnly(readOnly);
    m_line->setReadOnly(readOnly);
    applyTextAreaLook(m_line, readOnly);
    updateButtons();
}

// Selects backwards from the end, which leaves the caret at position 0, so a long text keeps
// showing its beginning. For a text of 10 characters the call is setSelection(10, -10).
void DateFieldEditor::selectAllWithoutJumpToEnd() {
    const int length = static_cast<int>(m_line->text().size());
    m_line->setSelection(length, -length);
}

QMenu* DateFieldEditor::createStandardMenu() { return m_line->createStandardContextMenu(); }

void DateFieldEditor::updateButtons() {
    const bool editable = !effectiveReadOnly();
    // Judged by the stored value, not by the text in the line: typed text that is not stored yet
    // brings up no "Clear". Null, empty and blank values all count as nothing stored.
    const bool stored = !m_stored.isNull() && !m_stored.toText().trimmed().isEmpty();
    m_clear->setVisible(editable && stored);
    if (m_now) m_now->setVisible(editable);
    if (m_pickTime) m_pickTime->setVisible(editable);
    m_pickDate->setEnabled(editable);
}

void DateFieldEditor::retranslate() {
    const DisplayDateContext context = DisplayDateContext::current();
    m_clear->setToolTip(tr("Clear"));
    m_pickDate->setToolTip(tr("Pick date"));
    if (m_now) m_now->setToolTip(tr("Now"));
    if (m_pickTime) m_pickTime->setToolTip(tr("Pick time"));
    if (field().type == FieldType::Datetime) {
        // A fixed sample moment shows the user the expected format; it is formatted again here
        // because the display context may differ after a language change.
        m_line->setPlaceholderText(formatDateTimeForDisplay(context, *DateTimeValue::local(2026, 3, 24, 14, 30)));
    } else if (field().type == FieldType::DatetimeTz) {
        m_line->setPlaceholderText(formatDateTimeForDisplay(context, *DateTimeValue::local(2026, 6, 5, 10, 0)) +
                                   QStringLiteral(" (UTC+2)"));
    }
}

void DateFieldEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FieldEditor::changeEvent(event);
}

bool DateFieldEditor::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the key, so Space types nothing and Enter does not reach the line
    // edit's returnPressed. Date-time editors and read-only ones fall through to the base class.
    if (watched == m_line && event->type() == QEvent::KeyPress && field().type == FieldType::Date &&
        !effectiveReadOnly()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            pickDate();
            return true;
        }
    }
    return FieldEditor::eventFilter(watched, event);
}

// Finds the moment a picker opens at. A zoned field uses the stored local time and ignores typed
// text; the other types prefer typed text that parses, then the stored value. Where none of these
// gives a date, the present local time is used.
DateTimeValue DateFieldEditor::currentValue() const {
    const DisplayDateContext context = DisplayDateContext::current();
    if (field().type == FieldType::DatetimeTz) {
        if (const auto stored = temporalFromValue(m_stored.toVariant(), TemporalKind::datetimeTz)) return stored->local;
        return DateTimeValue::nowLocal();
    }
    const std::optional<DateTimeValue> typed = field().type == FieldType::Date
                                                   ? parseDateFromDisplay(context, m_line->text())
                                                   : parseDateTimeFromDisplay(context, m_line->text());
    if (typed) return *typed;
    if (m_stored.isNull()) return DateTimeValue::nowLocal();
    if (const auto stored = dateFromValue(m_stored.toVariant())) return *stored;
    return DateTimeValue::nowLocal();
}

// Puts a chosen moment in the line and reports its storage text. The offset matters only to a
// zoned field, whose display text is made from the storage text so that both carry the same
// offset.
void DateFieldEditor::choose(const DateTimeValue& value, const std::optional<std::chrono::seconds>& offset) {
    const DisplayDateContext context = DisplayDateContext::current();
    QString storage;
    switch (field().type) {
    case FieldType::Date:
        storage = formatStorageDate(value);
        replaceText(formatDateForDisplay(context, value));
        break;
    case FieldType::DatetimeTz:
        storage = formatStorageDateTimeTz(value, offset.value_or(DateTimeValue::nowLocal().offsetFromUtc()));
        replaceText(formatDateTimeTzForDisplay(context, storage));
        break;
    default:
        storage = formatStorageDateTime(value);
        replaceText(formatDateTimeForDisplay(context, value));
        break;
    }
    // Sent after the text is replaced, so a receiver that reads text() already finds the new
    // value.
    emit valueChosen(SqlValue(storage));
}

namespace {

// The offset a zoned value keeps: the stored one, else the local one of now.
std::optional<std::chrono::seconds> storedOffset(const SqlValue& stored) {
    if (const auto temporal = temporalFromValue(stored.toVariant(), TemporalKind::datetimeTz);
        temporal && temporal->offset)
        return temporal->offset;
    return DateTimeValue::nowLocal().offsetFromUtc();
}

}  // namespace

void DateFieldEditor::pickDate() {
    // One picker at a time: m_picker stays set until the dialog finishes, and a second request
    // meanwhile is ignored.
    if (effectiveReadOnly() || m_picker) return;
    const DateTimeValue current = currentValue();
    const DateTimeValue::Fields f = current.fields();
    // A year outside 1 to 9999 gives an invalid QDate, so the dialog gets no starting date.
    const QDate initial = f.year >= 1 && f.year <= 9999 ? QDate(static_cast<int>(f.year), f.month, f.day) : QDate();
    FormPickerDialog* dialog = FormPickerDialog::forDate(initial, this);
    m_picker = dialog;
    connect(dialog, &QDialog::finished, this, [this] { m_picker = nullptr; });
    // `f` is copied when the dialog opens, so a date-time keeps the time of day it had then: with
    // 14:30:15 in the field, picking 5 June gives 5 June 14:30:15.
    connect(dialog, &QDialog::accepted, this, [this, dialog, f] {
        const QDate date = dialog->selectedDate();
        if (!date.isValid()) return;
        const auto picked =
            field().type == FieldType::Date
                ? DateTimeValue::local(date.year(), date.month(), date.day())
                : DateTimeValue::local(date.year(), date.month(), date.day(), f.hour, f.minute, f.second);
        if (picked) choose(*picked, storedOffset(m_stored));
    });
    dialog->open();
}

void DateFieldEditor::pickTime() {
    if (effectiveReadOnly() || m_picker || field().type == FieldType::Date) return;
    const DateTimeValue::Fields f = currentValue().fields();
    FormPickerDialog* dialog = FormPickerDialog::forTime(QTime(f.hour, f.minute), this);
    m_picker = dialog;
    connect(dialog, &QDialog::finished, this, [this] { m_picker = nullptr; });
    connect(dialog, &QDialog::accepted, this, [this, dialog, f] {
        const QTime time = dialog->selectedTime();
        if (!time.isValid()) return;
        // The date stays and the seconds become 0: picking 09:05 over 14:30:45 gives 09:05:00.
        if (const auto picked = DateTimeValue::local(f.year, f.month, f.day, time.hour(), time.minute(), 0))
            choose(*picked, storedOffset(m_stored));
    });
    dialog->open();
}

void DateFieldEditor::setNow() {
    if (effectiveReadOnly() || field().type == FieldType::Date) return;
    const DateTimeValue now = DateTimeValue::nowLocal();
    const DateTimeValue::Fields f = now.fields();
    // Seconds kept, the fraction dropped.
    const auto value = DateTimeValue::local(f.year, f.month, f.day, f.hour, f.minute, f.second);
    // The offset comes from the same `now` as the fields, so time and offset match, and an earlier
    // stored offset is not reused.
    choose(*value, now.offsetFromUtc());
}

void DateFieldEditor::clear() {
    if (effectiveReadOnly()) return;
    replaceText(QString());
    // A default SqlValue stands for null, so the field is emptied in storage too, not merely in
    // the line.
    emit valueChosen(SqlValue());
}
