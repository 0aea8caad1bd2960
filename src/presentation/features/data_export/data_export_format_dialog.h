#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QBoxLayout;
class QPushButton;

// The question of the data export: "Export data", "Choose export format."
// with Cancel, "Current table" and the emphasised "All tables (ZIP)".
class DataExportFormatDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { currentTable, allTablesZip };

    explicit DataExportFormatDialog(QWidget* parent = nullptr);

    // The answer once the dialog has closed; none when it was cancelled or
    // dismissed.
    std::optional<Mode> answer() const { return m_answer; }

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* currentTableButton() const { return m_currentTable; }
    QPushButton* allTablesButton() const { return m_allTables; }

    // Shows a dialog over `parent` and waits for its answer.
    static QCoro::Task<std::optional<Mode>> ask(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(Mode mode);

    std::optional<Mode> m_answer;
    QPushButton* m_cancel = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QPushButton* m_currentTable = nullptr;
    QPushButton* m_allTables = nullptr;
};
