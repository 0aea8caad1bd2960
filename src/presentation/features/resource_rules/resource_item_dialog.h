#pragma once

#include "application/resource_booking/item_form.h"
#include "application/resource_booking/resource_rule_drafts.h"
#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The resource dialog: the resource table, the booking field that names the
// resource, a fixed capacity or a capacity field of the resource table, a
// usage-quantity field of the booking table, the required flag and delete
// protection (ItemForm). Save needs a resource field; a capacity that is
// not a whole number keeps the dialog open with the field marked. Writes
// nothing: its answer is the draft.
class ResourceItemDialog : public ResourceRulesDialog {
    Q_OBJECT
public:
    // A new resource when `item` is none. The registry must outlive the
    // dialog.
    ResourceItemDialog(const MetaRegistry& registry, const QString& ruleEntityKey,
                       const std::optional<ResourceRuleItemMeta>& item, QWidget* parent = nullptr);

    const std::optional<ItemDraft>& answer() const { return m_answer; }
    const ItemForm& form() const { return m_form; }

    static QCoro::Task<std::optional<ItemDraft>> ask(QWidget* parent, std::shared_ptr<const MetaRegistry> registry,
                                                     QString ruleEntityKey, std::optional<ResourceRuleItemMeta> item);

private:
    void fillFields();
    void showLink();
    void showCapacityError(bool shown);
    void save();

    const MetaRegistry& m_registry;
    std::optional<ItemDraft> m_answer;
    ItemForm m_form;
    QComboBox* m_table = nullptr;
    QComboBox* m_resourceField = nullptr;
    QLineEdit* m_capacity = nullptr;
    QLabel* m_capacityError = nullptr;
    QComboBox* m_capacityField = nullptr;
    QComboBox* m_usageField = nullptr;
    QCheckBox* m_required = nullptr;
    QCheckBox* m_preventDelete = nullptr;
    QLabel* m_link = nullptr;
    QPushButton* m_save = nullptr;
};
