#pragma once

#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QLineEdit;

// "Rename collection": the name, filled with the current one; "Save" gives
// the trimmed text.
class RenameRelationDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit RenameRelationDialog(const QString& current, QWidget* parent = nullptr);

    const std::optional<QString>& result() const { return m_result; }

private:
    QLineEdit* m_name = nullptr;
    std::optional<QString> m_result;
};
