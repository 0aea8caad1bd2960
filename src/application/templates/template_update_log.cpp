/*
 * Builds the text log of a template update and saves it beside the database. Rows are reduced to a
 * canonical JSON form, so that member order and the spelling of whole numbers do not count as
 * differences, and are then compared by content rather than by id. The report puts the header's
 * values first, then a section for each replaceable table whose rows differ. Building only returns
 * bytes; choosing the path and writing the file are separate calls.
 */
#include "application/templates/template_update_log.h"

#include "application/templates/canonical_json.h"
#include "application/templates/template_schema_tools.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace {

using Json = nlohmann::ordered_json;

// Keys in first-seen order, each with the last row given under it.
struct UpdateLogKeyedRows {
    std::vector<std::string> order;
    // Points into the row lists passed to add, so those lists must outlive this object and stay
    // unmodified.
    std::unordered_map<std::string, const Json*> rows;

    void add(std::string key, const Json& row) {
        auto [it, inserted] = rows.try_emplace(key, &row);
        if (inserted) {
            order.push_back(std::move(key));
        } else {
            // A repeated key keeps its first position in the order but takes the later row, so
            // duplicates collapse into one entry.
            it->second = &row;
        }
    }
};

// The key is the row's whole content except its id: {"id":7,"name":"A"} and {"id":9,"name":"A"}
// both give {"name":"A"}. A row with any other value changed therefore gets a different key.
std::string updateLogKeyOf(const Json& row) {
    if (!row.is_object() || !row.contains("id")) return TemplateUpdateLog::canonicalRowJson(row).toStdString();
    Json withoutId = row;
    withoutId.erase("id");
    return TemplateUpdateLog::canonicalRowJson(withoutId).toStdString();
}

void appendUpdateLogLine(QByteArray& out, const QString& line) {
    out += line.toUtf8();
    out += '\n';
}

}  // namespace

// Turns a whole-valued double into an integer, so 3.0 and 3 compare equal, while 2.5, infinities
// and NaN pass through unchanged. The 9.2e18 limit lies just inside the 64-bit range, about
// 9.223e18, so the cast cannot overflow.
Json TemplateUpdateLog::_normalizeNum(const Json& value) {
    if (!value.is_number_float()) return value;
    const double number = value.get<double>();
    if (!std::isfinite(number) || number != std::trunc(number)) return value;
    if (number < -9.2e18 || number > 9.2e18) return value;
    return Json(static_cast<std::int64_t>(number));
}

Json TemplateUpdateLog::_sortMap(const Json& object) {
    std::vector<std::pair<QString, const Json*>> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        members.emplace_back(QString::fromStdString(it.key()), &it.value());
    }
    // The ordered JSON type keeps insertion order, so adding members in this sorted order is what
    // fixes the order of the result.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (const auto& [name, value] : members) {
        Json written;
        if (value->is_object()) {
            written = _sortMap(*value);
        } else if (value->is_array()) {
            written = Json::array();
            for (const Json& element : *value) {
                if (element.is_object()) {
                    written.push_back(_sortMap(element));
                } else if (element.is_number()) {
                    written.push_back(_normalizeNum(element));
                } else {
                    // Strings, booleans, nulls and nested arrays are copied as they are; objects
                    // inside a nested array are not sorted here.
                    written.push_back(element);
                }
            }
        } else {
            written = _normalizeNum(*value);
        }
        sorted[name.toStdString()] = std::move(written);
    }
    return sorted;
}

QByteArray TemplateUpdateLog::canonicalRowJson(const Json& row) {
    const std::string text = CanonicalJson::encode(row.is_object() ? _sortMap(row) : _normalizeNum(row));
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Pairs rows by their content without the id. Removed rows follow the order of the old list; added
// rows start with the replacements found in that pass, followed by rows with new keys in the order
// of the new list.
TemplateUpdateLog::MetaDelta TemplateUpdateLog::diffMetaRows(const Rows& before, const Rows& after) {
    UpdateLogKeyedRows beforeRows;
    UpdateLogKeyedRows afterRows;
    for (const Json& row : before) beforeRows.add(updateLogKeyOf(row), row);
    for (const Json& row : after) afterRows.add(updateLogKeyOf(row), row);
    MetaDelta delta;
    for (const std::string& key : beforeRows.order) {
        const Json& oldRow = *beforeRows.rows.at(key);
        const auto match = afterRows.rows.find(key);
        if (match == afterRows.rows.end()) {
            // Equal keys with different canonical text mean that only the id differs, so the row
            // is logged on both sides: id 7 becoming id 9 gives one removed and one added row.
            delta.removed.push_back(oldRow);
        } else if (canonicalRowJson(*match->second) != canonicalRowJson(oldRow)) {
            delta.removed.push_back(oldRow);
            delta.added.push_back(*match->second);
        }
    }
    for (const std::string& key : afterRows.order) {
        if (!beforeRows.rows.contains(key)) delta.added.push_back(*afterRows.rows.at(key));
    }
    return delta;
}

QByteArray TemplateUpdateLog::build(const Header& header, const QHash<QString, Rows>& before, const Json& meta) {
    QByteArray out;
    const auto line = [&](const QString& text) { appendUpdateLogLine(out, text); };
    line(QStringLiteral("Template Update Log"));
    line(QStringLiteral("timestamp: ") + header.timestamp);
    line(QStringLiteral("db_path: ") + header.dbPath);
    line(QStringLiteral("template_uid: ") + header.templateUid);
    line(QStringLiteral("template_name: ") + header.templateName);
    line(QStringLiteral("template_version: ") + header.templateVersion);
    line(QStringLiteral("mode: ") + header.mode);
    line(QStringLiteral("backup_path: ") + header.backupPath);
    line({});
    line(QStringLiteral("Schema Diff"));
    line(QStringLiteral("tables_to_create: ") + QString::number(header.tablesToCreate));
    line(QStringLiteral("columns_to_add: ") + QString::number(header.columnsToAdd));
    line(QStringLiteral("indexes_to_create: ") + QString::number(header.indexesToCreate));
    line(QStringLiteral("extra_tables_preserved: ") + QString::number(header.extraTables));
    line(QStringLiteral("extra_columns_preserved: ") + QString::number(header.extraColumns));
    line(QStringLiteral("seed_rows_upserted: ") + QString::number(header.seedRows));
    line({});

    QStringList tables = TemplateSchemaTools::replaceableMetaTables();
    std::sort(tables.begin(), tables.end());
    for (const QString& table : tables) {
        // A table without an entry yields an empty list, so each distinct new row then counts as
        // added.
        const Rows beforeRows = before.value(table);
        Rows afterRows;
        // A missing or non-array section leaves the new list empty, which reports the table's old
        // rows as removed. Elements that are not objects are ignored and do not count in
        // after_rows.
        if (meta.is_object()) {
            const auto section = meta.find(table.toStdString());
            if (section != meta.end() && section->is_array()) {
                for (const Json& row : *section) {
                    if (row.is_object()) afterRows.push_back(row);
                }
            }
        }
        const MetaDelta delta = diffMetaRows(beforeRows, afterRows);
        if (delta.removed.empty() && delta.added.empty()) continue;
        line(u'[' + table + u']');
        // These two totals count the rows as given, duplicates included, whereas the removed and
        // added totals count rows after those with equal keys have been merged.
        line(QStringLiteral("before_rows: ") + QString::number(beforeRows.size()));
        line(QStringLiteral("after_rows: ") + QString::number(afterRows.size()));
        line(QStringLiteral("removed_rows: ") + QString::number(delta.removed.size()));
        line(QStringLiteral("added_rows: ") + QString::number(delta.added.size()));
        const auto rows = [&](const char* title, const Rows& list) {
            if (list.empty()) return;
            out += title;
            out += '\n';
            for (const Json& row : list) {
                out += "  - ";
                out += canonicalRowJson(row);
                out += '\n';
            }
        };
        rows("removed:", delta.removed);
        rows("added:", delta.added);
        line({});
    }
    return out;
}

// With millis 1700, "shop.db" gives "shop.template-update.1700.log" in the same directory; the
// database's own suffix is dropped.
QString TemplateUpdateLog::pathFor(const QString& dbPath, qint64 millis) {
    const QFileInfo info(dbPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".template-update.") + QString::number(millis) +
                               QStringLiteral(".log"));
}

void TemplateUpdateLog::write(const QString& path, const QByteArray& text) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, short write or failed commit throws and leaves an earlier file at this path intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw AppException(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
    }
}
