#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// The plain-text log a template structure update writes beside the database
// after its commit: what the update was, the schema counts, and every row of
// the template-owned metadata tables it removed or added.
class TemplateUpdateLog {
public:
    using Json = nlohmann::ordered_json;
    using Rows = std::vector<Json>;

    struct MetaDelta {
        Rows removed;
        Rows added;
    };

    struct Header {
        QString timestamp;
        QString dbPath;
        QString templateUid;
        QString templateName;
        QString templateVersion;
        QString mode;
        QString backupPath;
        int tablesToCreate = 0;
        int columnsToAdd = 0;
        int indexesToCreate = 0;
        int extraTables = 0;
        int extraColumns = 0;
        qint64 seedRows = 0;
    };

    TemplateUpdateLog() = delete;

    // The row as compact JSON with its members sorted by name at every
    // depth; a real with an integral value is written as an integer.
    static QByteArray canonicalRowJson(const Json& row);
    // Rows keyed by their canonical form without `id`: a before row whose
    // key the after rows lack is removed; one whose after row differs (in
    // `id` too) is removed and the after row added; after rows with new
    // keys are added.
    static MetaDelta diffMetaRows(const Rows& before, const Rows& after);

    // The whole log. `before` holds the captured rows of the replaceable
    // tables that existed; the after rows are the payload's.
    static QByteArray build(const Header& header, const QHash<QString, Rows>& before, const Json& meta);

    // The log's file name beside the database: "<base>.template-update.<ms>.log".
    static QString pathFor(const QString& dbPath, qint64 millis);
    // Writes `text` whole, replacing a file of that name; fails with an
    // AppException naming the path and the reason.
    static void write(const QString& path, const QByteArray& text);

private:
    static Json _sortMap(const Json& object);
    static Json _normalizeNum(const Json& value);
};
