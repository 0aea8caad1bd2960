#pragma once

#include "application/templates/template_install_result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class PreferenceStore;
class TemplateInstallMessages;

// Turns one downloaded template version into a new encrypted database in
// the "databases" folder of the documents folder, and lists it as the last
// opened database. All or nothing: the file is built under a temporary name
// and moved into place once committed and closed, and a failure at any step
// (the checks, the catalogue writes after the move included) leaves neither
// the file nor an entry for it.
class TemplateInstallService {
public:
    struct Package {
        nlohmann::ordered_json manifest;
        nlohmann::ordered_json schema;
        nlohmann::ordered_json meta;
        nlohmann::ordered_json seed;
    };

    // The store must outlive this object; `documentsFolder` is read at each
    // install.
    TemplateInstallService(PreferenceStore& prefs, std::function<QString()> documentsFolder);

    // Builds the database titled `dbName` (trimmed, non-empty) from the
    // package of `templateUid` at `version`. The file work runs on a worker
    // thread; the catalogue is written on the caller's thread. Fails with
    // the failure's own text: "Template schema missing tables", the two
    // checks through `messages`, the SQL engine's text.
    QCoro::Task<TemplateInstallResult> install(QString dbName, Package package,
                                               std::shared_ptr<const TemplateInstallMessages> messages,
                                               QString templateUid, QString version);

    // Writes the package into the open, empty database at `path` in one
    // transaction: tables, metadata then seed rows, the manifest and
    // consistency checks, the template identity in app_meta, format 1.
    // Rolled back and raised on any failure.
    static void buildDatabase(const QString& path, const Package& package, const TemplateInstallMessages& messages,
                              const QString& dbName, const QString& templateUid, const QString& version);

private:
    PreferenceStore& m_prefs;
    std::function<QString()> m_documentsFolder;
};
