#pragma once

#include "application/import/csv_import_types.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class QComboBox;
class QPushButton;

// "Field mapping": one line per field of the entity, its label and a
// drop-down of the CSV headers ("—" for no column), each starting at the
// column whose header equals the field's name, else its label (trimmed, any
// case; of equal headers the later column). "Import CSV" gives the mapping
// of every field with a column, in field order; Cancel or dismissing gives
// none.
class CsvMappingDialog : public QDialog {
    Q_OBJECT
public:
    CsvMappingDialog(const EntityMeta& meta, const QStringList& headers, QWidget* parent = nullptr);

    // The pre-selected column of each field in field order, -1 for none.
    static QList<int> preselect(const EntityMeta& meta, const QStringList& headers);

    // The mapping as the drop-downs show it now.
    CsvImportMapping mapping() const;
    std::optional<CsvImportMapping> answer() const { return m_answer; }

    const QList<QComboBox*>& comboBoxes() const { return m_combos; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* importButton() const { return m_import; }

    static QCoro::Task<std::optional<CsvImportMapping>> ask(QWidget* parent, const EntityMeta& meta,
                                                            const QStringList& headers);

private:
    EntityMeta m_meta;
    QList<QComboBox*> m_combos;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_import = nullptr;
    std::optional<CsvImportMapping> m_answer;
};
