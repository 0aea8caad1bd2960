#pragma once

#include "presentation/features/builder/builder_dialog.h"

#include <optional>

class QLineEdit;

// "New database": one field for the title of the new database.
class NewDbDialog : public BuilderDialog {
    Q_OBJECT
public:
    explicit NewDbDialog(QWidget* parent = nullptr);

    // The title as typed; set when the dialog closed with "Create".
    const std::optional<QString>& result() const { return m_result; }

private:
    QLineEdit* m_title = nullptr;
    std::optional<QString> m_result;
};
