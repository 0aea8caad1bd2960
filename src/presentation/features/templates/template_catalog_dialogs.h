#pragma once

#include "application/templates/template_catalog_detail.h"
#include "presentation/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

// The version picker of the template catalog: one row per version in the
// received order, the version over its changelog; a click (or Enter) on a
// row chooses it. Cancel, Escape and closing choose none.
class TemplateVersionPickerDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;

    explicit TemplateVersionPickerDialog(const TemplateCatalogDetail& detail, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QString>> pick(QWidget* parent, TemplateCatalogDetail detail);

    QListWidget* versionList() const { return m_list; }
    const std::optional<QString>& chosen() const { return m_chosen; }

private:
    QListWidget* m_list = nullptr;
    std::optional<QString> m_chosen;
};

// The name of a database made from a template, prefilled with a proposal.
// Only "Create" yields the trimmed text; Enter in the field does not
// confirm, so a half-typed name is never taken.
class TemplateDbNameDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;

    explicit TemplateDbNameDialog(const QString& proposed, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, QString proposed);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* createButton() const { return m_create; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* m_name = nullptr;
    QPushButton* m_create = nullptr;
};

// "Delete template?": only "Delete" confirms.
class TemplateDeleteDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;

    explicit TemplateDeleteDialog(const QString& templateName, QWidget* parent = nullptr);

    static QCoro::Task<bool> confirm(QWidget* parent, QString templateName);

    static QString messageText(const QString& templateName);
};
