/*
 * Fills and reads the field combos of both dialogs; the entry data holds the stored field name,
 * and an invalid QVariant there means none.
 */
#include "presentation/features/resource_rules/resource_rules_combo.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

void ResourceRulesCombo::fillFields(QComboBox* combo, const QList<FieldMeta>& fields,
                                    const std::optional<QString>& current, const QString& noneText) {
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (!noneText.isEmpty()) combo->addItem(noneText, QVariant());
    for (const FieldMeta& field : fields) combo->addItem(field.label.isEmpty() ? field.name : field.label, field.name);
    // Without a current value the "not set" entry at 0 is shown, or nothing (-1) if there is no
    // such entry. A name not among the fields gives -1 as well, and current() then answers none.
    const int index = current ? combo->findData(*current) : (noneText.isEmpty() ? -1 : 0);
    combo->setCurrentIndex(index);
}

std::optional<QString> ResourceRulesCombo::current(const QComboBox* combo) {
    const QVariant data = combo->currentData();
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toString();
}

QLabel* ResourceRulesCombo::addLabelled(QVBoxLayout* layout, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(label);
    pair->addWidget(field);
    layout->addLayout(pair);
    return label;
}
