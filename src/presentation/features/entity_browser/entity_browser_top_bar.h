#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QToolButton;

// The page's own bar: the search field (search icon, hint, a clear button
// while it holds text) filling the row, then the create button and the
// place of the import button. Dense: lower, with compact buttons.
class EntityBrowserTopBar : public QWidget {
    Q_OBJECT
public:
    struct Operations {
        // Every change of the search text, with the whole text.
        std::function<void(const QString& text)> searchChanged;
        std::function<void()> create;
        std::function<void()> importCsv;
    };

    explicit EntityBrowserTopBar(Operations operations, QWidget* parent = nullptr);

    void setDense(bool dense);
    bool dense() const { return m_dense; }
    // Shows `text` when it differs from the field's, the caret at its end;
    // reports no change.
    void followSearchText(const QString& text);

    QLineEdit* searchField() const { return m_search; }
    QAction* clearAction() const { return m_clear; }
    QToolButton* createButton() const { return m_create; }
    // The place of the import button, after the create button.
    QToolButton* importButton() const { return m_import; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyIcons();

    Operations m_ops;
    bool m_dense = false;
    bool m_following = false;
    QHBoxLayout* m_row = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_searchIcon = nullptr;
    QAction* m_clear = nullptr;
    QToolButton* m_create = nullptr;
    QToolButton* m_import = nullptr;
};
