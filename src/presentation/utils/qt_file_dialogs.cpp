#include "presentation/utils/qt_file_dialogs.h"

#include "presentation/utils/dialog_finished.h"

#include <QFileDialog>
#include <QPointer>

namespace {

QString nameFilter(const QString& typeName, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    return typeName + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Shows the dialog and waits until it closes; the chosen file, or none.
QCoro::Task<std::optional<QString>> ask(QFileDialog* dialog) {
    const QPointer<QFileDialog> watched(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    std::optional<QString> chosen;
    if (result && watched && *result == QDialog::Accepted && !watched->selectedFiles().isEmpty())
        chosen = watched->selectedFiles().constFirst();
    if (result && watched) watched->deleteLater();
    co_return chosen;
}

}  // namespace

QCoro::Task<FileDialogs::SaveAnswer> QtFileDialogs::pickSavePath(QWidget* parent, QString suggestedName) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    const std::optional<QString> chosen = co_await ask(dialog);
    if (!chosen) co_return SaveAnswer{};
    co_return SaveAnswer::chosenPath(*chosen);
}

QCoro::Task<FileDialogs::SaveAnswer> QtFileDialogs::pickSavePathOfType(QWidget* parent, QString suggestedName,
                                                                      QString typeName, QStringList extensions) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(typeName, extensions));
    dialog->selectFile(suggestedName);
    const std::optional<QString> chosen = co_await ask(dialog);
    if (!chosen) co_return SaveAnswer{};
    co_return SaveAnswer::chosenPath(*chosen);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickOpenFile(QWidget* parent, QString typeName,
                                                                QStringList extensions) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(typeName, extensions));
    co_return co_await ask(dialog);
}

QtFileDialogs& QtFileDialogs::app() {
    static QtFileDialogs dialogs;
    return dialogs;
}
