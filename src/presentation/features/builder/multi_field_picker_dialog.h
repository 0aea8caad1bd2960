#pragma once

#include "application/builder/builder_field_row.h"
#include "presentation/widgets/dialog_frame.h"

#include <QList>
#include <QStringList>

#include <optional>

class QListWidget;

// Ticks any number of fields of one table and gives their names. Ticking
// appends a name to the selection, unticking removes its first occurrence,
// so the result holds the given names still ticked, then the newly ticked
// ones in ticking order. Given names that no offered field has stay in the
// result untouched. Reads and writes nothing.
class MultiFieldPickerDialog : public DialogFrame {
    Q_OBJECT
public:
    MultiFieldPickerDialog(const QList<builder::FieldRow>& fields, const QStringList& selected, const QString& title,
                           QWidget* parent = nullptr);

    // The selection as it stands.
    const QStringList& selection() const { return m_selected; }
    // Set when the dialog closed with "Save".
    const std::optional<QStringList>& result() const { return m_result; }
    QListWidget* list() const { return m_list; }

    // Shows the dialog; the selection on "Save", none otherwise.
    static std::optional<QStringList> pick(QWidget* parent, const QList<builder::FieldRow>& fields,
                                           const QStringList& selected, const QString& title);

private:
    QListWidget* m_list = nullptr;
    QStringList m_selected;
    std::optional<QStringList> m_result;
};
