#pragma once

#include "presentation/widgets/dialog_frame.h"

class QCheckBox;
class QPushButton;

// Asks before the cloud server changes: cloud data is not migrated. "Change
// server" (accept) is enabled only while the check box is ticked; "Open
// guide" shows the migration steps over it; "Cancel" and every other way of
// closing reject. The check box starts unticked.
class CloudServerChangeDialog : public DialogFrame {
    Q_OBJECT
public:
    CloudServerChangeDialog(const QString& newUrl, QWidget* parent);

    QCheckBox* understoodBox() const { return m_understood; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* guideButton() const { return m_guide; }

    // Opens the migration steps over this dialog (not awaited).
    QDialog* openGuide();

private:
    QCheckBox* m_understood = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_guide = nullptr;
};
