/*
 * Drives a data export from the first question to the closing report. runDataExport() awaits the
 * format, then the save path, and then the export itself, which exportWithProgress() runs behind a
 * dialog. That dialog and the export service share one DataExportControl: the service receives it
 * for the run, a timer reads its counters and Cancel sets its stop request. Failures arrive as
 * exceptions and are turned into a single snack bar at the end.
 */
#include "presentation/features/data_export/run_data_export.h"

#include "application/db/db_gate_state.h"
#include "application/export/data_export_cancelled.h"
#include "application/export/data_export_service.h"
#include "application/export/export_file_name.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/data_export/data_export_format_dialog.h"
#include "presentation/features/data_export/data_export_texts.h"
#include "presentation/features/data_export/localized_data_export_messages.h"
#include "presentation/utils/file_dialogs.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace data_export_detail {

QString suggestedCsvName(const QString& entityTitle) {
    return safeExportFileName(entityTitle, QStringLiteral("export")) + QStringLiteral(".csv");
}

QString suggestedZipName(const QString& displayName, const QString& dbPath) {
    // completeBaseName() drops only the last extension, so "my.shop.bq" gives "my.shop".
    const QString base = displayName.isEmpty() ? QFileInfo(dbPath).completeBaseName() : displayName;
    return safeExportFileName(base, QStringLiteral("export")) + QStringLiteral("_csv.zip");
}

QList<EntityMeta> entitiesByTitle(const MetaRegistry& registry) {
    QList<EntityMeta> entities = registry.values();
    // A stable sort keeps entities with equal titles in the registry's order.
    std::stable_sort(entities.begin(), entities.end(), [](const EntityMeta& a, const EntityMeta& b) {
        return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
    });
    return entities;
}

// The strings are taken by value because the coroutine suspends in the file dialog and still needs
// them afterwards; `dialogs` is a reference and must outlive the wait.
QCoro::Task<std::optional<QString>> askSavePath(QWidget* parent, FileDialogs& dialogs, QString suggestedName,
                                                QString documentsFolder) {
    const FileDialogs::SaveAnswer answer = co_await dialogs.pickSavePath(parent, suggestedName);
    switch (answer.kind) {
    case FileDialogs::SaveAnswer::Kind::chosen:
        // Only the test trims; a path that is not blank is returned with its spaces.
        if (answer.path.trimmed().isEmpty()) co_return std::nullopt;
        co_return answer.path;
    case FileDialogs::SaveAnswer::Kind::cancelled: co_return std::nullopt;
    case FileDialogs::SaveAnswer::Kind::notSupported: break;
    }
    const QString folder = QDir(documentsFolder).filePath(QStringLiteral("exports"));
    if (!QDir().mkpath(folder)) throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    co_return QDir(folder).filePath(suggestedName);
}

}  // namespace data_export_detail

namespace {

using namespace data_export_detail;

using ExportStart = std::function<QCoro::Task<>(DataExportService&, std::shared_ptr<DataExportControl>)>;

// Runs the export behind the progress dialog; Cancel asks the export to
// stop, which then fails with DataExportCancelled.
QCoro::Task<> exportWithProgress(QWidget* parent, qsizetype tables, ExportStart start) {
    auto* dialog = new LongJobProgressDialog(DataExportTexts::dialogTitle(), parent);
    // Shared, because the cancel handler, the progress timer and the export each hold on to it.
    auto control = std::make_shared<DataExportControl>();
    QObject::connect(dialog, &LongJobProgressDialog::cancelRequested, dialog, [control] { control->cancel(); });
    const auto showProgress = [dialog, control, tables] {
        // With one table or none only the row count is shown; there is no row total to measure
        // against, so both progress numbers are 0.
        if (tables > 1) {
            dialog->setText(DataExportTexts::tablesWritten(control->tablesDone(), static_cast<int>(tables),
                                                           control->rowsWritten()));
            dialog->setProgress(control->tablesDone(), tables);
        } else {
            dialog->setText(DataExportTexts::rowsWritten(control->rowsWritten()));
            dialog->setProgress(0, 0);
        }
    };
    // Fills the dialog before it opens, which otherwise would wait 100 ms for its first text.
    showProgress();
    // The counters are polled ten times a second. The timer is a child of the dialog, so it cannot
    // fire after the dialog is gone.
    auto* ticker = new QTimer(dialog);
    QObject::connect(ticker, &QTimer::timeout, dialog, showProgress);
    ticker->start(100);
    dialog->open();

    // Held in the coroutine's frame until the export ends, and released as well when the export
    // throws.
    const LongJobScope scope(dialog, nullptr);
    DataExportService service;
    co_await start(service, control);
}

}  // namespace

QCoro::Task<> runDataExport(QWidget* context, DataExportSource source, FileDialogs& dialogs) {
    // The widget can be destroyed during any of the waits below, so this pointer is tested again
    // after each of them before the widget is used.
    const QPointer<QWidget> shown(context);
    const std::optional<DataExportFormatDialog::Mode> mode = co_await DataExportFormatDialog::ask(context);
    if (!mode || !shown) co_return;
    const QString documents = source.documentsFolder
                                  ? source.documentsFolder()
                                  : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The handlers only record the text, which leaves one place that reports it.
    std::optional<QString> failure;
    try {
        if (*mode == DataExportFormatDialog::Mode::allTablesZip) {
            const std::optional<QString> path =
                co_await askSavePath(context, dialogs, suggestedZipName(source.displayName, source.dbPath), documents);
            if (!path || !shown) co_return;
            // The callback below captures the entities, the messages and the path by reference; as
            // locals of this coroutine they outlive the awaited export.
            const QList<EntityMeta> entities = entitiesByTitle(source.registry);
            const LocalizedDataExportMessages messages;
            co_await exportWithProgress(
                context, entities.size(), [&](DataExportService& service, std::shared_ptr<DataExportControl> control) {
                    return service.exportAllEntitiesZip(source.dbPath, *path, entities, messages, std::move(control));
                });
            if (shown) showLoggedSnackBar(shown, SnackBar(DataExportTexts::archiveSaved(QFileInfo(*path).fileName())));
        } else {
            const auto active = source.registry.constFind(source.activeEntityKey);
            // An empty key means no active entity, whatever the registry holds. The exception is
            // caught below and reads "Could not export data: Active table not found".
            if (source.activeEntityKey.isEmpty() || active == source.registry.constEnd())
                throw AppException(DataExportTexts::activeTableNotFound());
            const EntityMeta entity = *active;
            const std::optional<QString> path =
                co_await askSavePath(context, dialogs, suggestedCsvName(entity.title), documents);
            if (!path || !shown) co_return;
            co_await exportWithProgress(
                context, 1, [&](DataExportService& service, std::shared_ptr<DataExportControl> control) {
                    return service.exportEntityCsv(source.dbPath, *path, entity, std::move(control));
                });
            if (shown) showLoggedSnackBar(shown, SnackBar(DataExportTexts::csvSaved(QFileInfo(*path).fileName())));
        }
    } catch (const DataExportCancelled&) {
        failure = DataExportTexts::cancelled();
    } catch (...) {
        failure = DataExportTexts::failed(errorText(std::current_exception()));
    }
    if (failure && shown) showLoggedSnackBar(shown, SnackBar(*failure));
}
