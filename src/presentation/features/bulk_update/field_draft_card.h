#pragma once

#include <QFrame>

#include <functional>

class FieldDraft;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// One field of the bulk update: its label and name, the "Change" choice and
// the editor of the chosen mode. Every change is written into the draft
// (which the dialog owns and which outlives the card) and reported through
// `onChanged`; nothing is validated here.
class FieldDraftCard : public QFrame {
    Q_OBJECT
public:
    // From this width on the label block and the drop-down share one row.
    static constexpr int kRowWidth = 520;
    static constexpr int kModeWidth = 260;

    FieldDraftCard(FieldDraft& draft, std::function<void()> onChanged, QWidget* parent = nullptr);

    QComboBox* modeBox() const { return m_mode; }
    // The editor of the constant (a line, a multi-line box or the boolean
    // choice) and of the expression.
    QLineEdit* constantLine() const { return m_constantLine; }
    QPlainTextEdit* constantText() const { return m_constantText; }
    QComboBox* constantBool() const { return m_constantBool; }
    QPlainTextEdit* expressionEdit() const { return m_expression; }
    bool isSingleRow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMode();
    void changed();

    FieldDraft& m_draft;
    std::function<void()> m_onChanged;
    QBoxLayout* m_row = nullptr;
    QComboBox* m_mode = nullptr;
    QWidget* m_modeBlock = nullptr;
    QWidget* m_constantBlock = nullptr;
    QLineEdit* m_constantLine = nullptr;
    QPlainTextEdit* m_constantText = nullptr;
    QComboBox* m_constantBool = nullptr;
    QWidget* m_computedBlock = nullptr;
    QPlainTextEdit* m_expression = nullptr;
    QLabel* m_clearNote = nullptr;
};
