#include "application/cloud/cloud_dump_reader.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The meta and data rows a reading kept, as "table:value of `key` or `id`".
QStringList cloudDumpKeptRows(const CloudDump& dump, CloudDumpRows::Section section) {
    QStringList seen;
    dump.rows().forEach(section, [&seen](const QString& table, const QStringList& columns, const SqlArgs& values) {
        const qsizetype at = columns.indexOf(columns.contains(QStringLiteral("key")) ? QStringLiteral("key")
                                                                                      : QStringLiteral("id"));
        seen << table + QLatin1Char(':') + (at < 0 ? QString() : values.at(size_t(at)).toText());
    });
    return seen;
}

}  // namespace

// A reader asked to stop after a table of `meta` ends there: the members and
// meta rows before it are kept, nothing after it is read, and the input it
// is fed afterwards is dropped. Without the table, it ends with `meta`.
TEST(CloudDumpReaderUntilTest, TheReadingEndsOnceTheMetaTableAskedForIsIn) {
    Json dump = Json::object();
    dump["schema"] = {{"tables", Json::array()}};
    dump["meta"] = Json::object();
    dump["meta"]["meta_entity"] = Json::array({Json{{"key", "orders"}}});
    dump["meta"]["app_meta"] = Json::array({Json{{"key", "origin_db_id"}, {"value", "file-1"}}});
    dump["meta"]["view_presets"] = Json::array({Json{{"key", "after"}}});
    dump["data"] = Json::object();
    dump["data"]["orders"] = Json::array({Json{{"id", "r1"}}});
    dump["server_seq"] = 7;
    const QByteArray body = QByteArray::fromStdString(dump.dump());

    const struct {
        const char* name;
        QString table;
        QStringList meta;
        QStringList data;
        bool seqRead;
        bool stopped;
    } cases[] = {
        {"stops after app_meta", QStringLiteral("app_meta"), {"meta_entity:orders", "app_meta:origin_db_id"}, {},
         false, true},
        {"a table that is not there ends with meta", QStringLiteral("nothing"),
         {"meta_entity:orders", "app_meta:origin_db_id", "view_presets:after"}, {}, false, true},
        {"no table asked for reads it all", QString(),
         {"meta_entity:orders", "app_meta:origin_db_id", "view_presets:after"}, {"orders:r1"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudDumpReader reader(CloudDumpReader::kUnknownPlanCap, c.table);
        // In pieces of 5 bytes, as a reply comes.
        for (qsizetype at = 0; at < body.size(); at += 5) reader.feed(body.mid(at, 5));
        const CloudDump read = reader.finish();
        EXPECT_EQ(reader.stoppedEarly(), c.stopped);
        EXPECT_TRUE(read.member("schema").is_object());
        EXPECT_EQ(cloudDumpKeptRows(read, CloudDumpRows::Section::meta), c.meta);
        EXPECT_EQ(cloudDumpKeptRows(read, CloudDumpRows::Section::data), c.data);
        EXPECT_EQ(read.member("server_seq").is_number(), c.seqRead);
    }
}
