/*
 * Checks both directions of the change exchange against a local database. On the way out,
 * CloudOutgoingChanges merges change-log rows into one change per record, fits values to the
 * declared column types and recognises a sent change when the server returns it. On the way in,
 * CloudRemoteChangeApplier writes changes into the tables the local schema has, with separate
 * matching for view templates. The tests share the database behind exec(), and the applier keeps
 * schema knowledge between calls, so changes to tables have to be followed by clearCaches.
 */
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "cloud_sync_pass_fixture.h"

namespace {

using Json = nlohmann::ordered_json;

class CloudOutgoingChangesTest : public CloudSyncPassTest {
protected:
    // Builds a new object for each call, so a result depends only on what the change log holds at
    // that moment.
    CloudOutgoingChanges::Loaded load() {
        CloudOutgoingChanges changes(exec(), *log, [this](const QString& line) { lines.append(line); });
        return changes.load();
    }
    // Missing data or fields stay missing instead of becoming empty text, as for the delete row
    // below. The texts are stored as given, which lets a test log malformed JSON.
    void logRow(const char* table, const char* id, const char* op, std::optional<const char*> data,
                std::optional<const char*> fields = std::nullopt, const char* ts = "t") {
        log->insertChange(QLatin1String(table), SqlValue(QString::fromLatin1(id)), QLatin1String(op),
                          data ? std::optional<QString>(QLatin1String(*data)) : std::nullopt, QLatin1String(ts),
                          fields ? std::optional<QString>(QLatin1String(*fields)) : std::nullopt);
    }
    // Collects the messages of CloudOutgoingChanges. It keeps growing until a test clears it, so
    // clear it before counting.
    QStringList lines;
};

// Rows of one record merge into one change; each row of the table is a
// sequence of change-log rows and the one change it gives.
TEST_F(CloudOutgoingChangesTest, MergesTheRowsOfARecord) {
    // data and fields are raw JSON text, not parsed values, so that unreadable input can be
    // written down as well.
    struct Row {
        const char* op;
        std::optional<const char*> data;
        std::optional<const char*> fields;
        const char* ts;
    };
    // In the second case {"a":1,"b":1} followed by {"a":5} gives {"a":5,"b":1}, and the names " a
    // ", "b", "a" and "" give a and b: trimmed, without blanks, each once. A null Json means the
    // part is absent: a final delete discards earlier data and names, an unreadable name list
    // costs only the names, and data that is no object costs only the data.
    const struct {
        const char* name;
        std::vector<Row> rows;
        const char* op;
        Json data;
        Json fields;
        const char* ts;
    } cases[] = {
        {"two upserts",
         {{"upsert", R"({"a":1})", R"(["a"])", "t1"}, {"upsert", R"({"b":2})", R"(["b"])", "t2"}},
         "upsert",
         {{"a", 1}, {"b", 2}},
         {"a", "b"},
         "t2"},
        {"later values win, names once",
         {{"upsert", R"({"a":1,"b":1})", R"([" a ","b"])", "t1"}, {"upsert", R"({"a":5})", R"(["a",""])", "t2"}},
         "upsert",
         {{"a", 5}, {"b", 1}},
         {"a", "b"},
         "t2"},
        {"upsert then delete", {{"upsert", R"({"a":1})", R"(["a"])", "t1"}, {"delete", {}, {}, "t2"}}, "delete",
         nullptr, nullptr, "t2"},
        {"unreadable field list", {{"upsert", R"({"a":1})", "[oops", "t1"}}, "upsert", {{"a", 1}}, nullptr, "t1"},
        {"data that is not an object", {{"upsert", "[1,2]", R"(["a"])", "t1"}}, "upsert", nullptr, {"a"}, "t1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases log the same record, so rows left from the previous case would merge into this
        // one.
        exec().rawUpdate(QStringLiteral("DELETE FROM sync_log"));
        for (const Row& r : c.rows) logRow("notes", "7", r.op, r.data, r.fields, r.ts);
        const auto loaded = load();
        // An assertion rather than an expectation, because front() on an empty list is undefined.
        ASSERT_EQ(loaded.changes.size(), 1);
        const CloudOutgoingChange& change = loaded.changes.front();
        // Every merged row is accounted for in localIds, including rows whose data or names could
        // not be used.
        EXPECT_EQ(change.localIds.size(), qsizetype(c.rows.size()));
        EXPECT_EQ(change.op, QLatin1String(c.op));
        EXPECT_EQ(change.data, c.data);
        EXPECT_EQ(change.changedFields, c.fields);
        EXPECT_EQ(change.ts, QLatin1String(c.ts));
    }
}

// Changes come in the order of each record's oldest row; device-local view
// tables and rows without a record id never go out.
TEST_F(CloudOutgoingChangesTest, KeepsRecordOrderAndLeavesLocalRowsOut) {
    logRow("notes", "2", "upsert", R"({"a":1})");
    logRow("view_preset_active", "x", "upsert", R"({"preset_id":1})");
    logRow("notes", "1", "upsert", R"({"a":1})");
    logRow("notes", "", "upsert", R"({"a":1})");
    logRow("notes", "2", "upsert", R"({"b":1})");
    // The five rows above have the ids 1 to 5. Rows 1 and 5 merge into record "2", row 3 is record
    // "1", and rows 2 and 4 stay out. Record "2" leads because its oldest row is 1, although its
    // newest comes last.
    const auto loaded = load();
    ASSERT_EQ(loaded.changes.size(), 2);
    EXPECT_EQ(loaded.changes.at(0).id, QStringLiteral("2"));
    EXPECT_EQ(loaded.changes.at(0).localIds, QList<qint64>({1, 5}));
    EXPECT_EQ(loaded.changes.at(1).id, QStringLiteral("1"));
}

// Values of integer columns go out in integer form; values without one are
// dropped and logged; other columns are left alone.
TEST_F(CloudOutgoingChangesTest, BringsIntegerColumnsIntoIntegerForm) {
    // BIGINT and BOOLEAN are treated as integer columns too, not just INTEGER. The TEXT column
    // shows that a numeric string is kept as a string where the schema wants text.
    exec().rawUpdate(QStringLiteral("CREATE TABLE kinds(id TEXT, n INTEGER, big BIGINT, flag BOOLEAN, t TEXT)"));
    // Text passes when it is a whole number after trimming, and a fraction of zeros is allowed: "
    // 12.00 " becomes 12. "12.5", the empty text and the exponent form "1e3" are dropped, as is
    // 99999999999999999999, which exceeds the 64-bit maximum of 9223372036854775807. Null is a
    // valid value and stays.
    const struct {
        const char* column;
        Json given;
        Json sent;  // a discarded value marks a dropped entry
    } cases[] = {
        {"n", "12", 12},
        {"n", " 12.00 ", 12},
        {"n", "-7", -7},
        {"n", "12.5", Json(Json::value_t::discarded)},
        {"n", "", Json(Json::value_t::discarded)},
        {"n", "1e3", Json(Json::value_t::discarded)},
        {"n", "99999999999999999999", Json(Json::value_t::discarded)},
        {"n", true, 1},
        {"n", 7.0, 7},
        {"n", 7.5, Json(Json::value_t::discarded)},
        {"n", nullptr, nullptr},
        {"big", "40", 40},
        {"flag", false, 0},
        {"t", "12", "12"},
        {"missing", "x", "x"},
    };
    CloudOutgoingChanges changes(exec(), *log, [this](const QString& line) { lines.append(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.given.dump());
        lines.clear();
        // The id goes along in a TEXT column and must come back in each case, which shows that a
        // bad value removes its own entry and not the whole change.
        const Json cleaned = changes.sanitize(QStringLiteral("kinds"), Json{{c.column, c.given}, {"id", "x"}});
        // The discarded value is only a marker in the table, so it is tested for here and never
        // placed in an expected object.
        if (c.sent.is_discarded()) {
            EXPECT_EQ(cleaned, Json({{"id", "x"}}));
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.front().startsWith(
                QStringLiteral("sync: drop non-integer value for integer column table=kinds field=") +
                QLatin1String(c.column)));
        } else {
            EXPECT_EQ(cleaned, Json({{c.column, c.sent}, {"id", "x"}}));
            EXPECT_TRUE(lines.isEmpty());
        }
    }
    // A table the database lacks leaves the data as it is.
    EXPECT_EQ(changes.sanitize(QStringLiteral("nowhere"), Json{{"n", "x"}}), Json({{"n", "x"}}));
}

// Whether an incoming change is the server's echo of a sent one.
TEST_F(CloudOutgoingChangesTest, RecognisesEchoes) {
    // op keeps its default here, which has to match an incoming "upsert" as well as an incoming
    // change that names no op.
    CloudOutgoingChange sent;
    sent.table = QStringLiteral("orders");
    sent.id = QStringLiteral("7");
    sent.data = {{"a", 1}, {"b", "x"}};
    sent.changedFields = {"a", "b"};
    // Without a name list the comparison falls back to all keys of the data, so an additional
    // incoming key is a difference.
    CloudOutgoingChange unnamed = sent;
    unnamed.id = QStringLiteral("8");
    unnamed.changedFields = nullptr;
    // Carries no data, since a delete is matched by table, id and op alone.
    CloudOutgoingChange removed;
    removed.table = QStringLiteral("orders");
    removed.id = QStringLiteral("9");
    removed.op = QStringLiteral("delete");
    const QList<CloudOutgoingChange> outgoing{sent, unnamed, removed};
    // The first case also covers loose forms: the number 7 matches the id "7", 1.0 equals 1, and
    // the names "b", " a", "a" reduce to a and b. Equal values are not enough: with the names
    // reduced to "a" alone the change is no echo, although the value of a agrees.
    const struct {
        const char* name;
        Json incoming;
        bool echoed;
    } cases[] = {
        {"same names after trimming and sorting",
         {{"table", "orders"}, {"id", 7}, {"op", "upsert"}, {"data", {{"b", "x"}, {"a", 1.0}}},
          {"changed_fields", {"b", " a", "a"}}},
         true},
        {"one value different",
         {{"table", "orders"}, {"id", "7"}, {"data", {{"a", 2}, {"b", "x"}}}, {"changed_fields", {"a", "b"}}},
         false},
        {"other names", {{"table", "orders"}, {"id", "7"}, {"data", {{"a", 1}}}, {"changed_fields", {"a"}}}, false},
        {"without names every key counts",
         {{"table", "orders"}, {"id", "8"}, {"data", {{"a", 1}, {"b", "x"}}}},
         true},
        {"without names an extra key differs",
         {{"table", "orders"}, {"id", "8"}, {"data", {{"a", 1}, {"b", "x"}, {"c", 0}}}},
         false},
        {"delete whatever its data", {{"table", "orders"}, {"id", "9"}, {"op", "delete"}, {"data", {{"z", 1}}}}, true},
        {"other table", {{"table", "items"}, {"id", "9"}, {"op", "delete"}}, false},
        {"lists never equal",
         {{"table", "orders"}, {"id", "8"}, {"data", {{"a", 1}, {"b", Json::array()}}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudOutgoingChanges::isEchoedOwnChange(c.incoming, outgoing), c.echoed);
    }
}

// Each row is one incoming change applied to a fresh `orders` table holding
// record "1" = ("Tea", 2, "hot"), and the rows it leaves.
TEST_F(CloudOutgoingChangesTest, AppliesIncomingChangesByTheLocalSchema) {
    const struct {
        const char* name;
        const char* table;
        Json id;
        const char* op;
        Json data;
        // The whole table after the call, as id:title|qty|note with ';' between rows. Columns the
        // change did not set show as nothing, so "2:|5|" is a new row with only a quantity.
        const char* rows;
    } cases[] = {
        {"title only", "orders", "1", "upsert", {{"title", "Cake"}}, "1:Cake|2|hot"},
        {"unknown columns on an existing row", "orders", "1", "upsert", {{"colour", "red"}}, "1:Tea|2|hot"},
        {"unknown columns on a missing row", "orders", "2", "upsert", {{"colour", "red"}}, "1:Tea|2|hot;2:||"},
        {"any other op is an upsert", "orders", "2", "merge", {{"qty", 5}}, "1:Tea|2|hot;2:|5|"},
        {"delete", "orders", 1, "delete", nullptr, ""},
        {"delete of a missing row", "orders", "5", "delete", nullptr, "1:Tea|2|hot"},
        {"data not an object", "orders", "1", "upsert", "x", "1:Tea|2|hot"},
        {"missing table", "nowhere", "1", "upsert", {{"title", "x"}}, "1:Tea|2|hot"},
        {"quote in a name", "orders", "1", "upsert", {{"ti\"tle", "x"}, {"note", "it's"}}, "1:Tea|2|it's"},
    };
    // One applier serves all cases on purpose: the missing table case makes it remember an empty
    // column list, which the steps after the loop depend on.
    CloudRemoteChangeApplier applier(exec());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the rows are reset between cases. What the applier has learned about the schema
        // stays.
        exec().rawUpdate(QStringLiteral("DELETE FROM orders"));
        exec().rawUpdate(QStringLiteral("INSERT INTO orders(id, title, qty, note) VALUES('1', 'Tea', 2, 'hot')"));
        applier.apply(QLatin1String(c.table), c.id, QLatin1String(c.op), c.data);
        QStringList rows;
        for (const SqlRow& r : exec().rawQuery(QStringLiteral("SELECT * FROM orders ORDER BY id")))
            rows.append(r.value(QStringLiteral("id")).toText() + QLatin1Char(':') +
                        r.value(QStringLiteral("title")).toText() + QLatin1Char('|') +
                        r.value(QStringLiteral("qty")).toText() + QLatin1Char('|') +
                        r.value(QStringLiteral("note")).toText());
        EXPECT_EQ(rows.join(QLatin1Char(';')), QLatin1String(c.rows));
    }
    // The missing table's empty column list is kept until the caches clear.
    exec().rawUpdate(QStringLiteral("CREATE TABLE nowhere(id TEXT PRIMARY KEY, title TEXT)"));
    // Table and entity entry are both in place before the next apply, so the count of 0 that
    // follows comes from the remembered column list.
    exec().rawUpdate(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES('nowhere', 'nowhere')"));
    applier.apply(QStringLiteral("nowhere"), "1", QStringLiteral("upsert"), {{"title", "x"}});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM nowhere")).toInteger(), 0);
    // The same change that was ignored a moment ago now inserts its row. Code that creates tables
    // while an applier is alive has to make this call first.
    applier.clearCaches();
    applier.apply(QStringLiteral("nowhere"), "1", QStringLiteral("upsert"), {{"title", "x"}});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM nowhere")).toInteger(), 1);
}

// View templates are matched by their uid, then by entity and name; the
// local id is never taken from another device.
TEST_F(CloudOutgoingChangesTest, MatchesViewTemplatesByUidThenName) {
    CloudRemoteChangeApplier applier(exec());
    exec().rawUpdate(QStringLiteral(
        "INSERT INTO view_template(id, template_uid, entity_key, name) VALUES(5, 'local-uid', 'orders', 'Open')"));
    // A bystander with the same entity but another name and uid. It has to read the same in every
    // later check, which catches a match on entity alone.
    exec().rawUpdate(QStringLiteral(
        "INSERT INTO view_template(id, template_uid, entity_key, name) VALUES(6, 'keep-uid', 'orders', 'Closed')"));
    // Reads the table anew at each call and shows a row as id:uid:name:columns_json, so an
    // unwanted change of id or uid is as visible as one of the name.
    const auto templates = [this] {
        QStringList out;
        for (const SqlRow& r :
             exec().rawQuery(QStringLiteral("SELECT id, template_uid, name, columns_json FROM view_template ORDER BY id")))
            out.append(r.value(QStringLiteral("id")).toText() + QLatin1Char(':') +
                       r.value(QStringLiteral("template_uid")).toText() + QLatin1Char(':') +
                       r.value(QStringLiteral("name")).toText() + QLatin1Char(':') +
                       r.value(QStringLiteral("columns_json")).toText());
        return out.join(QLatin1Char(';'));
    };
    // Unknown uid, same entity and name: the local row adopts the uid.
    applier.apply(QStringLiteral("view_template"), 99, QStringLiteral("upsert"),
                  {{"id", 99}, {"template_uid", "remote-uid"}, {"entity_key", "orders"}, {"name", "Open"},
                   {"columns_json", "[1]"}});
    // The incoming id 99 appears nowhere: row 5 keeps its local id and takes over only the uid and
    // the columns.
    EXPECT_EQ(templates(), QStringLiteral("5:remote-uid:Open:[1];6:keep-uid:Closed:"));
    // Found by uid now (the id of the change is the uid).
    applier.apply(QStringLiteral("view_template"), "remote-uid", QStringLiteral("upsert"),
                  {{"name", "Renamed"}, {"columns_json", "[2]"}});
    EXPECT_EQ(templates(), QStringLiteral("5:remote-uid:Renamed:[2];6:keep-uid:Closed:"));
    // Neither: inserted with a local id.
    applier.apply(QStringLiteral("view_template"), 5, QStringLiteral("upsert"),
                  {{"id", 5}, {"template_uid", "new-uid"}, {"entity_key", "orders"}, {"name", "Late"}});
    // The incoming id 5 is already used by a different template here. Taking it would overwrite
    // that row, so the new one gets 7, the next after 6.
    EXPECT_EQ(templates(), QStringLiteral("5:remote-uid:Renamed:[2];6:keep-uid:Closed:;7:new-uid:Late:"));
    // A delete removes only the row of that uid.
    applier.apply(QStringLiteral("view_template"), "other", QStringLiteral("delete"), {{"template_uid", "new-uid"}});
    // With no data to name a template_uid, only the change id "nobody" is left to match. It fits
    // no row, and the delete must then remove nothing. The delete before it went by the uid in its
    // data although its change id was "other".
    applier.apply(QStringLiteral("view_template"), "nobody", QStringLiteral("delete"), nullptr);
    EXPECT_EQ(templates(), QStringLiteral("5:remote-uid:Renamed:[2];6:keep-uid:Closed:"));
}

}  // namespace
