/*
 * Asks the three questions of the template catalog: which version, what database name, and whether
 * to delete. Each static entry point is a coroutine that creates its dialog and passes it to one
 * shared runner, which opens it, waits for it to finish and reads the answer only if it was
 * accepted. Cancelling yields an empty optional or false, so callers need no separate cancel
 * signal. The runner, not the dialog, decides when the dialog is freed.
 */
#include "presentation/features/templates/template_catalog_dialogs.h"

#include "presentation/utils/dialog_finished.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Runs a dialog modally over `parent` and answers whether it was accepted;
// the dialog is freed once it closes.
template <typename Dialog, typename Result, typename Read>
QCoro::Task<Result> runTemplateCatalogDialog(Dialog* dialog, Result cancelled, Read read) {
    // The dialog can be destroyed while the coroutine waits, for example together with its parent.
    // The guarded pointer then turns null and the answer is the cancelled one.
    const QPointer<Dialog> watched(dialog);
    // The answer is read from the dialog's widgets after it has closed, so closing must not delete
    // it; deleteLater() below does that once the answer is copied.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // open() shows the dialog modally but returns at once, leaving the event loop running while
    // the coroutine is suspended.
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    if (!watched) co_return cancelled;
    Result answer = result && *result == QDialog::Accepted ? read(*watched) : cancelled;
    watched->deleteLater();
    co_return answer;
}

}  // namespace

// Builds one row per version and closes itself on a choice, so it has no accept button. The rows
// copy their texts, so detail is needed only during construction.
TemplateVersionPickerDialog::TemplateVersionPickerDialog(const TemplateCatalogDetail& detail, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("templateVersionPicker"));
    setTitle(tr("Template version: ") + detail.item.name);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("templateVersionList"));
    m_list->setWordWrap(true);
    m_list->setSpacing(2);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    for (const TemplateVersionItem& version : detail.versions) {
        const QString changelog = version.changelog.value_or(QString()).trimmed();
        // A version "1.2" with a blank changelog reads "1.2" over "No changelog"; its tooltip gets
        // the empty string and so does not appear.
        auto* row = new QListWidgetItem(version.version + QLatin1Char('\n') +
                                        (changelog.isEmpty() ? tr("No changelog") : changelog));
        // The bare version is kept as row data because the visible text also holds the changelog.
        row->setData(Qt::UserRole, version.version);
        row->setToolTip(changelog);
        m_list->addItem(row);
    }
    // A current row from the start lets the keyboard choose the first version straight away.
    // Setting it emits neither of the signals connected below, so nothing is chosen yet.
    m_list->setCurrentRow(0);
    const auto choose = [this](QListWidgetItem* row) {
        if (!row) return;
        // Must be set before accept(), since pick() reads chosen() once the dialog has finished.
        m_chosen = row->data(Qt::UserRole).toString();
        accept();
    };
    // The click signal makes a single click enough on platforms where activation takes a double
    // click; the activation signal covers Enter.
    connect(m_list, &QListWidget::itemClicked, this, choose);
    connect(m_list, &QListWidget::itemActivated, this, choose);
    setBody(m_list, kContentWidth);
    addCancelButton(tr("Cancel"));
}

QCoro::Task<std::optional<QString>> TemplateVersionPickerDialog::pick(QWidget* parent, TemplateCatalogDetail detail) {
    co_return co_await runTemplateCatalogDialog(new TemplateVersionPickerDialog(detail, parent),
                                                std::optional<QString>(),
                                                [](TemplateVersionPickerDialog& d) { return d.chosen(); });
}

TemplateDbNameDialog::TemplateDbNameDialog(const QString& proposed, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("templateDbNameDialog"));
    setTitle(tr("New DB from template"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(tr("DB name"), body);
    m_name = new QLineEdit(proposed, body);
    m_name->setObjectName(QStringLiteral("templateDbNameField"));
    label->setBuddy(m_name);
    layout->addWidget(label);
    layout->addWidget(m_name);
    setBody(body, kContentWidth);
    addCancelButton(tr("Cancel"));
    m_create = addAcceptButton(tr("Create"), QStringLiteral("templateDbCreateButton"));
    // Enter never confirms: only a click on Create does.
    m_create->setDefault(false);
    m_create->setAutoDefault(false);
    connect(m_create, &QPushButton::clicked, this, &QDialog::accept);
    m_name->setFocus();
}

// Swallows both Enter keys, because QDialog would answer them by clicking a default button. Other
// keys, Escape included, keep their usual handling.
void TemplateDbNameDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

// An accepted blank field gives an optional holding an empty string, not an empty optional; the
// install flow treats both as a cancel.
QCoro::Task<std::optional<QString>> TemplateDbNameDialog::ask(QWidget* parent, QString proposed) {
    co_return co_await runTemplateCatalogDialog(
        new TemplateDbNameDialog(proposed, parent), std::optional<QString>(),
        [](TemplateDbNameDialog& d) { return std::optional<QString>(d.nameField()->text().trimmed()); });
}

TemplateDeleteDialog::TemplateDeleteDialog(const QString& templateName, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("templateDeleteDialog"));
    setTitle(tr("Delete template?"));
    auto* text = new QLabel(messageText(templateName));
    text->setWordWrap(true);
    setBody(text, kContentWidth);
    addCancelButton(tr("Cancel"));
    QPushButton* remove = addAcceptButton(tr("Delete"), QStringLiteral("templateDeleteConfirmButton"));
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
}

QString TemplateDeleteDialog::messageText(const QString& templateName) {
    // With a single arg() call, a name that itself contains "%1" is inserted as it stands.
    return tr("Template \"%1\" will be fully deleted from the server. This action cannot be undone.")
        .arg(templateName);
}

QCoro::Task<bool> TemplateDeleteDialog::confirm(QWidget* parent, QString templateName) {
    // Acceptance is itself the answer, so the reader returns true without looking at the dialog.
    co_return co_await runTemplateCatalogDialog(new TemplateDeleteDialog(templateName, parent), false,
                                                [](TemplateDeleteDialog&) { return true; });
}
