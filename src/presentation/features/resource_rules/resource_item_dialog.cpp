/*
 * Lets the user set up one resource of a booking rule and hands the result back as a draft.
 * ItemForm holds the chosen table and fields: the combos pass the user's picks to it, and the
 * field lists, the link text and the state of Save are taken from it. The capacity text and the
 * two check boxes stay in their widgets until save() reads them. A successful save stores the
 * draft in m_answer and accepts the dialog; ask() waits for the close and copies the draft out.
 */
#include "presentation/features/resource_rules/resource_item_dialog.h"

#include "application/resource_booking/resource_rule_fields.h"
#include "presentation/features/resource_rules/resource_rules_combo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kItemDialogWidth = 520;

}  // namespace

ResourceItemDialog::ResourceItemDialog(const MetaRegistry& registry, const QString& ruleEntityKey,
                                       const std::optional<ResourceRuleItemMeta>& item, QWidget* parent)
    : ResourceRulesDialog(parent), m_registry(registry), m_form(registry, ruleEntityKey, item) {
    setObjectName(QStringLiteral("resourceItemDialog"));
    setTitle(item ? tr("Rule resource") : tr("New resource"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_table = new QComboBox;
    m_table->setObjectName(QStringLiteral("itemTable"));
    for (const ResourceRuleFields::Table& table : ResourceRuleFields::tablesByTitle(registry))
        m_table->addItem(table.title, table.entityKey);
    m_table->setCurrentIndex(m_table->findData(m_form.resourceEntityKey()));
    ResourceRulesCombo::addLabelled(column, tr("Resource table"), m_table);

    m_resourceField = new QComboBox;
    m_resourceField->setObjectName(QStringLiteral("itemResourceField"));
    ResourceRulesCombo::addLabelled(column, tr("Resource field in the record"), m_resourceField);

    // A new resource, or one without a fixed capacity, starts with an empty box; a stored 3 starts
    // as "3".
    m_capacity = new QLineEdit(item && item->capacity ? QString::number(*item->capacity) : QString());
    m_capacity->setObjectName(QStringLiteral("itemCapacity"));
    m_capacity->setPlaceholderText(tr("Empty = 1 or the quantity field"));
    m_capacity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    ResourceRulesCombo::addLabelled(column, tr("Fixed capacity"), m_capacity);
    m_capacityError = new QLabel(tr("Enter a whole number"));
    m_capacityError->setObjectName(QStringLiteral("itemCapacityError"));
    m_capacityError->setProperty("role", QStringLiteral("error"));
    QPalette errorPalette = m_capacityError->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    m_capacityError->setPalette(errorPalette);
    m_capacityError->hide();
    column->addWidget(m_capacityError);

    m_capacityField = new QComboBox;
    m_capacityField->setObjectName(QStringLiteral("itemCapacityField"));
    ResourceRulesCombo::addLabelled(column, tr("Quantity field in the resource"), m_capacityField);
    m_usageField = new QComboBox;
    m_usageField->setObjectName(QStringLiteral("itemUsageField"));
    ResourceRulesCombo::addLabelled(column, tr("Consumption field in the record"), m_usageField);

    m_required = new QCheckBox(tr("Resource required"));
    m_required->setObjectName(QStringLiteral("itemRequired"));
    // A new resource starts as optional, but with delete protection on.
    m_required->setChecked(item ? item->required : false);
    m_preventDelete = new QCheckBox(tr("Forbid deleting a resource in use"));
    m_preventDelete->setObjectName(QStringLiteral("itemPreventDelete"));
    m_preventDelete->setChecked(item ? item->preventDelete : true);
    m_link = new QLabel;
    m_link->setObjectName(QStringLiteral("itemLink"));
    m_link->setWordWrap(true);
    QFont small = m_link->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_link->setFont(small);
    auto* checks = new QVBoxLayout;
    checks->setSpacing(0);
    checks->addWidget(m_required);
    checks->addWidget(m_preventDelete);
    checks->addWidget(m_link);
    column->addLayout(checks);
    column->addStretch();
    setBody(body, kItemDialogWidth);

    addCancelButton(tr("Cancel"));
    m_save = addAcceptButton(tr("Save"), QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, &ResourceItemDialog::save);

    // activated reports the user's picks and not changes made by code, so the refills in
    // fillFields() do not come back through these handlers. Another table means other field lists,
    // hence the full refill.
    connect(m_table, &QComboBox::activated, this, [this] {
        m_form.chooseTable(m_table->currentData().toString());
        fillFields();
    });
    connect(m_resourceField, &QComboBox::activated, this, [this] {
        m_form.setResourceField(ResourceRulesCombo::current(m_resourceField));
        m_save->setEnabled(m_form.canSave());
        showLink();
    });
    connect(m_capacityField, &QComboBox::activated, this,
            [this] { m_form.setCapacityField(ResourceRulesCombo::current(m_capacityField)); });
    connect(m_usageField, &QComboBox::activated, this,
            [this] { m_form.setUsageQuantityField(ResourceRulesCombo::current(m_usageField)); });
    // The mark goes with the first edit; the new text is judged at the next save.
    connect(m_capacity, &QLineEdit::textEdited, this, [this] { showCapacityError(false); });
    // Uses m_save and m_link, so it has to follow their creation.
    fillFields();
}

// Reloads the three field combos from the form. The resource field has no "Not set" entry and may
// show nothing, while the other two fall back to theirs. Quantity fields come from the resource's
// table and consumption fields from the rule's; without that table the list holds just "Not set".
void ResourceItemDialog::fillFields() {
    const EntityMeta* resource = m_form.resourceMeta();
    const EntityMeta* rule = m_form.ruleMeta();
    ResourceRulesCombo::fillFields(m_resourceField, m_form.resourceFields(), m_form.resourceField());
    ResourceRulesCombo::fillFields(m_capacityField,
                                   resource ? ResourceRuleFields::numericFields(*resource) : QList<FieldMeta>{},
                                   m_form.capacityField(), tr("Not set"));
    ResourceRulesCombo::fillFields(m_usageField, rule ? ResourceRuleFields::numericFields(*rule) : QList<FieldMeta>{},
                                   m_form.usageQuantityField(), tr("Not set = 1"));
    m_save->setEnabled(m_form.canSave());
    showLink();
}

// Puts the stored field name between the two table titles, as in "Link: Bookings.room_id ->
// Rooms"; a dash stands in while no field is chosen.
void ResourceItemDialog::showLink() {
    const EntityMeta* rule = m_form.ruleMeta();
    m_link->setText(tr("Link: ") + (rule ? rule->title : QString()) + QLatin1Char('.') +
                    m_form.resourceField().value_or(QStringLiteral("-")) + QStringLiteral(" -> ") +
                    ResourceRuleFields::tableTitle(m_registry, m_form.resourceEntityKey()));
}

void ResourceItemDialog::showCapacityError(bool shown) {
    m_capacityError->setVisible(shown);
    m_capacity->setProperty("invalid", shown);
    // Style sheet rules that test a dynamic property are not applied anew when it changes, so the
    // style is taken off and put on again.
    m_capacity->style()->unpolish(m_capacity);
    m_capacity->style()->polish(m_capacity);
}

// Reaches accept() only with a complete form and a readable capacity. Otherwise the dialog stays
// open and m_answer is not set; for unreadable text the cursor also returns to the box.
void ResourceItemDialog::save() {
    if (!m_form.canSave()) return;
    const ResourceRuleFields::Capacity capacity = ResourceRuleFields::readCapacity(m_capacity->text());
    if (!capacity.readable) {
        showCapacityError(true);
        m_capacity->setFocus();
        return;
    }
    m_answer = m_form.draft(m_required->isChecked(), m_preventDelete->isChecked(), capacity.value);
    accept();
}

// The arguments are taken by value because they must last across the wait; the shared pointer
// keeps the registry alive while the dialog, which holds a plain reference to it, is open.
QCoro::Task<std::optional<ItemDraft>> ResourceItemDialog::ask(QWidget* parent,
                                                              std::shared_ptr<const MetaRegistry> registry,
                                                              QString ruleEntityKey,
                                                              std::optional<ResourceRuleItemMeta> item) {
    auto* dialog = new ResourceItemDialog(*registry, ruleEntityKey, item, parent);
    const QPointer<ResourceItemDialog> watched(dialog);
    const std::optional<int> closed = co_await openAndWait(dialog);
    // The dialog can be destroyed during the wait, for instance with its parent, and then there is
    // nothing to read or delete.
    if (!closed || !watched) co_return std::nullopt;
    // Empty unless save() went through, so a cancelled dialog yields none as well.
    const std::optional<ItemDraft> answer = watched->answer();
    watched->deleteLater();
    co_return answer;
}
