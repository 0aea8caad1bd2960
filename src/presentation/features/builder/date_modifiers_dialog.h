#pragma once

#include "application/builder/formula_token.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QVBoxLayout;

// The "Date modifiers" dialog: rows of a value (a number or an expression)
// and a unit; starts with one row "1 day"; "Add" appends another; the last
// row cannot be deleted. "Save" gives the rows, "Cancel" none.
class DateModifiersDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit DateModifiersDialog(QWidget* parent = nullptr);

    const QList<builder::DateModifier>& rows() const { return m_rows; }
    const std::optional<QList<builder::DateModifier>>& result() const { return m_result; }
    // Appends a row "1 day".
    void addRow();

    // The rows kept on "Save" (value neither empty nor an integer 0); none
    // on "Cancel".
    static std::optional<QList<builder::DateModifier>> ask(QWidget* parent);

private:
    void rebuild();

    QList<builder::DateModifier> m_rows;
    QWidget* m_rowsBox = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::optional<QList<builder::DateModifier>> m_result;
};
