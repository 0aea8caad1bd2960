#pragma once

#include "application/builder/formula_token.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QComboBox;

// The "Date/time + number" question: the unit of the number and the kind of
// result; the kind that keeps the zone offset is offered only for a zoned
// date. The units are shown translated and go to SQL in English.
class DateMathOptionsDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit DateMathOptionsDialog(bool zoned, QWidget* parent = nullptr);

    QComboBox* unitCombo() const { return m_unit; }
    QComboBox* resultCombo() const { return m_result; }
    const std::optional<builder::DateMathOptions>& result() const { return m_answer; }

    static std::optional<builder::DateMathOptions> ask(QWidget* parent, bool zoned);

private:
    QComboBox* m_unit = nullptr;
    QComboBox* m_result = nullptr;
    std::optional<builder::DateMathOptions> m_answer;
};
