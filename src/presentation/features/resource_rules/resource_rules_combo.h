#pragma once

#include "domain/meta/field_meta.h"

#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

// The drop-downs of the rule and resource dialogs: each entry shows a label
// and answers a name, or none for the "not set" entry.
class ResourceRulesCombo {
public:
    // Fills `combo` with `noneText` (when not empty) answering none, then
    // the fields by label answering their names, and shows `current`.
    static void fillFields(QComboBox* combo, const QList<FieldMeta>& fields, const std::optional<QString>& current,
                           const QString& noneText = {});
    // The name the shown entry answers.
    static std::optional<QString> current(const QComboBox* combo);
    // Adds a caption above `field` to `layout`; the caption is returned.
    static QLabel* addLabelled(QVBoxLayout* layout, const QString& caption, QWidget* field);
};
