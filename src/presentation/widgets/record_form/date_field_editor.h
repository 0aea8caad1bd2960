#pragma once

#include "core/utils/date_time_value.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/form_picker_dialog.h"

#include <QPointer>

#include <chrono>
#include <optional>

class QLineEdit;
class QToolButton;

// The editor of date, datetime and datetime_tz fields: one line of text in
// the display form, followed by icon buttons that never take the focus.
// - date: "Clear" (editable, a value stored), "Pick date";
// - datetime and datetime_tz: "Now" and "Pick time" (editable), "Pick date",
//   "Clear" (editable, a value stored).
// "Pick date" stays, disabled, on a read-only editor. In an editable date
// editor Enter and Space open the date picker and type nothing.
//
// A pick, "Now" and "Clear" put the result in the text and report the value
// to store (`valueChosen`); typed text is read by the form.
class DateFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    DateFieldEditor(const FieldMeta& field, QString scope, QWidget* parent = nullptr);

    QWidget* textWidget() const override;
    QString text() const override;
    void replaceText(const QString& text) override;
    void showStoredValue(const SqlValue& value) override;
    void setEffectiveReadOnly(bool readOnly) override;
    void selectAllWithoutJumpToEnd() override;
    QMenu* createStandardMenu() override;

    QLineEdit* lineEdit() const { return m_line; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* nowButton() const { return m_now; }
    QToolButton* pickTimeButton() const { return m_pickTime; }
    QToolButton* pickDateButton() const { return m_pickDate; }
    // The picker open now, or null.
    FormPickerDialog* openPicker() const { return m_picker; }

    void pickDate();
    void pickTime();
    void setNow();
    void clear();

signals:
    // A value chosen by a picker, "Now" or "Clear": storage text or null.
    void valueChosen(const SqlValue& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateButtons();
    void retranslate();
    // The date-time the pickers start from (see the class comment of each).
    DateTimeValue currentValue() const;
    void choose(const DateTimeValue& value, const std::optional<std::chrono::seconds>& offset);

    QLineEdit* m_line;
    QToolButton* m_clear = nullptr;
    QToolButton* m_now = nullptr;
    QToolButton* m_pickTime = nullptr;
    QToolButton* m_pickDate = nullptr;
    SqlValue m_stored;
    QPointer<FormPickerDialog> m_picker;
};
