#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/presets/column_filter_rules.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The filter of one grid column: "Filter: " and the column's label, the
// operator list (with "Between (inclusive)" for numbers and dates), the
// Value input or the From and To inputs, Cancel and Apply. Apply keeps the
// dialog open with a message while the input cannot be read.
class ColumnFilterDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 360;
    // The combo's data for "Between (inclusive)".
    static constexpr int kBetween = -1;

    ColumnFilterDialog(const QString& column, const QString& label, FieldType type,
                       const ColumnFilterRules::StartState& start, DisplayDateContext context,
                       QWidget* parent = nullptr);

    // The filters for the column once closed by Apply; none leaves them.
    const std::optional<QList<PresetFilter>>& filters() const { return m_result; }

    QComboBox* operatorBox() const { return m_operator; }
    QLineEdit* valueInput() const { return m_value; }
    QLineEdit* fromInput() const { return m_from; }
    QLineEdit* toInput() const { return m_to; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The message shown under Value or From, empty when none.
    QString errorText() const;
    bool rangeMode() const { return m_rangeMode; }

    // Opens the dialog on the column's stored filters and waits: the
    // column's new filters, or none when nothing is to change.
    static QCoro::Task<std::optional<QList<PresetFilter>>> editFilter(QWidget* parent, EntityMeta entity,
                                                                      ViewPreset preset, QString column);

private:
    void chooseEntry(int index);
    void apply();
    void showError(const std::optional<QString>& error);
    void updateMode();

    QString m_column;
    FieldType m_type;
    DisplayDateContext m_context;
    bool m_rangeMode = false;
    FilterOp m_op = FilterOp::Eq;
    std::optional<QList<PresetFilter>> m_result;

    QComboBox* m_operator = nullptr;
    QWidget* m_single = nullptr;
    QWidget* m_range = nullptr;
    QLineEdit* m_value = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLabel* m_valueError = nullptr;
    QLabel* m_fromError = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
};
