#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// A dialog of the CSV import flow: a title, a text and buttons, the last
// one emphasised. The result, the refresh hint and the error list use it;
// a long text goes into a read-only text view (so that a hundred thousand
// lines stay responsive), a short one into a label.
class CsvImportMessageDialog : public QDialog {
    Q_OBJECT
public:
    enum class TextKind { label, textView };

    CsvImportMessageDialog(const QString& title, const QString& text, const QStringList& buttons, TextKind kind,
                           QWidget* parent = nullptr);

    // The index of the button pressed; none when dismissed.
    std::optional<int> answer() const { return m_answer; }
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    QLabel* label() const { return m_label; }
    QPlainTextEdit* textView() const { return m_view; }

    // Shows the dialog and waits for its answer (none when dismissed or
    // when the parent went meanwhile).
    static QCoro::Task<std::optional<int>> ask(QWidget* parent, QString title, QString text, QStringList buttons);
    // Shows the error list and returns at once.
    static CsvImportMessageDialog* showErrors(QWidget* parent, const QStringList& errors);

private:
    QLabel* m_label = nullptr;
    QPlainTextEdit* m_view = nullptr;
    QList<QPushButton*> m_buttons;
    std::optional<int> m_answer;
};
