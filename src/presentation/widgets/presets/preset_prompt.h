#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;
class QVBoxLayout;

// The small modal questions of the preset manager: an alert with buttons,
// a name input, and a choice among named items. Each can be dismissed
// (Escape), which answers none.
class PresetPrompt : public QDialog {
    Q_OBJECT
public:
    struct Button {
        QString label;
        bool filled = false;
    };

    static constexpr const char* kObjectName = "presetPrompt";
    static constexpr int kPreferredWidth = 400;

    // The index of the button pressed.
    static QCoro::Task<std::optional<int>> ask(QWidget* parent, QString title, QString text, QList<Button> buttons);
    // "OK" gives the trimmed text; Cancel none.
    static QCoro::Task<std::optional<QString>> askText(QWidget* parent, QString title, QString label, QString initial);
    // The index of the item chosen.
    static QCoro::Task<std::optional<int>> choose(QWidget* parent, QString title, QStringList items);

    // The answer once closed: a button's or an item's index.
    std::optional<int> answer() const { return m_answer; }
    QLineEdit* input() const { return m_input; }

private:
    PresetPrompt(QWidget* parent, const QString& title);
    static QCoro::Task<std::optional<int>> run(PresetPrompt* prompt, QString* text);

    std::optional<int> m_answer;
    QLineEdit* m_input = nullptr;
    QVBoxLayout* m_layout = nullptr;
};
