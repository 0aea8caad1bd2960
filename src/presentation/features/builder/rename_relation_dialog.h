#pragma once

#include "presentation/features/builder/builder_dialog.h"

#include <optional>

class QLineEdit;

// "Rename collection": the name, filled with the current one; "Save" gives
// the trimmed text.
class RenameRelationDialog : public BuilderDialog {
    Q_OBJECT
public:
    explicit RenameRelationDialog(const QString& current, QWidget* parent = nullptr);

    const std::optional<QString>& result() const { return m_result; }

private:
    QLineEdit* m_name = nullptr;
    std::optional<QString> m_result;
};
