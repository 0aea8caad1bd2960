#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DbSession;
class FileDialogs;
class QWidget;

// The hidden diagnostic export of the builder screens: after the access
// code (the database key) and a chosen path, a plaintext copy of the open
// database is written there. A wrong code, a dismissed prompt and a
// cancelled save dialog end it silently; so does success. A failure after a
// chosen path is shown ("Could not write the diagnostic copy: " and the
// failure's text, which never holds the code).
class DiagnosticExport {
public:
    // The access code prompt; MasterKeyPrompt::ask by default.
    using AskCode = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;

    // "<base name>.debug.sqlite": the file name without its extension,
    // trimmed, or "brelloquin" when that is empty.
    static QString suggestedName(const QString& dbPath);

    // Runs the export over `bar` for the database `session` (none: nothing
    // happens). Never fails to its caller.
    static QCoro::Task<> run(QWidget* bar, std::shared_ptr<const DbSession> session, FileDialogs& dialogs,
                             AskCode askCode = {});
};
