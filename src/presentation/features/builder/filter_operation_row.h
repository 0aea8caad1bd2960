#pragma once

#include "application/builder/lookup_base_filter.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

// The second line of a base-filter row: the operation, the value (not for
// "Empty" and "Not empty") and "Delete condition". Typing into the value
// changes the row without a rebuild.
class FilterOperationRow : public QWidget {
    Q_OBJECT
public:
    FilterOperationRow(const builder::FilterSeed& rule, bool narrow,
                       std::function<void(const builder::FilterSeed&, bool rebuild)> onChanged,
                       std::function<void()> onDelete, QWidget* parent = nullptr);

    QComboBox* operationBox() const { return m_operation; }
    QLineEdit* valueBox() const { return m_value; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    QComboBox* m_operation = nullptr;
    QLineEdit* m_value = nullptr;
    QPushButton* m_delete = nullptr;
};
