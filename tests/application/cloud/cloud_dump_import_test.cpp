/*
 * Covers the path of a cloud dump from its JSON reply to rows in a local SQLite file. sampleDump()
 * builds one small consistent dump, and the tests edit copies of it and send them either to
 * CloudDumpApplier, which refreshes the open database in place, or to CloudDumpDatabaseCreator,
 * which makes a new encrypted file and a catalogue entry. The fixture keeps a local database whose
 * contents differ from the dump, so a query afterwards tells a refresh from a rollback, and it
 * watches a temporary folder for files left behind. The reader and staged row tests work without
 * that database: they feed reply text in pieces, call finish() and only then visit the rows.
 * Further tests cover closed sessions, the size limits and a download from a loopback server.
 */
#include "application/builder/new_db_work.h"
#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_dump_applier.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_dump_sax_handler.h"
#include "application/cloud/cloud_dump_schema.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/db/cloud_dump_database_creator.h"
#include "application/db/last_db_store.h"
#include "application/security/db_cipher_service.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

// A named namespace: the helpers share a unity batch with other tests.
namespace cloud_dump_import_test {

using Json = nlohmann::ordered_json;

// The extra members are assigned after name and type, so one with the same key would replace them.
// For example, dumpColumn("id", "integer", pk) gives {"name":"id","type":"integer","pk":true}, in
// that order because ordered_json keeps insertion order.
Json dumpColumn(const char* name, const char* type, Json extra = Json::object()) {
    Json c{{"name", name}, {"type", type}};
    for (const auto& [k, v] : extra.items()) c[k] = v;
    return c;
}

// A dump as the server sends it: app_meta, the two metadata tables the
// consistency check reads, the view preset tables and one record table.
Json sampleDump() {
    const Json pk{{"pk", true}};
    Json tables = Json::array();
    // The JSON library reads a braced list as an object only when each element is a pair that
    // starts with a string. The outer braces here therefore make an object, while the list of
    // dumpColumn() results, being objects themselves, becomes an array.
    tables.push_back({{"name", "app_meta"}, {"columns", {dumpColumn("key", "text", pk), dumpColumn("value", "text")}}});
    tables.push_back({{"name", "meta_entity"},
                      {"columns", {dumpColumn("entity_key", "text", pk), dumpColumn("table_name", "text"),
                                   dumpColumn("title", "text")}}});
    tables.push_back({{"name", "meta_field"},
                      {"columns", {dumpColumn("id", "integer", pk), dumpColumn("entity_key", "text"),
                                   dumpColumn("name", "text"), dumpColumn("formula", "text")}}});
    tables.push_back({{"name", "view_preset"},
                      {"columns", {dumpColumn("id", "integer", pk), dumpColumn("entity_key", "text"),
                                   dumpColumn("name", "text"), dumpColumn("preset_uid", "text"),
                                   dumpColumn("sort_order", "integer"), dumpColumn("columns_json", "json"),
                                   dumpColumn("widths_json", "json"), dumpColumn("filters_json", "json"),
                                   dumpColumn("group_by_json", "json"), dumpColumn("totals_json", "json"),
                                   dumpColumn("sort_json", "json"), dumpColumn("collapsed_json", "json"),
                                   dumpColumn("is_template", "boolean", {{"nullable", false}})}}});
    tables.push_back({{"name", "view_preset_active"},
                      {"columns", {dumpColumn("entity_key", "text", pk), dumpColumn("preset_id", "bigint")}}});
    tables.push_back({{"name", "orders"},
                      {"columns", {dumpColumn("id", "integer", pk), dumpColumn("title", "varchar(40)"),
                                   dumpColumn("total", "numeric"), dumpColumn("photo", "bytea"),
                                   dumpColumn("placed_at", "datetime")}}});
    // The padded, mixed-case " Cloud_Last_Seq " and the key cloud_other tell the two importers
    // apart: the in-place refresh is expected to bring in neither, while a new database stores
    // both exactly as written.
    Json meta{{"app_meta",
               {{{"key", "schema_version"}, {"value", "9"}},
                {{"key", " Cloud_Last_Seq "}, {"value", "999"}},
                {{"key", "cloud_other"}, {"value", "from dump"}}}},
              {"meta_entity", {{{"entity_key", "orders"}, {"table_name", "orders"}, {"title", "Orders"}}}},
              {"meta_field",
               {{{"id", 1}, {"entity_key", "orders"}, {"name", "title"}, {"formula", nullptr}},
                // Metadata may hold SQL: it is stored, never run.
                {{"id", 2}, {"entity_key", "orders"}, {"name", "total"}, {"formula", "1); DROP TABLE orders; --"}}}},
              {"view_preset",
               {{{"id", 5}, {"entity_key", "orders"}, {"name", "From cloud"}, {"preset_uid", "p_cloud"},
                 {"sort_order", 0}, {"columns_json", "[\"title\"]"}, {"is_template", false}}}},
              {"view_preset_active", {{{"entity_key", "orders"}, {"preset_id", 5}}}}};
    // Row 1 has a value in each column and row 2 has nulls for photo and placed_at, so both bound
    // values and nulls pass through the import. Tests that expect a count of 2 or the titles Tea
    // and Cake depend on these rows.
    Json data{{"orders",
               {{{"id", 1}, {"title", "Tea"}, {"total", 2.5}, {"photo", "aGk="}, {"placed_at", "2026-01-02"}},
                {{"id", 2}, {"title", "Cake"}, {"total", 4}, {"photo", nullptr}, {"placed_at", nullptr}}}}};
    // The manifest is derived from the tables and rows above, so an unedited dump always agrees
    // with itself. A test that adds a row or column to a listed table has to change the manifest
    // entry too, or the import fails its check.
    Json manifest = Json::array();
    for (const Json& t : tables) {
        Json names = Json::array();
        for (const Json& c : t["columns"]) names.push_back(c["name"]);
        const std::string name = t["name"];
        // The last branch yields a temporary, which makes the whole conditional a copy, and
        // binding it to a const reference keeps that copy alive for the rest of the loop body. A
        // table found in neither section counts as empty.
        const Json& rows = meta.contains(name) ? meta[name] : (data.contains(name) ? data[name] : Json::array());
        // app_meta is left out: the refresh keeps the device's own keys, so
        // its count differs between the importers.
        if (name == "app_meta") continue;
        // For this sample, orders and meta_field get a row_count of 2, while meta_entity,
        // view_preset and view_preset_active get 1.
        manifest.push_back({{"name", name}, {"columns", names}, {"row_count", rows.size()}});
    }
    return {{"schema", {{"tables", tables}}},
            {"meta", meta},
            {"data", data},
            {"manifest", {{"tables", manifest}}},
            {"server_seq", 41},
            {"cloud_instance_uid", "inst-1"}};
}

// Returns a reference into the dump, so assigning through it edits the dump itself. Adding another
// manifest table may move the array's elements, so look the entry up after such a change. A name
// the manifest does not list, app_meta among them, throws.
Json& manifestEntry(Json& dump, const char* table) {
    for (Json& t : dump["manifest"]["tables"])
        if (t["name"] == table) return t;
    throw std::logic_error("no manifest entry");
}

// An AppException gives its own message and another standard exception gives what(), read as
// UTF-8. The pointer must not be null, since rethrowing a null one is undefined; the assertions
// that stream this text evaluate it only when they fail, which is when an error is there.
QString exceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Gives the first column of the first row. A query without rows gives a default SqlValue, which is
// how the tests see an absent app_meta key as null.
SqlValue firstValue(DbExecutor& db, const QString& sql, const SqlArgs& args = {}) {
    const SqlRows rows = db.rawQuery(sql, args);
    return rows.empty() ? SqlValue() : rows.front().at(0);
}

// Names starting with sqlite_ are left out, since SQLite gives such names to the indexes it
// creates itself for UNIQUE and PRIMARY KEY. What remains are the indexes made by explicit
// statements.
QStringList indexNames(DbExecutor& db) {
    QStringList names;
    for (const SqlRow& r : db.rawQuery(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name")))
        names << r.at(0).toText();
    return names;
}

// An unknown column gives a null string, so a comparison with an expected type fails with a
// readable message instead of dereferencing nothing.
QString declaredType(DbExecutor& db, const QString& table, const QString& column) {
    return db.schemaOf(table)->column(column) ? db.schemaOf(table)->column(column)->declaredType : QString();
}

// Passes everything to the wrapped executor and fails the chosen statement.
class StatementFaultExecutor : public DbExecutor {
public:
    // The hook sees each raw statement's text before it is forwarded. If it throws, the wrapped
    // executor never receives that statement; if it returns, the call goes on unchanged.
    StatementFaultExecutor(DbExecutor& inner, std::function<void(const QString&)> before)
        : m_inner(inner), m_before(std::move(before)) {}
    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override {
        m_before(sql);
        return m_inner.rawQuery(sql, args);
    }
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override {
        m_before(sql);
        return m_inner.rawInsert(sql, args);
    }
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override {
        m_before(sql);
        return m_inner.rawUpdate(sql, args);
    }
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override {
        m_before(sql);
        return m_inner.rawDelete(sql, args);
    }
    // The stored statements, the expression check and the schema lookup go straight to the wrapped
    // executor, so a fault cannot be aimed at them through the hook.
    SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) override { return m_inner.storedQuery(sql, args); }
    qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) override { return m_inner.storedUpdate(sql, args); }
    void checkUserExpression(const QString& e, const QString& t) override { m_inner.checkUserExpression(e, t); }
    std::shared_ptr<const TableSchema> schemaOf(const QString& table) override { return m_inner.schemaOf(table); }

private:
    // Held by reference, so the wrapped executor must outlive this object.
    DbExecutor& m_inner;
    std::function<void(const QString&)> m_before;
};

// A linked local database as the app keeps it, a cloud dump to apply and
// the private temporary folder watched for leftovers.
class CloudDumpImportTest : public TempDirTest {
protected:
    // The temporary folder is set up before the database is opened, so whatever a test stages or
    // snapshots later lands under tmp, where leftovers() looks. ScopedTmpDir gets a folder that
    // already exists.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tmp"))));
        m_tmp = std::make_unique<ScopedTmpDir>(path(QStringLiteral("tmp")));
        openLocal();
    }
    // The database is closed before the temporary folder's scope ends.
    void TearDown() override {
        closeLocal();
        m_tmp.reset();
    }

    // A new local database file, filled as the app fills one.
    void openLocal() {
        closeLocal();
        // The counter gives each call a new file, local_1.bq and then local_2.bq, so a later case
        // starts from clean contents and not from what the last refresh left.
        m_dbPath = emptyFile(QStringLiteral("local_%1.bq").arg(++m_opened));
        m_db = SqliteDb::openEncrypted(m_dbPath);
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        // Order matters here: the app's own tables, app_meta among them, have to exist before the
        // rows below go in, and ensureSchema() has to make sync_log before the insert at the end.
        builder::NewDbWork::writeContents(exec());
        SyncLogStore(exec()).ensureSchema(false);
        // This orders table differs from the dump's on purpose of comparison: old_col, row 7 and
        // the index on title exist only locally. Row 7, 'Old seven', is the marker the failure
        // tests look for, since a completed refresh removes it.
        exec().rawUpdate(QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT, old_col TEXT);"));
        exec().rawUpdate(QStringLiteral("CREATE INDEX idx_orders_title ON orders(title);"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE local_only (x INTEGER);"));
        exec().rawUpdate(QStringLiteral("INSERT INTO orders (id, title, old_col) VALUES (1, 'Old tea', 'o'), (7, "
                                        "'Old seven', 'o');"));
        // Each value differs from what the dump or the link would bring, so the final value shows
        // its source. For cloud_last_seq, 7 is the device's, 999 comes from the dump's padded key
        // and 41 from the link.
        for (const auto& [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"cloud_last_seq", "7"},
                 {"cloud_db_name", "shop_old"},
                 {"last_entity_key", "orders"},
                 {"db_title", "Local title"},
                 {"cloud_custom_flag", "keep me"}})
            exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES (?, ?)"),
                             {QString::fromLatin1(k), QString::fromLatin1(v)});
        exec().rawUpdate(QStringLiteral("INSERT INTO sync_log (table_name, record_id, op, data_json, ts, sent) VALUES "
                                        "('orders', '1', 'upsert', '{}', '2026-01-01', 1);"));
    }
    void closeLocal() {
        // The executor goes first because it was built over the database. The null check lets this
        // run with nothing open, as on the first openLocal().
        m_exec.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
    }

    const QString& dbPath() const { return m_dbPath; }
    SqliteDb& db() { return *m_db; }
    const std::shared_ptr<SqliteDb>& dbHandle() const { return m_db; }
    Sqlite3Executor& exec() { return *m_exec; }

    // Files in the private temporary folder (snapshots, staging files).
    QStringList leftovers() const {
        // Looks exactly one level down: files inside the subfolders of tmp are listed by bare
        // name, while a file lying directly in tmp would not be counted.
        QStringList found;
        for (const QFileInfo& f : QDir(path(QStringLiteral("tmp"))).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& name : QDir(f.filePath()).entryList(QDir::Files)) found << name;
        return found;
    }
    void clearLeftovers() const {
        // Removes the subfolders whole, so the next case counts its leftovers from zero.
        for (const QFileInfo& f : QDir(path(QStringLiteral("tmp"))).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(f.filePath()).removeRecursively();
    }

    // The hooks keep the caller's pointers, so the list and the counter must outlive the returned
    // applier; a null pointer turns its hook into a no-op. The connection and path are always the
    // fixture's, even when db is a wrapper, so work done directly on the connection does not pass
    // through the wrapper.
    CloudDumpApplier applier(DbExecutor& db, QStringList* log = nullptr, int* cacheClears = nullptr) {
        CloudDumpApplier::Hooks hooks;
        hooks.log = [log](const QString& line) {
            if (log) *log << line;
        };
        hooks.clearColumnCache = [cacheClears] {
            if (cacheClears) ++*cacheClears;
        };
        return CloudDumpApplier(db, dbHandle()->connection(), dbPath(), hooks);
    }

    // Runs one importer over `dump`: the error text, or empty on success;
    // `out` is the executor over the result (the local db or the new file).
    QString runImporter(bool inPlace, const Json& dump, std::shared_ptr<SqliteDb>& newDb) {
        try {
            // Decoding sits inside the try, so a dump that cannot be decoded is reported as text
            // in the same way as a failed import.
            CloudDump decoded = CloudDump::fromJson(dump);
            if (inPlace) {
                applier(exec()).apply(decoded, QStringLiteral("shop"));
            } else {
                CloudDumpDatabaseCreator creator(path(QStringLiteral("databases")), prefs);
                // The instance uid goes in with spaces around it, while the checks on app_meta and
                // on the catalogue entry expect plain inst-1, so the creator has to trim it.
                const DbEntry entry = creator.create(QStringLiteral("Shop copy"), decoded,
                                                     {QStringLiteral("shop"), QStringLiteral(" inst-1 "), 41});
                // Set only after both the creation and the open succeed. It stays as it was for an
                // in-place run or a failure, which is why callers test it before use and dispose
                // it themselves.
                newDb = SqliteDb::openEncrypted(entry.path());
            }
        } catch (...) {
            return exceptionText(std::current_exception());
        }
        return {};
    }

    // Holds the catalogue of databases: the creator records its entry here, and tests read it back
    // through LastDbStore on the same object.
    MemoryPreferenceStore prefs;

private:
    std::unique_ptr<ScopedTmpDir> m_tmp;
    QString m_dbPath;
    // Declared before m_exec, so the executor built over the database is destroyed first even if
    // closeLocal() did not run.
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
    int m_opened = 0;
};

// Compares the complete CREATE TABLE text, so quoting, spacing, column order and the place of the
// key clause are all part of what is checked.
TEST(CloudDumpSchemaTest, TableDefinitionsAndTypeWords) {
    // blobAsText selects the form for a new database, where a bytea or blob column is declared
    // TEXT; with false, bytea is declared BLOB.
    struct Case {
        const char* what;
        Json columns;
        bool blobAsText;
        const char* sql;
    };
    const Json pk{{"pk", true}};
    // Flags count only as real JSON booleans: the number 1 for pk makes no key and the number 0
    // for nullable adds no NOT NULL. A single key goes inline, while two move to a PRIMARY KEY
    // clause and drop the NOT NULL that column a asked for. The types interval and point both
    // contain the letters int and are expected as INTEGER, and an empty type becomes TEXT. In the
    // last case the entries without a name or that are no object vanish, and the quote in q"x is
    // doubled.
    const Case cases[] = {
        {"two keys: table-level key, no NOT NULL on them",
         {dumpColumn("a", "int", {{"pk", true}, {"nullable", false}}), dumpColumn("b", "text", pk),
          dumpColumn("c", "text", {{"nullable", false}, {"unique", true}})},
         false,
         R"(CREATE TABLE IF NOT EXISTS "t" ("a" INTEGER, "b" TEXT, "c" TEXT UNIQUE NOT NULL, PRIMARY KEY ("a", "b"));)"},
        {"one key inline; nullable 0 and missing stay nullable; pk 1 is no key",
         {dumpColumn("id", "bigint", pk), dumpColumn("n", "interval", {{"nullable", 0}}), dumpColumn("m", "point"),
          dumpColumn("k", "text", {{"pk", 1}})},
         false,
         R"(CREATE TABLE IF NOT EXISTS "t" ("id" INTEGER PRIMARY KEY, "n" INTEGER, "m" INTEGER, "k" TEXT);)"},
        {"type words, bytea in place",
         {dumpColumn("d", "DateTime"), dumpColumn("ts", "timestamp"), dumpColumn("v", "varchar(255)"),
          dumpColumn("b", "bytea"), dumpColumn("r", "double precision"), dumpColumn("e", ""), dumpColumn("j", "jsonb")},
         false,
         R"(CREATE TABLE IF NOT EXISTS "t" ("d" TEXT, "ts" TEXT, "v" TEXT, "b" BLOB, "r" REAL, "e" TEXT, "j" TEXT);)"},
        {"bytea in a new database; nameless and non-object entries skipped",
         {dumpColumn("b", "bytea"), Json{{"type", "int"}}, 5, dumpColumn("q\"x", "blob")},
         true,
         R"(CREATE TABLE IF NOT EXISTS "t" ("b" TEXT, "q""x" TEXT);)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudDumpSchema::sqliteCreateTableSql(QStringLiteral("t"), c.columns, c.blobAsText).toStdString(),
                  c.sql)
            << c.what;
}

// The same dump edits through both importers: the in-place refresh of the
// linked database and a new database from the catalogue.
TEST_F(CloudDumpImportTest, EdgeCasesOfBothImporters) {
    // One entry drives both importers, so an expected result that differs between them has to
    // branch on inPlace inside check.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        // The error text's tail after the importer's own prefix; empty for
        // success.
        const char* problem;
        // Runs only after a successful import, on the executor over the result. Cases that expect
        // a problem pass nullptr, which makes an empty function.
        std::function<void(DbExecutor& db, bool inPlace)> check;
    };
    const Case cases[] = {
        {"no manifest: imported unchecked",
         [](Json& d) {
             // Without the manifest nothing states how many rows to expect. Had it stayed, the row
             // added next would have failed the check with expected 2, got 3.
             d.erase("manifest");
             d["data"]["orders"].push_back({{"id", 3}, {"title", "Extra"}});
         },
         "",
         [](DbExecutor& db, bool) { EXPECT_EQ(firstValue(db, "SELECT COUNT(*) FROM orders").toInteger(), 3); }},
        {"manifest without a tables list: imported unchecked",
         [](Json& d) {
             // A number in place of the list is treated like no manifest at all, so the third row
             // gets in uncounted here too.
             d["manifest"] = {{"tables", 5}};
             d["data"]["orders"].push_back({{"id", 3}, {"title", "Extra"}});
         },
         "", [](DbExecutor& db, bool) { EXPECT_EQ(firstValue(db, "SELECT COUNT(*) FROM orders").toInteger(), 3); }},
        {"manifest table without row_count expects none",
         [](Json& d) { manifestEntry(d, "orders").erase("row_count"); },
         "Row count mismatch for \"orders\": expected 0, got 2", nullptr},
        {"manifest column the schema did not define",
         [](Json& d) { manifestEntry(d, "orders")["columns"].push_back("ghost"); },
         "Missing column \"ghost\" in \"orders\"", nullptr},
        {"manifest table the schema did not define, with other problems (first three only)",
         [](Json& d) {
             // This table has no columns and no row_count, and it stands after orders in the
             // manifest. The three ghost columns of orders use up the three reported problems
             // first, so nowhere does not appear in the text.
             d["manifest"]["tables"].push_back({{"name", "nowhere"}});
             // The blank name and the second g2 add no problem of their own, which is why the
             // expected text goes g1, g2, g3. The entry is looked up after the push_back above
             // because that call may move the array's elements.
             manifestEntry(d, "orders")["columns"] = {"g1", "g2", "g2", "", "g3"};
         },
         "Missing column \"g1\" in \"orders\"; Missing column \"g2\" in \"orders\"; Missing column \"g3\" in \"orders\"",
         nullptr},
        {"a row of a table the dump does not define fails the import",
         [](Json& d) { d["data"]["stray"] = {{{"x", 1}}}; }, "no such table: stray", nullptr},
        {"names with quotes, skipped entries, values bound",
         [](Json& d) {
             // Both the table and a column contain a double quote, so every statement built from
             // these names has to double it, as in "we""ird". The manifest is not extended, so the
             // rows of this table are not counted.
             d["schema"]["tables"].push_back(
                 {{"name", "we\"ird"}, {"columns", {dumpColumn("c\"ol", "text"), dumpColumn("n", "int")}}});
             // Only the first entry holds values; the number 5 must be passed over without failing
             // the import. The boolean true is read back as the integer 1, and the text that looks
             // like SQL must arrive as plain data.
             d["data"]["we\"ird"] = {{{"c\"ol", "x'); DROP TABLE orders; --"}, {"n", true}}, 5, Json::object()};
             // No such table is defined, yet the import succeeds because there is no row to
             // insert. The stray case above differs only in having one.
             d["data"]["orders_empty"] = Json::array();
             // An object where a list of rows belongs is passed over, so this undefined table
             // causes no error either.
             d["data"]["not_a_list"] = {{"a", 1}};
         },
         "",
         [](DbExecutor& db, bool) {
             EXPECT_EQ(firstValue(db, "SELECT \"c\"\"ol\" FROM \"we\"\"ird\"").toText(), "x'); DROP TABLE orders; --");
             EXPECT_EQ(firstValue(db, "SELECT n FROM \"we\"\"ird\"").toInteger(), 1);
             // Two rows show that the DROP TABLE text was bound as a value; executed as SQL, it
             // would have removed this table.
             EXPECT_EQ(firstValue(db, "SELECT COUNT(*) FROM orders").toInteger(), 2);
         }},
        {"types, metadata SQL as data, app_meta rows and the link",
         [](Json&) {},
         "",
         [](DbExecutor& db, bool inPlace) {
             // The same bytea column is declared BLOB by the refresh and TEXT in a new database;
             // the other column types agree in both.
             EXPECT_EQ(declaredType(db, "orders", "photo"), inPlace ? "BLOB" : "TEXT");
             EXPECT_EQ(declaredType(db, "orders", "placed_at"), "TEXT");
             EXPECT_EQ(declaredType(db, "orders", "total"), "REAL");
             EXPECT_EQ(firstValue(db, "SELECT formula FROM meta_field WHERE id = 2").toText(),
                       "1); DROP TABLE orders; --");
             // The key is bound and not pasted into the SQL, so the padded key is matched with its
             // spaces and letter case intact.
             const auto meta = [&db](const char* key) {
                 return firstValue(db, "SELECT value FROM app_meta WHERE key = ?", {QString::fromLatin1(key)});
             };
             EXPECT_EQ(meta("schema_version").toText(), "9");
             if (inPlace) {
                 // The captured link is restored over the given name.
                 EXPECT_EQ(meta("cloud_db_name").toText(), "shop_old");
                 // The device's own position stays at 7; neither the dump's 999 nor its server_seq
                 // of 41 may replace it.
                 EXPECT_EQ(meta("cloud_last_seq").toText(), "7");
                 EXPECT_TRUE(meta(" Cloud_Last_Seq ").isNull());
                 EXPECT_TRUE(meta("cloud_other").isNull());
                 EXPECT_EQ(meta("cloud_custom_flag").toText(), "keep me");
                 EXPECT_EQ(meta("last_entity_key").toText(), "orders");
                 EXPECT_EQ(meta("db_title").toText(), "Local title");
             } else {
                 EXPECT_EQ(meta("cloud_db_name").toText(), "shop");
                 // The position comes from the link, 41. The dump's padded key is a different text
                 // key and is stored beside it with 999, as the next line checks.
                 EXPECT_EQ(meta("cloud_last_seq").toText(), "41");
                 EXPECT_EQ(meta(" Cloud_Last_Seq ").toText(), "999");
                 EXPECT_EQ(meta("cloud_other").toText(), "from dump");
                 EXPECT_EQ(meta("cloud_instance_uid").toText(), "inst-1");
                 EXPECT_EQ(meta("db_title").toText(), "Shop copy");
                 EXPECT_EQ(firstValue(db, "PRAGMA user_version").toInteger(), 1);
             }
         }},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inPlace ? " (in place)" : " (new database)"));
            // A fresh copy for each importer, since edit changes the dump itself and a second run
            // of it on the same object would, for instance, add the extra row twice.
            Json dump = sampleDump();
            c.edit(dump);
            std::shared_ptr<SqliteDb> newDb;
            const QString error = runImporter(inPlace, dump, newDb);
            if (*c.problem) {
                const QString prefix = QString::fromLatin1(
                    inPlace ? "Cloud manifest validation failed: " : "Dump validation failed: ");
                // This error comes from the insert and not from the manifest check, so it lacks
                // the importer's prefix and is looked for anywhere in the text.
                if (QByteArray(c.problem).startsWith("no such table"))
                    EXPECT_TRUE(error.contains(QLatin1String(c.problem))) << error.toStdString();
                else
                    EXPECT_EQ(error, prefix + QString::fromUtf8(c.problem));
                // Rolled back: the local rows are as before; a refresh keeps
                // its snapshot.
                EXPECT_EQ(firstValue(exec(), "SELECT title FROM orders WHERE id = 7").toText(), "Old seven");
                EXPECT_FALSE(newDb);
                // A failed refresh leaves exactly one file, its snapshot, while a failed creation
                // leaves none. The folder is emptied right after, so the next run does not count
                // this file again.
                EXPECT_EQ(leftovers().size(), inPlace ? 1 : 0) << leftovers().join(',').toStdString();
                clearLeftovers();
                continue;
            }
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            // Stays null for an in-place run, where the fixture's own executor is the one to
            // query; only the chosen branch below is evaluated, so the null pointer is not
            // dereferenced.
            std::unique_ptr<Sqlite3Executor> newExec;
            if (newDb) newExec = std::make_unique<Sqlite3Executor>(*newDb);
            DbExecutor& result = inPlace ? static_cast<DbExecutor&>(exec()) : *newExec;
            if (c.check) c.check(result, inPlace);
            // Holds for every successful case: the title of row 1 must have changed from the local
            // 'Old tea' to the dump's Tea.
            EXPECT_EQ(firstValue(result, "SELECT title FROM orders WHERE id = 1").toText(), "Tea");
            if (newDb) newDb->dispose();
            EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();
            // A fresh local database for the next case.
            if (inPlace) openLocal();
        }
    }
}

// A new database from a dump whose cloud holds one UNIQUE value twice: a
// copy linked to the cloud keeps the row it refuses as a received change
// that failed (its passes show it and try it again) and takes the others; a
// copy without a link cannot keep anything waiting and fails as before.
TEST_F(CloudDumpImportTest, ANewLinkedDatabaseKeepsARowItsConstraintRefuses) {
    Json dump = sampleDump();
    // Iterates by reference so that the flag lands in the dump; CloudDumpSchema turns unique: true
    // into a UNIQUE column in the new table.
    for (Json& table : dump["schema"]["tables"])
        if (table["name"] == "orders")
            for (Json& column : table["columns"])
                if (column["name"] == "title") column["unique"] = true;
    // Row 3 repeats the title Tea of row 1. Rows go in by their order in the dump, so row 1 is
    // stored and row 3 is the one refused.
    dump["data"]["orders"].push_back({{"id", 3}, {"title", "Tea"}, {"total", 1}});
    // The manifest counts what the cloud holds, 3 rows, although the linked copy ends with 2 in
    // the table. The import must still pass its check, with the third row kept aside.
    manifestEntry(dump, "orders")["row_count"] = 3;
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "not linked");
        std::shared_ptr<SqliteDb> made;
        try {
            CloudDumpDatabaseCreator creator(path(QStringLiteral("databases")), prefs);
            // A default Link has no database name or instance uid and stands for a copy that is
            // not linked.
            const CloudDumpDatabaseCreator::Link link =
                linked ? CloudDumpDatabaseCreator::Link{QStringLiteral("shop"), QStringLiteral("inst-1"), 41}
                       : CloudDumpDatabaseCreator::Link{};
            made = SqliteDb::openEncrypted(
                creator.create(QStringLiteral("Shop copy"), CloudDump::fromJson(dump), link).path());
        } catch (...) {
            const QString error = exceptionText(std::current_exception());
            // Landing here is right only for the copy without a link; with one, the assertion
            // fails and prints the error. The continue then skips the checks, which need an open
            // database.
            EXPECT_FALSE(linked) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("UNIQUE constraint failed: orders.title")))
                << error.toStdString();
            continue;
        }
        // Reaching this line without a link means the duplicate was swallowed without an error, so
        // the test stops here.
        ASSERT_TRUE(linked) << "a copy without a link keeps nothing waiting";
        Sqlite3Executor copy(*made);
        EXPECT_EQ(firstValue(copy, "SELECT COUNT(*) FROM orders").toInteger(), 2);
        EXPECT_EQ(firstValue(copy, "SELECT title FROM orders WHERE id = 2").toText(), "Cake");
        // Collects each change waiting for a retry with its error. The stored change is parsed
        // back into JSON, so the checks below compare members and not the spacing of the text.
        Json kept = Json::array();
        for (const SqlRow& held : copy.rawQuery(QStringLiteral(
                 "SELECT change_json, error FROM sync_held_changes WHERE disposition = 'retry' ORDER BY id")))
            kept.push_back({{"change", Json::parse(held.at(0).toText().toStdString())},
                            {"error", held.at(1).toText().toStdString()}});
        ASSERT_TRUE(kept.is_array() && kept.size() == 1) << kept.dump();
        EXPECT_EQ(kept[0]["change"]["table"], "orders");
        EXPECT_EQ(kept[0]["change"]["id"], 3);
        EXPECT_EQ(kept[0]["change"]["op"], "upsert");
        // Objects of ordered_json compare member by member in order, so the kept change must hold
        // id, title and total in the dump's order. It holds just the three members the row had,
        // with no nulls added for photo and placed_at.
        EXPECT_EQ(kept[0]["change"]["data"], Json({{"id", 3}, {"title", "Tea"}, {"total", 1}}));
        EXPECT_EQ(kept[0]["error"],
                  "Could not apply the cloud change of table=orders id=3 op=upsert: UNIQUE constraint failed: "
                  "orders.title");
        made->dispose();
    }
}

// A refresh splits the local contents in three: tables the device owns, such as sync_log, keep
// their rows, tables found only locally are dropped, and tables in the dump are rebuilt from it.
// The app's own indexes are expected back, while the index on the rebuilt orders table is not.
TEST_F(CloudDumpImportTest, RefreshKeepsKeptTablesDropsOthersAndRestoresTheAppSchema) {
    QStringList log;
    int clears = 0;
    applier(exec(), &log, &clears).apply(CloudDump::fromJson(sampleDump()), QStringLiteral("shop"));
    // The column cache must be cleared once for the whole refresh, since the columns known for
    // orders no longer match the table.
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    EXPECT_FALSE(exec().schemaOf(QStringLiteral("local_only"))->exists());
    EXPECT_FALSE(exec().schemaOf(QStringLiteral("orders"))->column(QStringLiteral("old_col")));
    EXPECT_EQ(firstValue(exec(), "SELECT COUNT(*) FROM sync_log").toInteger(), 1);
    const QStringList indexes = indexNames(exec());
    for (const char* wanted : {"idx_meta_field_entity_name", "uq_view_preset_preset_uid",
                               "uq_view_template_entity_name", "idx_sync_log_sent_id", "idx_sync_log_sent_ts"})
        EXPECT_TRUE(indexes.contains(QLatin1String(wanted))) << wanted << " in " << indexes.join(',').toStdString();
    EXPECT_FALSE(indexes.contains(QStringLiteral("idx_orders_title")));
    // The local presets are replaced by the dump's; the store's upserts work.
    PresetDbRepo presets(exec());
    // Only the key and the table name are filled in, which is enough for the preset calls below.
    EntityMeta orders;
    orders.entityKey = QStringLiteral("orders");
    orders.tableName = QStringLiteral("orders");
    // Has to run before getActivePreset(), which adds a Base preset; after that call the joined
    // names would no longer be just From cloud.
    EXPECT_EQ(firstValue(exec(), "SELECT group_concat(name) FROM view_preset").toText(), "From cloud");
    // No Base preset came down: the store makes one and makes it active over
    // the dump's active row.
    EXPECT_EQ(presets.getActivePreset(orders).name(), QStringLiteral("Base"));
    // entity_key is the primary key of this table, so the store's change of the active preset must
    // replace the dump's row. Two rows would mean the key was lost in the rebuild.
    EXPECT_EQ(firstValue(exec(), "SELECT COUNT(*) FROM view_preset_active").toInteger(), 1);
    const ViewPreset saved = presets.savePreset(orders, QStringLiteral("Mine"), {QStringLiteral("title")});
    presets.setActivePreset(orders, saved.id());
    // Switches back to preset 5, the one from the dump, so the table must be updated twice and
    // still hold a single row, now with 5.
    presets.setActivePreset(orders, 5);
    EXPECT_EQ(firstValue(exec(), "SELECT COUNT(*) FROM view_preset_active").toInteger(), 1);
    EXPECT_EQ(firstValue(exec(), "SELECT preset_id FROM view_preset_active").toInteger(), 5);
    // The dump's column definition carries no unique flag for preset_uid, so the refusal of a
    // second 'p_cloud' depends on the index the refresh puts back.
    EXPECT_ANY_THROW(exec().rawUpdate(QStringLiteral("INSERT INTO view_preset (entity_key, name, preset_uid, "
                                                     "is_template) VALUES ('orders', 'Dup', 'p_cloud', 0)")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();
}

// SQLite names tables without regard to letter case: a device table the
// file declares in other letters is the same table, and a refresh keeps it.
TEST_F(CloudDumpImportTest, RefreshKeepsTheDevicesOwnTablesWhateverTheirLetterCase) {
    // Plain CREATE TABLE, without IF NOT EXISTS, would fail if the fixture had already made one of
    // these under any letter case. Each table therefore starts with just its one note.
    for (const char* table : {"Record_Locks", "SYNC_STATE", "Record_views", "Android_Metadata", "sync_HELD_changes"}) {
        exec().rawUpdate(QStringLiteral("CREATE TABLE %1 (note TEXT);").arg(QLatin1String(table)));
        exec().rawUpdate(QStringLiteral("INSERT INTO %1 (note) VALUES ('mine');").arg(QLatin1String(table)));
    }
    applier(exec()).apply(CloudDump::fromJson(sampleDump()), QStringLiteral("shop"));
    for (const char* table : {"Record_Locks", "SYNC_STATE", "Record_views", "Android_Metadata", "sync_HELD_changes"})
        EXPECT_EQ(firstValue(exec(), QStringLiteral("SELECT group_concat(note) FROM %1").arg(QLatin1String(table)))
                      .toText(),
                  QStringLiteral("mine"))
            << table;
    // Shows that the refresh did drop local tables in this run, so the notes survived by being
    // recognised and not because nothing was dropped.
    EXPECT_FALSE(exec().schemaOf(QStringLiteral("local_only"))->exists());
}

// The fault hits the last statement, after the tables have been rebuilt, so this checks that the
// whole rebuild is undone and not just a first step.
TEST_F(CloudDumpImportTest, FailedLastStatementLeavesTheDatabaseAndAReadableSnapshot) {
    // Only the exact text COMMIT; throws. The rollback and the statements that record the failure
    // still reach the database.
    StatementFaultExecutor failing(exec(), [](const QString& sql) {
        if (sql == QLatin1String("COMMIT;")) throw StateError(QStringLiteral("disk went away"));
    });
    int clears = 0;
    EXPECT_THROW(applier(failing, nullptr, &clears).apply(CloudDump::fromJson(sampleDump()), QStringLiteral("shop")),
                 StateError);
    // The cache is cleared on failure too, as columns may have been looked up while the rebuilt
    // tables were in place.
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(firstValue(exec(), "SELECT title FROM orders WHERE id = 7").toText(), "Old seven");
    EXPECT_TRUE(exec().schemaOf(QStringLiteral("local_only"))->exists());
    // This note must have been written outside the rolled-back transaction, or it would have
    // disappeared with the rest of the refresh.
    const QString detail = firstValue(exec(), "SELECT value FROM app_meta WHERE key='cloud_sync_detail'").toText();
    const QString prefix = QStringLiteral("schema_refresh_failed_snapshot=");
    ASSERT_TRUE(detail.startsWith(prefix)) << detail.toStdString();
    EXPECT_EQ(firstValue(exec(), "SELECT value FROM app_meta WHERE key='cloud_sync_state'").toText(), "error");
    // What follows the prefix is the full path of the snapshot, which the checks below open as a
    // database of its own.
    const QString snapshot = detail.mid(prefix.size());
    EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith(QLatin1String("bq_snapshot_")));
    EXPECT_TRUE(snapshot.startsWith(path(QStringLiteral("tmp"))));
    // Neither the group nor others may read the copy, since it holds the user's whole database.
    EXPECT_EQ(QFileInfo(snapshot).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(DbCipherService().looksLikePlaintextSqlite(snapshot));
    const auto copy = SqliteDb::openEncrypted(snapshot);
    Sqlite3Executor copyExec(*copy);
    EXPECT_EQ(firstValue(copyExec, "SELECT title FROM orders WHERE id = 7").toText(), "Old seven");
    // The two rows are 1 and 7 of the local table, so the copy shows the state from before the
    // refresh.
    EXPECT_EQ(firstValue(copyExec, "SELECT COUNT(*) FROM orders").toInteger(), 2);
    copy->dispose();
}

// The copy keeps the storage form of its database: encrypted under the
// application key, or plaintext for a legacy plaintext file.
TEST_F(CloudDumpImportTest, SnapshotKeepsTheStorageForm) {
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plaintext");
        const QString source = emptyFile(encrypted ? QStringLiteral("enc.bq") : QStringLiteral("plain.db"));
        const auto db = encrypted ? SqliteDb::openEncrypted(source) : SqliteDb::open(source);
        Sqlite3Executor sourceExec(*db);
        // One call carries two statements, so the executor has to run past the first semicolon for
        // the row to exist.
        sourceExec.rawUpdate(QStringLiteral("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept');"));
        // Taken through the live connection while the source is still open, as a refresh does it.
        // The source is closed next, so the checks depend on the copy alone.
        const QString copy = CloudSafetySnapshot::take(*db->connection(), source);
        db->dispose();
        // The copy must look like plaintext exactly when its source was: false for the encrypted
        // run and true for the plain one.
        EXPECT_EQ(DbCipherService().looksLikePlaintextSqlite(copy), !encrypted);
        const auto opened = encrypted ? SqliteDb::openEncrypted(copy) : SqliteDb::open(copy);
        Sqlite3Executor copyExec(*opened);
        EXPECT_EQ(firstValue(copyExec, "SELECT x FROM t").toText(), "kept");
        opened->dispose();
        CloudSafetySnapshot::remove(copy);
        EXPECT_FALSE(QFileInfo::exists(copy));
    }
}

// Covers a session that ends between two steps of a running refresh. The caller must get the
// session's own error text, and the half-done work must not become visible in the file.
TEST_F(CloudDumpImportTest, SessionClosedMeanwhileFailsWithTheSessionText) {
    CloudSyncService service(Sqlite3Executor(db()), dbPath());
    // Asked before the snapshot, then before each row: the session closes
    // as the first row is about to go in.
    int asked = 0;
    CloudDumpApplier::Hooks hooks;
    hooks.isClosed = [&service, &asked] {
        // Disposes exactly once, on the second question. The first one is answered with false, so
        // the snapshot is taken and the rebuild begins.
        if (++asked == 2) service.dispose();
        return service.isDisposed();
    };
    // Works through the service's executor, which refuses statements once the service is disposed;
    // the fixture's own executor would go on accepting them.
    CloudDumpApplier applier(service.db(), dbHandle()->connection(), dbPath(), hooks);
    try {
        applier.apply(CloudDump::fromJson(sampleDump()), QStringLiteral("shop"));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cloud database session is closed"));
    }
    // The rollback was refused too: another connection still sees the old rows.
    const auto other = SqliteDb::openEncrypted(dbPath(), true);
    Sqlite3Executor otherExec(*other);
    EXPECT_EQ(firstValue(otherExec, "SELECT title FROM orders WHERE id = 7").toText(), "Old seven");
    other->dispose();
}

// Runs the refresh through the service instead of a hand-built applier: once while the session is
// open, then once more after dispose().
TEST_F(CloudDumpImportTest, TheSyncServiceRebuildsItsSessionsDatabaseAndRefusesOnceClosed) {
    CloudSyncService service(Sqlite3Executor(db()), dbPath());
    service.applyCloudDumpInPlace(CloudDump::fromJson(sampleDump()), QStringLiteral("shop"));
    EXPECT_FALSE(exec().schemaOf(QStringLiteral("local_only"))->exists());
    EXPECT_EQ(firstValue(exec(), "SELECT group_concat(name) FROM view_preset").toText(), "From cloud");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();

    service.dispose();
    try {
        // The refusal has to come before the snapshot is taken, which the empty leftovers after it
        // confirm.
        service.applyCloudDumpInPlace(CloudDump::fromJson(sampleDump()), QStringLiteral("shop"));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cloud database session is closed"));
    }
    EXPECT_TRUE(leftovers().isEmpty()) << "no snapshot for a closed session: " << leftovers().join(',').toStdString();
}

// A dump without a usable table list must be refused before anything is dropped or created, since
// a refresh with an empty list would otherwise read as a request to remove the tables.
TEST_F(CloudDumpImportTest, MissingSchemaTablesChangeNothing) {
    // The null entry stands for a dump with no schema member at all; the other two have the
    // member, once with a text for tables and once without tables.
    for (const Json& schema : {Json(nullptr), Json{{"tables", "x"}}, Json::object()}) {
        Json dump = sampleDump();
        if (schema.is_null())
            dump.erase("schema");
        else
            dump["schema"] = schema;
        std::shared_ptr<SqliteDb> newDb;
        // The in-place run comes first and shares the local database across all three rounds, so
        // the check for local_only below covers each of them. The two importers word the error
        // differently.
        EXPECT_EQ(runImporter(true, dump, newDb), "Cloud dump schema missing tables");
        EXPECT_EQ(runImporter(false, dump, newDb), "Dump schema missing tables");
    }
    EXPECT_TRUE(exec().schemaOf(QStringLiteral("local_only"))->exists());
    // Listing a folder that does not exist also gives an empty list, so this holds whether or not
    // the creator had made the folder.
    EXPECT_TRUE(QDir(path(QStringLiteral("databases"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
}

// Fails a new database at two points, the manifest check and the later metadata check, and then
// succeeds under the same title to show that neither failure left a file or name behind.
TEST_F(CloudDumpImportTest, NewDatabaseFailingItsChecksLeavesNoFileAndNoEntry) {
    Json manifestFault = sampleDump();
    manifestEntry(manifestFault, "orders")["row_count"] = 5;
    Json metaFault = sampleDump();
    // Describes a field ghost that the orders table has no column for. The manifest count is
    // raised to 3 with it, since otherwise the manifest check would fail first and the metadata
    // check would not be reached.
    metaFault["meta"]["meta_field"].push_back({{"id", 3}, {"entity_key", "orders"}, {"name", "ghost"}});
    manifestEntry(metaFault, "meta_field")["row_count"] = 3;
    std::shared_ptr<SqliteDb> newDb;
    // The second round repeats both failures under the same title, so a file left by the first
    // round would be in the way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(runImporter(false, manifestFault, newDb),
                  "Dump validation failed: Row count mismatch for \"orders\": expected 5, got 2");
        EXPECT_EQ(runImporter(false, metaFault, newDb),
                  "Upload validation failed: Missing column \"ghost\" for entity \"orders\"");
    }
    // Hidden files are listed too, so a working file with a leading dot would also be noticed.
    EXPECT_TRUE(QDir(path(QStringLiteral("databases"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());

    ASSERT_TRUE(runImporter(false, sampleDump(), newDb).isEmpty());
    newDb->dispose();
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name(), QStringLiteral("Shop copy"));
    EXPECT_EQ(entries[0].cloudDbName(), QStringLiteral("shop"));
    EXPECT_EQ(entries[0].cloudInstanceUid(), QStringLiteral("inst-1"));
    // The title Shop copy becomes shop_copy.bq with no number added, which shows that the four
    // failed attempts did not leave the name taken.
    EXPECT_EQ(QFileInfo(entries[0].path()).fileName(), QStringLiteral("shop_copy.bq"));
    EXPECT_EQ(QDir(path(QStringLiteral("databases"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("shop_copy.bq")});
}

// The dump as the loopback cloud serves it, read while it arrives.
TEST_F(CloudDumpImportTest, DownloadedDumpIsDecodedAndApplied) {
    FakeCloudServer server;
    server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
    FakeCloudModel::Database* cloudDb = server.model().database(QStringLiteral("shop"));
    ASSERT_TRUE(cloudDb);
    const Json sample = sampleDump();
    // The loopback cloud counts record rows only: the dump holds one table.
    cloudDb->schema = {{"tables", {sample["schema"]["tables"].back()}}};
    // The rows give only id and title, so the other three columns of orders have no value in them.
    // They are written straight into the server's model and not through its sync calls, and the
    // dump is expected to report server_seq 0.
    for (int i = 1; i <= 3000; ++i)
        cloudDb->rows["orders"][QString::number(i)].data = {{"id", i}, {"title", "Row " + std::to_string(i)}};
    CloudHttpClient client;
    const auto login = runToEnd(client.postJson(server.url(QStringLiteral("auth/login")),
                                                {{"X-API-KEY", FakeCloudServer::kApiKey}},
                                                {{"email", "ann@example.org"}, {"password", "secret"}}));
    // Must stop the test on failure, because the token is read from login.value on the next line.
    ASSERT_FALSE(login.error) << exceptionText(login.error).toStdString();
    const QByteArray token = QByteArray::fromStdString(login.value->value("token", std::string()));
    CloudHttpRequest request;
    request.url = server.url(QStringLiteral("cloud/dump"));
    request.headers = {{"X-API-KEY", FakeCloudServer::kApiKey}, {"Authorization", "Bearer " + token}};
    request.body = R"({"db_name":"shop"})";
    auto outcome = runToEnd(CloudDumpReader::download(client, request));
    ASSERT_FALSE(outcome.error) << exceptionText(outcome.error).toStdString();
    const CloudDump& dump = *outcome.value;
    EXPECT_EQ(dump.member("status"), 200);
    EXPECT_EQ(dump.member("server_seq"), 0);
    // Counts the rows staged while the reply arrived, before any of them is put into a database.
    EXPECT_EQ(dump.rows().rowCount(), 3000);
    applier(exec()).apply(dump, QStringLiteral("shop"));
    EXPECT_EQ(firstValue(exec(), "SELECT COUNT(*) FROM orders").toInteger(), 3000);
    EXPECT_EQ(firstValue(exec(), "SELECT title FROM orders WHERE id = 2999").toText(), "Row 2999");
}

// Feeds the same text in pieces of 1 byte, 7 bytes and the whole. One-byte pieces split every
// longer token, so the reader has to carry its state across feed() calls.
TEST(CloudDumpReaderTest, PiecesOfAnyCutGiveTheSameDump) {
    const QByteArray body = QByteArray::fromStdString(sampleDump().dump());
    for (const qsizetype cut : {qsizetype(1), qsizetype(7), body.size()}) {
        CloudDumpReader reader;
        for (qsizetype at = 0; at < body.size(); at += cut) reader.feed(body.mid(at, cut));
        const CloudDump dump = reader.finish();
        EXPECT_EQ(dump.member("manifest"), sampleDump()["manifest"]) << cut;
        EXPECT_EQ(dump.member("cloud_instance_uid"), "inst-1");
        // The rows of meta and data go to the staged rows, and the head keeps the other members,
        // so a meta member here would mean rows held in memory twice.
        EXPECT_FALSE(dump.head().contains("meta"));
        QStringList seen;
        dump.rows().forEach(CloudDumpRows::Section::data, [&](const QString& table, const QStringList& columns,
                                                            const SqlArgs& values) {
            // values[1] is the title, second in the column list, so one string checks the table,
            // the column order and the row together.
            seen << table + ':' + columns.join('|') + '=' + values[1].toText();
        });
        EXPECT_EQ(seen, (QStringList{QStringLiteral("orders:id|title|total|photo|placed_at=Tea"),
                                     QStringLiteral("orders:id|title|total|photo|placed_at=Cake")}));
    }
    CloudDumpReader broken;
    // Feeding a text that breaks off is not an error yet, as more could follow; only finish() can
    // tell that the reply ended too early.
    broken.feed("{\"schema\": {\"tables\": [");
    EXPECT_THROW(broken.finish(), FormatException);
}

}  // namespace cloud_dump_import_test

namespace cloud_dump_import_test {

// Staged rows are read back by a thread of their own a few chunks ahead of
// the visitor: many chunks come back whole and in order, a section's rows
// only, and a visitor that fails stops the read and passes its error on,
// after which the rows can be read again.
TEST(CloudDumpRowsTest, ManyChunksComeBackInOrderAndAFailingVisitorStopsTheRead) {
    // Rows are appended first, closed with finish() and then visited; the same staged rows can be
    // visited more than once.
    CloudDumpRows rows;
    const QStringList columns{QStringLiteral("id"), QStringLiteral("title")};
    // One row of the other section, placed ahead of the rest, which must not appear when the data
    // section is read.
    rows.append(CloudDumpRows::Section::meta, QStringLiteral("app_meta"),
                {QStringLiteral("key"), QStringLiteral("value")}, {QStringLiteral("k"), QStringLiteral("v")});
    // Rows 0 to 29999 go to the table first and 30000 to 59999 to second, and the text in each
    // makes the whole large enough to span many chunks.
    constexpr int kRows = 60000;
    for (int i = 0; i < kRows; ++i)
        rows.append(CloudDumpRows::Section::data, i < kRows / 2 ? QStringLiteral("first") : QStringLiteral("second"),
                    columns, {qint64(i), QStringLiteral("row %1 with some text to fill the chunks").arg(i)});
    rows.finish();

    const auto readAll = [&] {
        std::vector<qint64> ids;
        rows.forEachRaw(CloudDumpRows::Section::data,
                        [&](const QString& table, const QStringList& names, const std::vector<CloudDumpRows::Value>& v) {
                            EXPECT_EQ(names, columns);
                            // ids.size() is the number of rows seen so far and so the index of the
                            // current one; the table must change exactly when it reaches 30000.
                            EXPECT_EQ(table, ids.size() < kRows / 2 ? QStringLiteral("first") : QStringLiteral("second"));
                            ids.push_back(v[0].integer);
                        });
        return ids;
    };
    const std::vector<qint64> ids = readAll();
    ASSERT_EQ(ids.size(), size_t(kRows));
    // Stops at the first row out of place, where an EXPECT would report up to 60000 failures. The
    // size check before it keeps the index in range.
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(ids[size_t(i)], i);

    int seen = 0;
    EXPECT_THROW(rows.forEachRaw(CloudDumpRows::Section::data,
                                 [&](const QString&, const QStringList&, const std::vector<CloudDumpRows::Value>&) {
                                     if (++seen == 100) throw StateError(QStringLiteral("visitor failed"));
                                 }),
                 StateError);
    // The count must stay at 100: the reading thread may already have chunks ready, but the
    // visitor must not be called again after it has thrown.
    EXPECT_EQ(seen, 100);
    // A full second read shows that the aborted one left neither a shortened position nor a stuck
    // thread behind.
    EXPECT_EQ(readAll().size(), size_t(kRows));
    int metaRows = 0;
    rows.forEach(CloudDumpRows::Section::meta,
                 [&](const QString& table, const QStringList&, const SqlArgs& values) {
                     EXPECT_EQ(table, QStringLiteral("app_meta"));
                     EXPECT_EQ(values[1].toText(), QStringLiteral("v"));
                     ++metaRows;
                 });
    EXPECT_EQ(metaRows, 1);
}

// Two tables of the same column set, their rows taking turns: each row
// goes into its own table.
TEST_F(CloudDumpImportTest, TablesOfTheSameColumnsTakingTurnsKeepTheirOwnRows) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE twin_a (id INTEGER PRIMARY KEY, title TEXT);"));
    exec().rawUpdate(QStringLiteral("CREATE TABLE twin_b (id INTEGER PRIMARY KEY, title TEXT);"));
    CloudDumpRows rows;
    const QStringList columns{QStringLiteral("id"), QStringLiteral("title")};
    // Odd ids go to twin_a and even ones to twin_b, so the table changes with every row while the
    // columns stay the same. An insert statement reused on the strength of equal columns alone
    // would put rows into the wrong table.
    for (int i = 1; i <= 6; ++i)
        rows.append(CloudDumpRows::Section::data, i % 2 ? QStringLiteral("twin_a") : QStringLiteral("twin_b"), columns,
                    {qint64(i), QStringLiteral("t%1").arg(i)});
    rows.finish();
    CloudDumpSchema::insertDumpSection(*db().connection(), rows, CloudDumpRows::Section::data, false);
    // The ids are sorted in the inner query because group_concat promises no order of its own.
    EXPECT_EQ(firstValue(exec(), "SELECT group_concat(id) FROM (SELECT id FROM twin_a ORDER BY id)").toText(),
              QStringLiteral("1,3,5"));
    EXPECT_EQ(firstValue(exec(), "SELECT group_concat(id) FROM (SELECT id FROM twin_b ORDER BY id)").toText(),
              QStringLiteral("2,4,6"));
}

}  // namespace cloud_dump_import_test

namespace cloud_dump_import_test {

// A dump text of the sample with `extra` spliced in as the first members of
// the reply and, when given, as the first entries of the data section.
QByteArray dumpWith(const QByteArray& extra, const QByteArray& extraInData = {}) {
    // The data entries are spliced in first, while the text is still the plain sample, so a
    // "data":{ inside extra cannot mislead the search. dump() writes no spaces, which is what lets
    // the pattern match. Both objects already have members, so adding a comma keeps the JSON
    // valid: "junk":1 gives {"junk":1,"schema":...
    QByteArray body = QByteArray::fromStdString(sampleDump().dump());
    if (!extraInData.isEmpty()) {
        const qsizetype data = body.indexOf("\"data\":{");
        body.insert(data + qsizetype(qstrlen("\"data\":{")), extraInData + ',');
    }
    if (!extra.isEmpty()) body.insert(1, extra + ',');
    return body;
}

// n zeros as a JSON array, the shape of a large member.
QByteArray zeros(qsizetype n) {
    // n zeros, n - 1 commas and two brackets make 2n + 1 bytes, so the reserve covers it without
    // growing: zeros(3) is [0,0,0], 7 bytes. For n = 0 the result is [].
    QByteArray out;
    out.reserve(n * 2 + 2);
    out += '[';
    for (qsizetype i = 0; i < n; ++i) out += i ? ",0" : "0";
    out += ']';
    return out;
}

// Members the importers do not read, wherever they stand, are passed over
// without being built: the head keeps only what is read, and the rows come
// through as without them.
TEST(CloudDumpReaderTest, MembersOutsideTheRowsArePassedOverAndTheRowsStillCome) {
    // Makes 400,001 bytes, which arrive in seven pieces of up to 64 KiB, so skipping has to
    // continue across feed() calls.
    const QByteArray big = zeros(200'000);
    struct Case {
        const char* name;
        QByteArray body;
    };
    // The third case puts a second orders member ahead of the real one, its only entry being an
    // array and not a row. The real orders rows must still follow, so the reader may not give up
    // on the table name. The fourth has an object where a list of rows belongs, and it must add no
    // row.
    const Case cases[] = {
        {"a large array member", dumpWith("\"junk\":" + big)},
        {"a large object member", dumpWith("\"junk\":{\"a\":" + big + ",\"b\":{\"c\":[1,[2]]}}")},
        {"an array among a table's rows", dumpWith({}, "\"orders\":[" + big + "]")},
        {"a table entry that is an object", dumpWith({}, "\"orders_x\":{\"rows\":" + big + "}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudDumpReader reader;
        for (qsizetype at = 0; at < c.body.size(); at += 64 * 1024) reader.feed(c.body.mid(at, 64 * 1024));
        const CloudDump dump = reader.finish();
        EXPECT_FALSE(dump.head().contains("junk"));
        EXPECT_EQ(dump.member("manifest"), sampleDump()["manifest"]);
        EXPECT_EQ(dump.member("schema"), sampleDump()["schema"]);
        EXPECT_EQ(dump.member("cloud_instance_uid"), "inst-1");
        QStringList seen;
        dump.rows().forEach(CloudDumpRows::Section::data,
                            [&](const QString& table, const QStringList&, const SqlArgs& values) {
                                seen << table + '=' + values[1].toText();
                            });
        EXPECT_EQ(seen, (QStringList{QStringLiteral("orders=Tea"), QStringLiteral("orders=Cake")}));
    }
}


// A value nested in a row comes through as its JSON text, written into the
// row as it is read rather than built as a tree first: a large one of many
// small members takes a few times its text's size (about ten under the
// sanitizer, copies into staging included), where a tree of it took about
// fifty; one longer than the limit is refused with its table named.
TEST(CloudDumpReaderTest, ANestedRowValueIsWrittenAsItsTextNotBuilt) {
    // The member after stands behind the nested value, so it is read correctly only if the reader
    // finds the exact end of that value.
    const auto rowWith = [](const QByteArray& value) {
        return dumpWith({}, "\"notes\":[{\"id\":1,\"body\":" + value + ",\"after\":\"x\"}]");
    };
    // The sample's orders rows come through the same visit and are passed over by table name. If
    // no row of notes arrived, the text stays empty and the comparison fails.
    const auto textOf = [](const CloudDump& dump) {
        QByteArray text;
        dump.rows().forEach(CloudDumpRows::Section::data,
                            [&](const QString& table, const QStringList& columns, const SqlArgs& values) {
                                if (table != QLatin1String("notes")) return;
                                EXPECT_EQ(columns, (QStringList{"id", "body", "after"}));
                                EXPECT_EQ(values[2].toText(), QStringLiteral("x"));
                                text = values[1].toText().toUtf8();
                            });
        return text;
    };
    const auto feedAll = [](CloudDumpReader& reader, const QByteArray& body) {
        for (qsizetype at = 0; at < body.size(); at += 256 * 1024) reader.feed(body.mid(at, 256 * 1024));
    };
    // Small values of every kind, as the text of the value they make.
    for (const char* value : {R"({"a":[1,2.5,"x\"y",null,true,false,{"b":{}},[]],"c":[[],[{}]],"é":-7})", "[]", "{}",
                              R"([{"k":"v"},{"k":[1,{"z":null}]}])"}) {
        SCOPED_TRACE(value);
        CloudDumpReader reader;
        feedAll(reader, rowWith(value));
        // The expected text is the value parsed and written again by the JSON library, so the
        // reader's own writing must match its escapes, number forms and lack of spaces.
        EXPECT_EQ(textOf(reader.finish()), QByteArray::fromStdString(Json::parse(value).dump()));
    }

    // Many small objects: about 6 MB of text.
    QByteArray large = "[";
    // Two million times {} with 1,999,999 commas and two brackets makes 6,000,001 bytes, so the
    // bound of 25 times the size below is about 150 MB.
    const int members = 2'000'000;
    large.reserve(members * 3 + 2);
    for (int i = 0; i < members; ++i) large += i ? ",{}" : "{}";
    large += ']';
    const QByteArray body = rowWith(large);
    {
        // The peak is reset and read after both the value and the body exist, so their own memory
        // is not counted, only what reading adds.
        ASSERT_TRUE(resetResidentPeak());
        const qint64 before = residentPeak();
        CloudDumpReader reader;
        feedAll(reader, body);
        const std::optional<CloudDump> dump = reader.finish();
        // Measured before textOf() runs, since that makes copies of the whole value and could
        // raise the peak itself.
        const qint64 grown = residentPeak() - before;
        EXPECT_LT(grown, 25 * large.size()) << "resident memory grew by " << grown << " bytes for a value of "
                                            << large.size();
        EXPECT_EQ(textOf(*dump), large);
    }

    // Past the limit: refused, with the table named.
    const QByteArray piece = '"' + QByteArray(1024 * 1024, 'x') + '"';
    QByteArray tooLong = "[";
    // With p the piece size, the loop adds limit / p + 1 pieces, which is always more than the
    // limit. For 16 MiB and pieces of 1,048,578 bytes, quotes included, that is 15 + 1 = 16
    // pieces, or 16,777,248 bytes against 16,777,216.
    for (qsizetype i = 0; i <= CloudDumpSaxHandler::kMaxNestedRowValueBytes / piece.size(); ++i)
        tooLong += (i ? "," : "") + piece;
    tooLong += ']';
    CloudDumpReader reader;
    // Stands outside the try, so going past the limit must not throw from feed(); the error is
    // expected from finish().
    feedAll(reader, rowWith(tooLong));
    try {
        reader.finish();
        ADD_FAILURE() << "a nested value past the limit was read";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid dump reply: a value nested in a row of \"notes\" is longer "
                                              "than 16 MB"));
    }
}

TEST(CloudDumpReaderTest, TheCapFollowsTheAccountsStorage) {
    const qint64 mb = 1024 * 1024;
    struct Case {
        std::optional<AccountPlanInfo> plan;
        qint64 cap;
    };
    // The cap is four times the larger of the two storage figures plus 64 MB. With 10 stored of
    // 100 allowed that is 464 MB, and with 300 stored of 100 allowed it is 1264 MB. No plan, an
    // empty one or a limit of 0 falls back to the fixed cap.
    const Case cases[] = {
        {std::nullopt, CloudDumpReader::kUnknownPlanCap},
        {AccountPlanInfo{}, CloudDumpReader::kUnknownPlanCap},
        {AccountPlanInfo{10 * mb, 0}, CloudDumpReader::kUnknownPlanCap},
        {AccountPlanInfo{10 * mb, 100 * mb}, 4 * 100 * mb + 64 * mb},
        // Over the limit already: what is stored counts.
        {AccountPlanInfo{300 * mb, 100 * mb}, 4 * 300 * mb + 64 * mb},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudDumpReader::sizeCap(c.plan), c.cap);
}

// A reply past the cap is stopped while it arrives, from the loopback
// cloud, with the text that names the account's storage.
TEST(CloudDumpReaderTest, AReplyPastTheCapIsStoppedWithItsText) {
    FakeCloudServer server;
    // About 6 MB of reply against a cap of 2 MB, so the limit is crossed well before the end.
    const QByteArray body = dumpWith("\"junk\":" + zeros(3'000'000));
    // The fault has to stay in force for more than one request, because the second download below
    // expects the same reply.
    server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(200, body, "application/json").keep());
    const qint64 cap = 2 * 1024 * 1024;
    CloudHttpPolicy policy;
    // Lifts the HTTP client's own body limit, so that the refusal can only come from the cap given
    // to download().
    policy.maxBodyBytes = std::numeric_limits<qint64>::max();
    const CloudHttpClient client(policy);
    CloudHttpRequest request;
    request.url = server.url(QStringLiteral("cloud/dump"));
    request.headers = {{"X-API-KEY", FakeCloudServer::kApiKey}};
    request.body = R"({"db_name":"shop"})";
    auto refused = runToEnd(CloudDumpReader::download(client, request, cap));
    ASSERT_TRUE(refused.error);
    try {
        // Rethrown so that the type can be matched: only CloudDumpTooLarge passes, and anything
        // else is reported with its text.
        std::rethrow_exception(refused.error);
    } catch (const CloudDumpTooLarge& e) {
        EXPECT_EQ(e.cap(), cap);
        EXPECT_EQ(CloudDumpTooLarge::text(cap),
                  QStringLiteral("The cloud database is larger than the account's storage allows (2 MB); the "
                                 "download was stopped."));
    } catch (...) {
        ADD_FAILURE() << exceptionText(std::current_exception()).toStdString();
    }
    // Under the cap the same reply is read, its large member passed over.
    auto read = runToEnd(CloudDumpReader::download(client, request, body.size() + 1));
    ASSERT_FALSE(read.error) << exceptionText(read.error).toStdString();
    EXPECT_FALSE(read.value->head().contains("junk"));
    // The expected count comes from parsing the plain sample, so the test stays right if rows are
    // added to sampleDump().
    EXPECT_EQ(read.value->rows().rowCount(),
              CloudDumpReader::parse(QByteArray::fromStdString(sampleDump().dump())).rows().rowCount());
}

}  // namespace cloud_dump_import_test
