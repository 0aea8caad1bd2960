#pragma once

#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QLineEdit;

// "New database": one field for the title of the new database.
class NewDbDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit NewDbDialog(QWidget* parent = nullptr);

    // The title as typed; set when the dialog closed with "Create".
    const std::optional<QString>& result() const { return m_result; }

private:
    QLineEdit* m_title = nullptr;
    std::optional<QString> m_result;
};
