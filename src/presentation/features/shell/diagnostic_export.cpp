/*
 * Runs the export as a chain of guarded steps: a visible bar and a session, the entered code, the
 * key check, the save path, then the write. A step that gives nothing usable ends the coroutine
 * quietly, and only the write reports its failure.
 */
#include "presentation/features/shell/diagnostic_export.h"

#include "application/db/db_gate_state.h"
#include "application/db/db_session.h"
#include "application/security/db_cipher_service.h"
#include "application/security/diagnostic_copy.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/shell/master_key_prompt.h"
#include "presentation/utils/file_dialogs.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace {

// Gives tr() the "DiagnosticExport" translation context without making a QObject.
class DiagnosticExportTexts {
    Q_DECLARE_TR_FUNCTIONS(DiagnosticExport)
public:
    static QString failed(const QString& error) { return tr("Could not write the diagnostic copy: ") + error; }
};

}  // namespace

// Only the last extension goes: "shop.v2.sqlite" gives "shop.v2.debug.sqlite".
QString DiagnosticExport::suggestedName(const QString& dbPath) {
    QString base = QFileInfo(dbPath).completeBaseName().trimmed();
    if (base.isEmpty()) base = QStringLiteral("brelloquin");
    return base + QStringLiteral(".debug.sqlite");
}

// The task keeps its own share of the session, but `dialogs` is a reference and must live until
// the task ends.
QCoro::Task<> DiagnosticExport::run(QWidget* bar, std::shared_ptr<const DbSession> session, FileDialogs& dialogs,
                                    AskCode askCode) {
    // The bar can be destroyed while the task is suspended, so it is tested again through this
    // pointer after waiting.
    const QPointer<QWidget> watched(bar);
    if (!session || !watched || !watched->isVisible()) co_return;
    std::optional<QString> code;
    try {
        if (askCode) {
            code = co_await askCode(bar);
        } else {
            code = co_await MasterKeyPrompt::ask(bar);
        }
    } catch (const std::exception&) {
        co_return;
    }
    if (!watched || !code) co_return;
    const bool accepted = DbCipherService().isMasterKey(*code);
    // The code is overwritten and dropped before the next wait, so the task does not hold it while
    // the save dialog is open.
    code->fill(QChar(0));
    code.reset();
    if (!accepted) co_return;

    QString path;
    const QString suggested = suggestedName(session->path());
    const QString typeName = QStringLiteral("SQLite DB");
    const QStringList extensions{QStringLiteral("sqlite"), QStringLiteral("db")};
    try {
        const FileDialogs::SaveAnswer answer =
            co_await dialogs.pickSavePathOfType(bar, suggested, typeName, extensions);
        if (answer.kind != FileDialogs::SaveAnswer::Kind::chosen || answer.path.trimmed().isEmpty()) co_return;
        path = answer.path;
    } catch (const std::exception&) {
        co_return;
    }

    try {
        co_await DiagnosticCopy::write(session->path(), path);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (watched) showLoggedSnackBar(watched, SnackBar(DiagnosticExportTexts::failed(error)));
    }
}
