#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QLineEdit;
class QToolButton;

// The unlabelled access code prompt of the diagnostic export: one masked
// input field and a check mark button, without title or hint. Enter or the
// button answer the typed text; a click outside (the prompt is a popup) or
// Escape answer none. The field is emptied whenever the prompt closes.
class MasterKeyPrompt : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 220;

    explicit MasterKeyPrompt(QWidget* parent = nullptr);

    // The answer once the prompt has closed.
    const std::optional<QString>& answer() const { return m_answer; }

    QLineEdit* field() const { return m_field; }
    QToolButton* confirmButton() const { return m_confirm; }

    // Shows the prompt over `parent` and waits for its answer.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent);

protected:
    void done(int result) override;

private:
    void confirm();

    std::optional<QString> m_answer;
    QLineEdit* m_field = nullptr;
    QToolButton* m_confirm = nullptr;
};
