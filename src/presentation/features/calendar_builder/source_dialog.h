#pragma once

#include "application/calendar/calendar_source_form.h"
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"

#include <optional>

class CardFieldSelector;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// "New source" / "Source": the table whose records a calendar view shows,
// whole-day ("Stand alone") or timed ("Timeline") events, the fields of the
// start, end, duration, day-event flag, success and title, a record filter
// and the event card's fields. Save, enabled with a start and a title field,
// answers the draft. The registry must hold the source's table.
class SourceDialog : public CalendarDialogFrame {
    Q_OBJECT
public:
    SourceDialog(const MetaRegistry& registry, const std::optional<CalendarSourceMeta>& source,
                 QWidget* parent = nullptr);

    const CalendarSourceForm& form() const { return m_form; }

    // Shows the dialog; the draft, or none when cancelled.
    static std::optional<CalendarSourceDraft> ask(QWidget* parent, const MetaRegistry& registry,
                                                  const std::optional<CalendarSourceMeta>& source);

private:
    QComboBox* addChoice(QVBoxLayout* column, const char* objectName, const QString& label);
    // Fills every control from the form.
    void refresh();
    void rebuildCard();
    void fillFields(QComboBox* combo, const QList<FieldMeta>& fields, const std::optional<QString>& chosen,
                    const std::optional<QString>& emptyEntry);

    CalendarSourceForm m_form;
    QComboBox* m_table = nullptr;
    QPushButton* m_standAlone = nullptr;
    QPushButton* m_timeline = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_success = nullptr;
    QComboBox* m_dayFlag = nullptr;
    QComboBox* m_start = nullptr;
    QComboBox* m_end = nullptr;
    QComboBox* m_title = nullptr;
    QComboBox* m_condition = nullptr;
    QLabel* m_filterFieldCaption = nullptr;
    QComboBox* m_filterField = nullptr;
    QLabel* m_valueCaption = nullptr;
    QLineEdit* m_value = nullptr;
    QWidget* m_cardBox = nullptr;
    QList<CardFieldSelector*> m_selectors;
    QPushButton* m_save = nullptr;
};
