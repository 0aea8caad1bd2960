#pragma once

#include "application/import/csv_import_types.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QPushButton;
class QRadioButton;

// The chosen mode and rule policy of an import.
struct CsvImportOptions {
    CsvImportMode mode = CsvImportMode::upsert;
    CsvImportRulePolicy policy = CsvImportRulePolicy::respectRestrictions;
};

// "Import options": which records to process (three choices) and how edit
// rules apply (two choices, each with a second line), starting each time at
// upsert and respectRestrictions. Continue gives the choice; Cancel or
// dismissing gives none.
class CsvImportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CsvImportOptionsDialog(QWidget* parent = nullptr);

    CsvImportOptions options() const;
    std::optional<CsvImportOptions> answer() const { return m_answer; }

    QRadioButton* modeButton(CsvImportMode mode) const;
    QRadioButton* policyButton(CsvImportRulePolicy policy) const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* continueButton() const { return m_continue; }

    static QCoro::Task<std::optional<CsvImportOptions>> ask(QWidget* parent);

private:
    QRadioButton* m_insertOnly = nullptr;
    QRadioButton* m_updateOnly = nullptr;
    QRadioButton* m_upsert = nullptr;
    QRadioButton* m_respect = nullptr;
    QRadioButton* m_hard = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_continue = nullptr;
    std::optional<CsvImportOptions> m_answer;
};
