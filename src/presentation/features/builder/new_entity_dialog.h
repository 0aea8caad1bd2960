#pragma once

#include "application/builder/builder_page_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

// "New table": the title, the table key (proposed from the title until the
// user types one) and the template seed switch. "Create" needs a title and a
// key that gives an entity key; it says so under the key box when the key
// has no letter or digit to make one of.
class NewEntityDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit NewEntityDialog(QWidget* parent = nullptr);

    // Set when the dialog closed with "Create".
    const std::optional<builder::NewEntityResult>& result() const { return m_result; }

private:
    void create();

    QLineEdit* m_title = nullptr;
    QLineEdit* m_key = nullptr;
    QLabel* m_keyError = nullptr;
    QCheckBox* m_seed = nullptr;
    std::optional<builder::NewEntityResult> m_result;
};
