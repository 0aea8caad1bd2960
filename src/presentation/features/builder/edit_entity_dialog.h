#pragma once

#include "application/builder/builder_page_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// "Table settings": the title, the key field, the search fields (picked with
// the multi-field picker) and the template seed switch. "Save" needs a
// title; the search fields it gives hold each name once.
class EditEntityDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit EditEntityDialog(const builder::EditEntityForm& form, QWidget* parent = nullptr);

    // Set when the dialog closed with "Save".
    const std::optional<builder::EditEntityResult>& result() const { return m_result; }
    const QStringList& searchFields() const { return m_searchFields; }
    // Replaces the search fields as the picker does: each name once, in the
    // given order.
    void setSearchFields(const QStringList& names);

private:
    void pickSearchFields();
    void showSearchFields();
    void save();

    builder::EditEntityForm m_form;
    QStringList m_searchFields;
    QLineEdit* m_title = nullptr;
    QComboBox* m_keyField = nullptr;
    QLabel* m_searchSummary = nullptr;
    QCheckBox* m_seed = nullptr;
    std::optional<builder::EditEntityResult> m_result;
};
