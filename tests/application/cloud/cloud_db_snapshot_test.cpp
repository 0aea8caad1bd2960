/*
 * Builds small databases from SQL and checks the JSON that CloudDbSnapshot makes of them, either
 * for the upload or for the builder. Opening an upload snapshot first checks the metadata against
 * the real tables; the sections can then be had as a JSON value, as a byte count, or as text
 * written piece by piece. A body device streams that text between a head and a tail from its own
 * thread. The length is announced before the bytes exist, so the tests hold count and text against
 * each other. Writers and devices read from the snapshot, which therefore has to outlive them.
 */
#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/cloud/cloud_snapshot_body_device.h"
#include "application/cloud/cloud_snapshot_body_writer.h"
#include "application/cloud/meta_consistency_check.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

// The metadata of one entity "orders" (table orders) with its fields, and a
// seed flag column.
const char kSnapshotMetaSql[] =
    "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT, template_seed_data INTEGER DEFAULT 0);"
    "CREATE TABLE meta_field (entity_key TEXT, name TEXT);"
    "CREATE TABLE meta_formula (entity_key TEXT, field_name TEXT);"
    "INSERT INTO meta_entity VALUES ('orders', 'orders', 0);"
    "INSERT INTO meta_field VALUES ('orders', 'id'), ('orders', 'title');";

class CloudDbSnapshotTest : public TempDirTest {
protected:
    // Disposes the database before returning its path, so the snapshot opens a finished file
    // through its own connection and nothing from the setup is still open.
    QString makeDb(const QString& name, const QString& sql) {
        const QString file = emptyFile(name);
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(sql);
        db->dispose();
        return file;
    }

    // The snapshot is a temporary that ends with this statement; the payload is returned by value
    // and stays usable.
    static Json snapshotPayload(const QString& file, CloudDbSnapshot::Options options) {
        return CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), options)->payload();
    }

    // Compares names in their exact letters and returns a pointer into the payload, valid only as
    // long as the payload lives. Null means that the table is not listed.
    static const Json* tableOf(const Json& payload, const std::string& name) {
        for (const Json& table : payload["schema"]["tables"])
            if (table["name"] == name) return &table;
        return nullptr;
    }
    // Returns a copy; a missing table or column gives a JSON null, so comparing one of its values
    // with true or a text fails the check instead of crashing the test.
    static Json columnOf(const Json& payload, const std::string& table, const std::string& column) {
        const Json* t = tableOf(payload, table);
        if (!t) return nullptr;
        for (const Json& c : (*t)["columns"])
            if (c["name"] == column) return c;
        return nullptr;
    }
    static std::vector<std::string> tableNames(const Json& payload) {
        std::vector<std::string> out;
        for (const Json& table : payload["schema"]["tables"]) out.push_back(table["name"]);
        return out;
    }
    // ordered_json keeps keys in the order they were added, so comparing this list checks the
    // order of the keys as well as their presence.
    static std::vector<std::string> keysOf(const Json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    }
};

// After the form come the structure-only flag and the data flag. kUploadStructure leaves the data
// flag on and its cases still expect an empty data section, so structure-only wins over it.
const CloudDbSnapshot::Options kUploadFull{CloudDbSnapshot::Form::upload, false, true};
const CloudDbSnapshot::Options kUploadStructure{CloudDbSnapshot::Form::upload, true, true};
const CloudDbSnapshot::Options kBuilder{CloudDbSnapshot::Form::builder, false, true};
const CloudDbSnapshot::Options kBuilderNoData{CloudDbSnapshot::Form::builder, false, false};

// Each case: a database (the metadata above plus its own SQL), the form
// of the snapshot and what its payload must show.
TEST_F(CloudDbSnapshotTest, PayloadEdgeCases) {
    struct Case {
        const char* name;
        const char* sql;
        CloudDbSnapshot::Options options;
        std::function<void(const Json&)> check;
    };
    // One database for four cases, so that their results differ by the options alone. The orders
    // row is ordinary data, meta_join is a metadata table, and parts is marked as seed by the 1 in
    // template_seed_data.
    const char* const blobs =
        "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT, pic BLOB);"
        "INSERT INTO orders VALUES ('o1', 'First', x'00FF10');"
        "CREATE TABLE meta_join (id INTEGER PRIMARY KEY, raw BLOB);"
        "INSERT INTO meta_join VALUES (1, x'DEADBEEF');"
        "INSERT INTO meta_entity VALUES ('parts', 'parts', 1);"
        "CREATE TABLE parts (id INTEGER PRIMARY KEY, raw BLOB);"
        "INSERT INTO parts VALUES (7, x'01020304');";
    const char* const appMeta =
        "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
        "CREATE TABLE app_meta (key TEXT, value TEXT);"
        "INSERT INTO app_meta VALUES ('cloud_db_name', 'shop'), ('db_id', '5'), ('', 'blank'), (NULL, 'null'),"
        " (' DB_Title ', 'T'), ('Cloud_Link', 'x'), ('template_uid', 'tpl'), ('schema_version', '3'),"
        " ('last_entity_key', 'orders'), ('builder_last_entity_key', 'orders');";
    const char* const defaults =
        "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT DEFAULT 'it''s', qty INTEGER DEFAULT 0,"
        " note TEXT DEFAULT NULL, at TEXT DEFAULT CURRENT_TIMESTAMP, calc INTEGER DEFAULT (1+1), plain TEXT,"
        " d TEXT DEFAULT 'x', blank TEXT DEFAULT ' ');";
    const char* const seeded =
        "UPDATE meta_entity SET template_seed_data = 1;"
        "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
        "INSERT INTO orders VALUES ('o1', 'Seed row');"
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
        "INSERT INTO notes VALUES (1, 'user row');";

    // The shared metadata names the fields id and title for orders. An upload case therefore has
    // to create orders with both columns, or its snapshot fails the check on opening; builder
    // cases are not bound by this.
    const std::vector<Case> cases{
        {"AUTOINCREMENT key: integer, key, not unique, nullable; sqlite_sequence left out",
         "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL);"
         "INSERT INTO orders (title) VALUES ('a');",
         kUploadFull,
         [](const Json& p) {
             // SQLite reports no NOT NULL for an INTEGER PRIMARY KEY and gives it no index of its
             // own, so the column is nullable and not unique here although it is the key.
             EXPECT_EQ(columnOf(p, "orders", "id"),
                       (Json{{"name", "id"}, {"type", "integer"}, {"nullable", true}, {"pk", true}, {"unique", false}}));
             EXPECT_EQ(columnOf(p, "orders", "title")["nullable"], false);
             EXPECT_EQ(tableNames(p), (std::vector<std::string>{"meta_entity", "meta_field", "meta_formula", "orders"}));
         }},
        {"composite key: only its first column is pk; unique only by a one-column unique index",
         "CREATE TABLE orders (id TEXT, title TEXT, code TEXT, tag TEXT, PRIMARY KEY (id, title));"
         "CREATE UNIQUE INDEX ux_title ON orders (title);"
         "CREATE UNIQUE INDEX ux_pair ON orders (code, tag);"
         "CREATE UNIQUE INDEX ux_expr ON orders (lower(tag));"
         "CREATE INDEX ix_code ON orders (code);",
         kUploadFull,
         [](const Json& p) {
             EXPECT_EQ(columnOf(p, "orders", "id")["pk"], true);
             // title is the second column of the key, so it is not pk; it is unique only through
             // ux_title.
             EXPECT_EQ(columnOf(p, "orders", "title")["pk"], false);
             EXPECT_EQ(columnOf(p, "orders", "title")["unique"], true);
             EXPECT_EQ(columnOf(p, "orders", "code")["unique"], false);
             // ux_pair keeps only the pair of code and tag distinct, and ux_expr indexes an
             // expression, for which SQLite names no column. Neither may mark tag as unique. For
             // code, ix_code covers the one column but is not a unique index.
             EXPECT_EQ(columnOf(p, "orders", "tag")["unique"], false);
         }},
        {"defaults unquoted in the upload",
         defaults,
         kUploadFull,
         [](const Json& p) {
             // Quoted literals lose their quotes and doubled quotes are folded: 'it''s' arrives as
             // it's.
             EXPECT_EQ(columnOf(p, "orders", "title")["default"], "it's");
             EXPECT_EQ(columnOf(p, "orders", "qty")["default"], "0");
             EXPECT_EQ(columnOf(p, "orders", "note")["default"], "NULL");
             EXPECT_EQ(columnOf(p, "orders", "at")["default"], "CURRENT_TIMESTAMP");
             EXPECT_EQ(columnOf(p, "orders", "calc")["default"], "1+1");  // SQLite keeps the expression unbracketed
             EXPECT_EQ(columnOf(p, "orders", "d")["default"], "x");
             // Trimming works on the declared text with its quotes, so the blank inside them
             // survives as a real default.
             EXPECT_EQ(columnOf(p, "orders", "blank")["default"], " ");
             // A column without a DEFAULT clause has no such key at all, unlike note, whose
             // explicit DEFAULT NULL arrives as the text NULL.
             EXPECT_FALSE(columnOf(p, "orders", "plain").contains("default"));
             EXPECT_EQ(keysOf(columnOf(p, "orders", "title")),
                       (std::vector<std::string>{"name", "type", "nullable", "pk", "unique", "default"}));
         }},
        {"defaults as SQLite shows them in the builder's snapshot",
         defaults,
         kBuilder,
         [](const Json& p) {
             // With the quotes kept the text is still an SQL literal, and a string can be told
             // from an expression.
             EXPECT_EQ(columnOf(p, "orders", "title")["default"], "'it''s'");
             EXPECT_EQ(columnOf(p, "orders", "qty")["default"], "0");
             EXPECT_EQ(columnOf(p, "orders", "d")["default"], "'x'");
             EXPECT_EQ(columnOf(p, "orders", "blank")["default"], "' '");
             EXPECT_FALSE(columnOf(p, "orders", "plain").contains("default"));
         }},
        {"BLOBs as base64 in meta and data",
         blobs,
         kUploadFull,
         [](const Json& p) {
             EXPECT_EQ(p["meta"]["meta_join"], (Json::array({{{"id", 1}, {"raw", "3q2+7w=="}}})));
             // The bytes 00 FF 10 split into the six-bit values 0, 15, 60 and 16, which base64
             // writes as A, P, 8 and Q. The leading zero byte must not end the value, and three
             // bytes need no padding.
             EXPECT_EQ(p["data"]["orders"], (Json::array({{{"id", "o1"}, {"title", "First"}, {"pic", "AP8Q"}}})));
             EXPECT_EQ(p["data"]["parts"], (Json::array({{{"id", 7}, {"raw", "AQIDBA=="}}})));
             // The full upload ignores the seed mark: the rows of parts go in data with the
             // others.
             EXPECT_EQ(p["seed"], Json::object());
         }},
        {"BLOBs as base64 in seed",
         blobs,
         kUploadStructure,
         [](const Json& p) {
             // Only parts is marked as seed, so the orders row is in neither section.
             EXPECT_EQ(p["seed"], (Json{{"parts", Json::array({{{"id", 7}, {"raw", "AQIDBA=="}}})}}));
             EXPECT_EQ(p["data"], Json::object());
         }},
        {"the builder puts seed rows in seed and data",
         blobs,
         kBuilder,
         [](const Json& p) {
             EXPECT_EQ(p["seed"]["parts"], p["data"]["parts"]);
             EXPECT_EQ(keysOf(p["data"]), (std::vector<std::string>{"orders", "parts"}));
             EXPECT_EQ(p["meta"]["meta_join"][0]["raw"], "3q2+7w==");
         }},
        {"the builder without data reads seed only",
         blobs,
         kBuilderNoData,
         [](const Json& p) {
             EXPECT_EQ(p["data"], Json::object());
             EXPECT_EQ(keysOf(p["seed"]), (std::vector<std::string>{"parts"}));
             // force follows the structure-only flag, not the data flag: it is true here with an
             // empty data section and false in the structure-only upload.
             EXPECT_EQ(p["force"], true);
         }},
        {"record_views left out of the upload",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
         "CREATE TABLE record_views (id INTEGER PRIMARY KEY, token TEXT);"
         "INSERT INTO record_views VALUES (1, 't');"
         "CREATE TABLE sync_state (k TEXT); CREATE TABLE record_locks (k TEXT);",
         kUploadFull,
         [](const Json& p) {
             EXPECT_EQ(tableOf(p, "record_views"), nullptr);
             EXPECT_FALSE(p["data"].contains("record_views"));
             EXPECT_EQ(tableOf(p, "sync_state"), nullptr);
             EXPECT_EQ(tableOf(p, "record_locks"), nullptr);
         }},
        {"the device's tables declared in other letters are the same tables, left out likewise",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
         "CREATE TABLE Record_Views (id INTEGER PRIMARY KEY, token TEXT);"
         "INSERT INTO Record_Views VALUES (1, 't');"
         "CREATE TABLE Sync_State (k TEXT); CREATE TABLE RECORD_LOCKS (k TEXT);"
         "INSERT INTO RECORD_LOCKS VALUES ('lease');",
         kUploadFull,
         [](const Json& p) {
             // Looked up as declared, because tableOf compares exact letters: a search for
             // record_views would find nothing even if the table had been listed.
             EXPECT_EQ(tableOf(p, "Record_Views"), nullptr);
             EXPECT_FALSE(p["data"].contains("Record_Views"));
             EXPECT_EQ(tableOf(p, "Sync_State"), nullptr);
             EXPECT_EQ(tableOf(p, "RECORD_LOCKS"), nullptr);
             EXPECT_FALSE(p["data"].contains("RECORD_LOCKS"));
             // Shows that the table list is filled, so the absences above do not come from an
             // empty list.
             EXPECT_NE(tableOf(p, "orders"), nullptr);
         }},
        {"record_views kept in the builder's snapshot",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
         "CREATE TABLE record_views (id INTEGER PRIMARY KEY, token TEXT);"
         "INSERT INTO record_views VALUES (1, 't');"
         "CREATE TABLE record_locks (k TEXT);",
         kBuilder,
         [](const Json& p) {
             EXPECT_NE(tableOf(p, "record_views"), nullptr);
             EXPECT_EQ(p["data"]["record_views"], (Json::array({{{"id", 1}, {"token", "t"}}})));
             // The builder's form keeps record_views but not record_locks, so the two forms leave
             // out different sets of tables.
             EXPECT_EQ(tableOf(p, "record_locks"), nullptr);
         }},
        {"app_meta: the device's own keys stay out of the upload; its db_id goes as the copy's origin",
         appMeta,
         kUploadFull,
         [](const Json& p) {
             std::vector<std::string> keys;
             for (const Json& row : p["meta"]["app_meta"]) keys.push_back(row["key"]);
             // Three of the ten rows remain: db_id goes under the name origin_db_id, while
             // template_uid and schema_version pass unchanged. Rows with an empty or null key are
             // dropped. So are the padded ' DB_Title ' and the capitalised Cloud_Link: neither
             // blanks nor capitals carry a device key through.
             EXPECT_EQ(keys, (std::vector<std::string>{"origin_db_id", "template_uid", "schema_version"}));
             EXPECT_FALSE(p["data"].contains("app_meta"));
         }},
        {"app_meta: the builder keeps every row",
         appMeta,
         kBuilder,
         [](const Json& p) { EXPECT_EQ(p["meta"]["app_meta"].size(), 10u); }},
        {"\"sqlite\" and one more character is never taken",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
         "CREATE TABLE sqliteX (a); CREATE TABLE SQLite1 (a); CREATE TABLE \"sqlite-log\" (a);"
         "CREATE TABLE sqlite (a); CREATE TABLE sqlit (a);",
         kBuilder,
         [](const Json& p) {
             // The names left out are those a LIKE 'sqlite_%' filter would match, where the
             // underscore stands for any one character and case is ignored: sqliteX, SQLite1 and
             // sqlite-log. The name sqlite has nothing after it and sqlit is too short, so both
             // stay. The list is sorted by name.
             EXPECT_EQ(tableNames(p), (std::vector<std::string>{"meta_entity", "meta_field", "meta_formula", "orders",
                                                                "sqlit", "sqlite"}));
         }},
        {"structure-only without seed entities: empty seed and data, force false",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
         "INSERT INTO orders VALUES ('o1', 'row');",
         kUploadStructure,
         [](const Json& p) {
             // structure_only is written only in this form; the full upload's key list further
             // down does not have it. Empty sections are still written as empty objects.
             EXPECT_EQ(keysOf(p), (std::vector<std::string>{"force", "structure_only", "schema", "meta", "seed", "data"}));
             EXPECT_EQ(p["force"], false);
             EXPECT_EQ(p["structure_only"], true);
             EXPECT_EQ(p["seed"], Json::object());
             EXPECT_EQ(p["data"], Json::object());
         }},
        {"structure-only with a seed entity: its rows in seed, no data",
         seeded,
         kUploadStructure,
         [](const Json& p) {
             // notes has no row in meta_entity, so nothing marks it as seed and its user row stays
             // out of the payload.
             EXPECT_EQ(p["seed"], (Json{{"orders", Json::array({{{"id", "o1"}, {"title", "Seed row"}}})}}));
             EXPECT_EQ(p["data"], Json::object());
             EXPECT_EQ(keysOf(p["meta"]), (std::vector<std::string>{"meta_entity", "meta_field", "meta_formula"}));
         }},
        {"full upload: seed empty even with a seed entity, every other table in data",
         seeded,
         kUploadFull,
         [](const Json& p) {
             EXPECT_EQ(keysOf(p), (std::vector<std::string>{"force", "schema", "meta", "seed", "data"}));
             EXPECT_EQ(p["force"], true);
             EXPECT_EQ(p["seed"], Json::object());
             // Tables come sorted by name, not in order of creation, and notes is included
             // although no entity describes it.
             EXPECT_EQ(keysOf(p["data"]), (std::vector<std::string>{"notes", "orders"}));
             EXPECT_EQ(p["data"]["notes"], (Json::array({{{"id", 1}, {"body", "user row"}}})));
         }},
        {"texts, reals and integers keep their JSON types and escapes",
         "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT, price REAL, qty INTEGER);"
         "INSERT INTO orders VALUES ('q\"\\' || char(10) || char(1) || 'ü', 'Ж', 2.0, -9007199254740993);"
         "INSERT INTO orders VALUES ('r', NULL, 0.1, 0);"
         "INSERT INTO orders VALUES (CAST(x'41C328FF1F' AS TEXT), char(9), 1e300, 1);",
         kUploadFull,
         [](const Json& p) {
             const Json& rows = p["data"]["orders"];
             ASSERT_EQ(rows.size(), 3u);
             EXPECT_EQ(rows[0]["id"], "q\"\\\n\x01\xC3\xBC");
             EXPECT_EQ(rows[0]["title"], "Ж");
             // Written as a bare 2 the value would be read back as an integer, so the text has to
             // keep its decimal form.
             EXPECT_TRUE(rows[0]["price"].is_number_float());
             EXPECT_EQ(rows[0]["price"], 2.0);
             // This is one beyond 2 to the power of 53, which a double cannot hold. Passing
             // through a double would turn it into -9007199254740992.
             EXPECT_EQ(rows[0]["qty"], -9007199254740993LL);
             EXPECT_TRUE(rows[1]["title"].is_null());
             EXPECT_EQ(rows[1]["price"], 0.1);
             // The stored bytes are 41 C3 28 FF 1F. C3 opens a two-byte character but 28 cannot
             // continue it, so C3 alone becomes U+FFFD (EF BF BD) and the bracket is kept; FF is
             // replaced likewise, and 1F survives as an escaped control character.
             EXPECT_EQ(rows[2]["id"], "A\xEF\xBF\xBD(\xEF\xBF\xBD\x1F");
             EXPECT_EQ(rows[2]["title"], "\t");
             EXPECT_EQ(rows[2]["price"], 1e300);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared metadata comes first because a case's own SQL may add to or update those
        // tables. Each case gets a file of its own, so no tables carry over.
        const QString file = makeDb(QStringLiteral("case%1.bq").arg(++n), QString::fromUtf8(kSnapshotMetaSql) + QString::fromUtf8(c.sql));
        c.check(snapshotPayload(file, c.options));
        // The counted length is the length of the text written.
        auto snapshot = CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), c.options);
        QByteArray written;
        auto writer = snapshot->sectionWriter();
        // fill takes a target size for the whole buffer, not the size of a piece, so the target
        // moves on with what is already written. It returns false once nothing is left.
        while (writer->fill(written, written.size() + CloudSnapshotBodyWriter::kChunkBytes)) {
        }
        // Both figures cover the sections alone, without the head and the closing brace.
        EXPECT_EQ(snapshot->sectionsLength(), written.size());
    }
}

// In the formula case, entities e and f share table t, which has no column total. The formula row
// exempts the field for e only, so f is reported. Fields with an empty name or a null entity are
// passed over.
TEST_F(CloudDbSnapshotTest, ConsistencyCheckFindsMissingTablesAndColumns) {
    struct Case {
        const char* name;
        const char* sql;
        QStringList errors;
    };
    // The check goes in stages: without meta_entity only that is reported, and meta_field is asked
    // for next. meta_formula is optional, as the last case shows. There, gone is reported once for
    // its missing table and not again for its field b, and entities with a blank or null table
    // name are skipped.
    const Case cases[] = {
        {"no tables at all", "", {"meta_entity is missing"}},
        {"no meta_field", "CREATE TABLE meta_entity (entity_key TEXT, table_name TEXT);", {"meta_field is missing"}},
        {"a formula field needs no column; the same field without its formula row does",
         "CREATE TABLE meta_entity (entity_key TEXT, table_name TEXT);"
         "CREATE TABLE meta_field (entity_key TEXT, name TEXT);"
         "CREATE TABLE meta_formula (entity_key TEXT, field_name TEXT);"
         "CREATE TABLE t (id INTEGER);"
         "INSERT INTO meta_entity VALUES ('e', 't'), ('f', 't');"
         "INSERT INTO meta_field VALUES ('e', 'total'), ('f', 'total'), ('e', 'id'), ('e', ''), (NULL, 'x');"
         "INSERT INTO meta_formula VALUES ('e', 'total');",
         {"Missing column \"total\" for entity \"f\""}},
        {"tables first in entity order, then columns in field order; unknown entities unchecked",
         "CREATE TABLE meta_entity (entity_key TEXT, table_name TEXT);"
         "CREATE TABLE meta_field (entity_key TEXT, name TEXT);"
         "CREATE TABLE t (id INTEGER);"
         "INSERT INTO meta_entity VALUES ('e', 't'), ('gone', 'nowhere'), ('blank', ''), ('nul', NULL);"
         "INSERT INTO meta_field VALUES ('e', 'a'), ('gone', 'b'), ('ghost', 'c'), ('blank', 'd'), ('e', 'id');",
         {"Missing table \"nowhere\" for entity \"gone\"", "Missing column \"a\" for entity \"e\""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDb(QStringLiteral("check%1.bq").arg(++n), QString::fromUtf8(c.sql));
        auto db = SqliteDb::openEncrypted(file);
        EXPECT_EQ(MetaConsistencyCheck::collectMetaConsistencyErrors(*db->connection()), c.errors);
        db->dispose();
    }
}

// The upload fails on the check with the first three errors joined; the
// builder's snapshot runs no check.
TEST_F(CloudDbSnapshotTest, UploadShowsTheFirstThreeErrors) {
    // orders has only column x, so id and title from the shared metadata and the added a, b and c
    // give five errors, of which the message may show three.
    const QString file = makeDb(QStringLiteral("five.bq"),
                                QString::fromUtf8(kSnapshotMetaSql) +
                                    QStringLiteral("CREATE TABLE orders (x TEXT);"
                                                   "INSERT INTO meta_field VALUES ('orders', 'a'), ('orders', 'b'),"
                                                   " ('orders', 'c');"));
    try {
        CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), kUploadFull);
        FAIL() << "the upload snapshot opened";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Upload validation failed: Missing column \"id\" for entity \"orders\"; "
                                              "Missing column \"title\" for entity \"orders\"; "
                                              "Missing column \"a\" for entity \"orders\""));
    }
    // The builder opens the same inconsistent file, and a table without rows is present as an
    // empty array.
    EXPECT_EQ(snapshotPayload(file, kBuilder)["data"]["orders"], Json::array());

    const QString empty = makeDb(QStringLiteral("empty.bq"), QString());
    const Json builder = snapshotPayload(empty, kBuilder);
    // An empty database still gives the builder the full set of sections, whereas the upload
    // refuses it because meta_entity is missing.
    EXPECT_EQ(builder, (Json{{"force", true}, {"schema", {{"tables", Json::array()}}}, {"meta", Json::object()},
                             {"seed", Json::object()}, {"data", Json::object()}}));
    EXPECT_THROW(CloudDbSnapshot::open(empty, CloudSchemaPublishMessages(), kUploadFull), AppException);
    EXPECT_THROW(CloudDbSnapshot::open(path(QStringLiteral("missing.bq")), CloudSchemaPublishMessages(), kUploadFull),
                 AppException);
}

// The upload snapshot reads one state of the file: rows and change-log
// entries written by another connection after it opened are in none of its
// passes, and its length count matches what it writes.
TEST_F(CloudDbSnapshotTest, UploadReadsOneStateWhileTheAppWrites) {
    const QString file = makeDb(
        QStringLiteral("live.bq"),
        QString::fromUtf8(kSnapshotMetaSql) +
            QStringLiteral("CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
                           "INSERT INTO orders VALUES ('o1', 'old');"
                           "CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT);"
                           "INSERT INTO sync_log (table_name) VALUES ('orders'), ('orders'), ('orders');"));
    // This connection stays open beside the snapshot and plays the running program that goes on
    // writing.
    auto app = SqliteDb::openEncrypted(file);
    auto snapshot = CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), kUploadFull);
    EXPECT_EQ(snapshot->maxSyncLogId(), 3);
    // Counted before the writes below, so that later passes can be compared with it.
    const qint64 counted = snapshot->sectionsLength();

    // An added row, a changed title and a new log entry: a later pass that read the live file
    // would differ in content, length or highest log id.
    app->connection()->execute(QStringLiteral("INSERT INTO orders VALUES ('o2', 'new');"
                                              "UPDATE orders SET title = 'changed' WHERE id = 'o1';"
                                              "INSERT INTO sync_log (table_name) VALUES ('orders');"));
    const Json payload = snapshot->payload();
    EXPECT_EQ(payload["data"]["orders"], (Json::array({{{"id", "o1"}, {"title", "old"}}})));
    EXPECT_EQ(snapshot->sectionsLength(), counted);
    QByteArray written;
    auto writer = snapshot->sectionWriter();
    // Steps of 7 bytes, far less than the text of a row, show that the total does not depend on
    // how the writing is cut up.
    while (writer->fill(written, written.size() + 7)) {
    }
    EXPECT_EQ(written.size(), counted);
    EXPECT_EQ(snapshot->maxSyncLogId(), 3);
    // The change log is read for its highest id but is not itself part of the upload.
    EXPECT_EQ(tableOf(payload, "sync_log"), nullptr);
    snapshot.reset();
    app->dispose();

    // A snapshot opened now sees the writes: its state is fixed when it is opened, not once for
    // the file.
    EXPECT_EQ(snapshotPayload(file, kUploadFull)["data"]["orders"].size(), 2u);
    EXPECT_EQ(CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), kUploadFull)->maxSyncLogId(), 4);
}

// The body device writes the sections on a thread of its own, chunks
// ahead of the reader: whatever the reader's piece size, the bytes are
// head, the sections in order and tail, exactly as long as announced; a
// device dropped halfway stops its thread before the snapshot goes.
TEST_F(CloudDbSnapshotTest, BodyDeviceGivesTheWholeTextInOrderForAnyPieceSize) {
    // Enough rows for many chunks, more than the device keeps ahead.
    const QString file = makeDb(
        QStringLiteral("big.bq"),
        QString::fromUtf8(kSnapshotMetaSql) +
            QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT);"
                           "CREATE TABLE zeta (id INTEGER PRIMARY KEY, note TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                           " INSERT INTO orders SELECT i, 'Order \"' || i || '\" ' || hex(randomblob(8)) FROM n;"
                           "INSERT INTO zeta VALUES (1, 'last table');"));
    auto snapshot = CloudDbSnapshot::open(file, CloudSchemaPublishMessages(), kUploadFull);
    // The reference text is built here without a device: head, sections, closing brace.
    QByteArray expected = snapshot->head();
    auto writer = snapshot->sectionWriter();
    while (writer->fill(expected, expected.size() + CloudSnapshotBodyWriter::kChunkBytes)) {
    }
    // Lets the writer go before the devices below start reading the same snapshot from their own
    // thread.
    writer.reset();
    expected += "}";
    // If the text were shorter than what the device keeps ahead, the writing thread would never
    // have to wait for the reader, and neither the loop nor the drop below would test that.
    ASSERT_GT(expected.size(), CloudSnapshotBodyWriter::kChunkBytes * (CloudSnapshotBodyDevice::kChunksAhead + 2));

    for (const qint64 piece : {qint64(1000), qint64(16 * 1024), qint64(100'000)}) {
        // Each size gets a fresh device on the one snapshot, which therefore has to serve several
        // full passes in turn.
        CloudSnapshotBodyDevice device(*snapshot, snapshot->head(), QByteArrayLiteral("}"));
        EXPECT_EQ(device.totalLength(), expected.size()) << piece;
        QByteArray read;
        while (!device.atEnd()) {
            const QByteArray next = device.read(piece);
            // Before the end a read has to wait for the writing thread rather than return nothing;
            // an empty piece would otherwise keep this loop running for ever.
            ASSERT_FALSE(next.isEmpty()) << piece << " at " << read.size();
            read += next;
        }
        EXPECT_TRUE(device.failure().isEmpty());
        EXPECT_EQ(read.size(), expected.size()) << piece;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
        EXPECT_TRUE(read == expected) << piece;
        EXPECT_TRUE(device.read(10).isEmpty());
    }
    // The head leaves the JSON object open and the one-character tail closes it, so only the
    // joined text parses. The row of zeta, the last table by name, shows that the end arrived.
    const Json parsed = Json::parse(expected.constBegin(), expected.constEnd());
    EXPECT_EQ(parsed["data"]["orders"].size(), 20000u);
    EXPECT_EQ(parsed["data"]["zeta"][0]["note"], "last table");

    // Dropped with the writing thread blocked on a full queue: the drop
    // returns at once and the snapshot is still usable afterwards.
    const auto start = std::chrono::steady_clock::now();
    {
        CloudSnapshotBodyDevice device(*snapshot, snapshot->head(), QByteArrayLiteral("}"));
        // Ten bytes leave nearly the whole text unread, so the thread fills its queue and waits.
        // Leaving the block destroys the device, which has to wake the thread and end it.
        EXPECT_EQ(device.read(10).size(), 10);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A full pass after the drop, to show that the abandoned writing left the snapshot able to
    // read everything again.
    EXPECT_EQ(snapshot->payload()["data"]["orders"].size(), 20000u);
}

TEST(CloudDbSnapshotStepsTest, TypesAndDefaultsMap) {
    // Parts of the name decide, whatever their case, and their order matters: FLOATING POINT
    // contains "int" in POINT and comes out as integer, so that test comes before the one for
    // floating types. An empty name, BOOLEAN and DECIMAL(10,2) fall to text, while NUMERIC and
    // NUMBER(10,2) give real.
    const std::pair<const char*, const char*> types[] = {
        {"BIGINT", "integer"}, {"point", "integer"},  {"VARCHAR(20)", "text"}, {"clob", "text"},
        {"BLOB", "blob"},      {"double precision", "real"}, {"FLOAT", "real"}, {"DATETIME", "datetime"},
        {"timestamp", "datetime"}, {"FLOATING POINT", "integer"}, {"", "text"}, {"NUMERIC", "real"},
        {"BOOLEAN", "text"},   {"DECIMAL(10,2)", "text"}, {"NUMBER(10,2)", "real"}};
    for (const auto& [declared, mapped] : types)
        EXPECT_EQ(CloudDbSnapshot::mapSqliteType(QString::fromUtf8(declared)), QString::fromUtf8(mapped)) << declared;

    // The text is trimmed, then loses its quotes only if it both starts and ends with them. A lone
    // quote is too short for that and 'a'b ends without one, so both stay as they are. Two quotes
    // with nothing between give an empty text, which is a default, while blanks alone mean that
    // there is none.
    const std::pair<std::optional<QString>, std::optional<QString>> defaults[] = {
        {std::nullopt, std::nullopt},       {QStringLiteral("   "), std::nullopt},
        {QStringLiteral(" ' "), QStringLiteral("'")}, {QStringLiteral("'it''s'"), QStringLiteral("it's")},
        {QStringLiteral("\"a\"\"b\""), QStringLiteral("a\"b")}, {QStringLiteral(" 0 "), QStringLiteral("0")},
        {QStringLiteral("''"), QString()},  {QStringLiteral("'a'b"), QStringLiteral("'a'b")}};
    for (const auto& [given, expected] : defaults)
        EXPECT_EQ(CloudDbSnapshot::normalizeSqliteDefault(given), expected) << given.value_or("none").toStdString();
}

}  // namespace
