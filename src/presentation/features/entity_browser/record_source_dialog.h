#pragma once

#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QDialog>

#include <optional>

class QListWidget;
class QPushButton;

// "Record source": the sources of a calendar view in the view's order, each
// row the source table's title (its key when the registry lacks it) over
// "Start: " and the start field's name. A tap on a row closes the dialog
// with that source; Cancel or any other close chooses none.
class RecordSourceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    RecordSourceDialog(const CalendarViewMeta& view, const MetaRegistry& registry, QWidget* parent = nullptr);

    // The source of the tapped row; none before a tap.
    const std::optional<CalendarSourceMeta>& chosen() const { return m_chosen; }
    QListWidget* list() const { return m_list; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The two lines of a source's row.
    static QString rowText(const CalendarSourceMeta& source, const MetaRegistry& registry);

private:
    QList<CalendarSourceMeta> m_sources;
    std::optional<CalendarSourceMeta> m_chosen;
    QListWidget* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
};
