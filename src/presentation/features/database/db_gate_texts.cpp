/*
 * Builds every message anew on each call through tr(), so a text follows the language installed at
 * that moment and nothing has to be refreshed here. Messages about a file are a translated
 * sentence ending in a colon with the path appended unchanged, while the cloud subtitles place the
 * name at %1, where a translation may move it. No state is kept, so the methods can be called in
 * any order.
 */
#include "presentation/features/database/db_gate_texts.h"

QString DbGateTexts::fileNotFound(const QString& path) const { return tr("Database file not found: ") + path; }

QString DbGateTexts::invalidDbFile(const QString& path) const {
    // The path is joined on rather than passed to arg(), so a percent sign in a file name is shown
    // as it is.
    return tr("Selected file is not recognized as a SQLite/SQLCipher database: ") + path;
}

QString DbGateTexts::emptyDbFile(const QString& path) const {
    return tr("The file is empty, it is not a database: ") + path;
}

// Shares its wording with invalidDbFile: a change to that text changes this one too.
QString DbGateTexts::pickedFileNotDb(const QString& path) const { return invalidDbFile(path); }

QString DbGateTexts::unfinishedJournal(const QString& path) const {
    return tr("The file was copied while it was being written: the journal of an unfinished write lies beside it. "
              "Close the program that writes the database, copy the file again and open the new copy: ") +
           path;
}

QString DbGateTexts::damagedJournal(const QString& path) const {
    return tr("A damaged journal lies beside the database file (its \"-journal\" file is not a SQLite journal): "
              "the file may have been copied while it was being written. Copy it again from its source, or move "
              "the \"-journal\" file away if it does not belong to this database: ") +
           path;
}

QString DbGateTexts::missingAppMeta(const QString& path) const {
    return tr("The file is a SQLite database but not one of this program: it has no app_meta table: ") + path;
}

QString DbGateTexts::exportNeedsBq() const { return tr("Export file must have the .bq extension"); }

QString DbGateTexts::cloudLabel(CloudTileState state) const {
    // There is no default label, so a compiler that checks enum switches can point out a state
    // added later.
    switch (state) {
    case CloudTileState::loading: return tr("Checking cloud link");
    case CloudTileState::plus: return tr("Add to Cloud");
    case CloudTileState::ok: return tr("Download copy from cloud");
    case CloudTileState::error: return tr("Cloud error");
    }
    // Reached only by a value outside the four states; the label is then a null string.
    return {};
}

QString DbGateTexts::notFoundInCloud() const { return tr("Database not found in cloud"); }

QString DbGateTexts::cloudNotConnected() const {
    return tr("Cloud is not connected. Sign in to the cloud in Settings to check this link.");
}

QString DbGateTexts::cloudMismatch() const {
    return tr(
        "The cloud contains a different database with the same name. The link is blocked to prevent mixing "
        "data. You can safely unlink the local database.");
}

QString DbGateTexts::unnamedCloudTitle(int number) const {
    // The number stands outside the translated word: 2 gives "Cloud 2" in English, and every
    // language keeps the order word, space, number.
    return tr("Cloud") + QLatin1Char(' ') + QString::number(number);
}

QString DbGateTexts::linkedSubtitle(const QString& cloudName) const { return tr("Linked to cloud %1").arg(cloudName); }

QString DbGateTexts::localSubtitle() const { return tr("Local only, not in the cloud"); }

QString DbGateTexts::cloudOnlySubtitle(const QString& cloudName) const {
    return tr("Cloud copy %1, not on this device").arg(cloudName);
}
