/*
 * Appends one time-stamped line per message to a log file. The switch and the folder are asked
 * anew for each message that has text, so a change applies to the next one.
 */
#include "presentation/utils/snack_bar_log.h"

#include "core/prefs/app_logging_settings.h"
#include "core/utils/date_helpers.h"

#include <QFile>
#include <QStandardPaths>

SnackBarLog::SnackBarLog(const PreferenceStore& prefs, DocumentsFolder documentsFolder)
    : m_prefs(prefs), m_documentsFolder(std::move(documentsFolder)) {
    if (!m_documentsFolder)
        m_documentsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}

QString SnackBarLog::filePath() const { return m_documentsFolder() + QStringLiteral("/snackbar_messages.log"); }

void SnackBarLog::log(const QString& text) const {
    QString message = text.trimmed();
    if (message.isEmpty()) return;
    if (!AppLoggingSettings::isEnabled(m_prefs)) return;
    // Without a folder the path would be /snackbar_messages.log, at the root of the file system.
    if (m_documentsFolder().isEmpty()) return;

    // Each break character becomes one blank, so a CR LF pair leaves two.
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = nowIso() + QLatin1Char(' ') + message + QLatin1Char('\n');
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.toUtf8());
    file.flush();
}
