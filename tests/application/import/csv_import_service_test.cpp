/*
 * Feeds CSV rows to the import over an SQLite database and compares three views of each run: the
 * counts in the result, the rows stored, and the entries queued in sync_log. Many tests call
 * importRows of the fixture; others call CsvImportService::importCsv with an entity of their own,
 * or drive a CsvImportJob through begin, one run call for each chunk, and then commit or rollBack.
 * A row whose key is stored is compared and updated, one whose key is new or empty is inserted,
 * and a failing row is reported without stopping the rest. Row numbers in messages count the
 * header as row 1, so the first data row is row 2.
 */
#include "application/import/csv_import_fixture.h"

#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "support/utf8_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kItem = QStringLiteral("item");

}  // namespace

TEST_F(CsvImportTest, EachOutcomeCountsWritesAndLogsAsItShould) {
    run(QStringLiteral("INSERT INTO item(id, name, qty, price) VALUES (1, 'Bolt', 1, 5.0), (2, 'Nut', 2, 3)"));
    // The cells are id, name, qty, price, active and due, in that order. Text is turned into the
    // field's type before anything is compared or stored: "1,5" becomes 1.5, "ДА" becomes 1 and
    // "05.03.2024" becomes 2024-03-05. The "y" of row 7 is not taken as a yes and ends up as null,
    // without an error.
    const CsvRows rows = {
        cells({"1", "Bolt", "1", "5", "", ""}),                 // row 2: unchanged, 5 equals 5.0
        cells({"2", "Nut", "7", "", "", ""}),                   // row 3: qty changed, price cleared
        cells({"", "Washer", "3", "1,5", "ДА", "05.03.2024"}),  // row 4: inserted with a new id
        cells({"", " ", "4", "", "", ""}),                      // row 5: required name missing
        cells({"40", "Bad", "-1", "", "", ""}),                 // row 6: CHECK fails
        cells({"41", "Gear", "", "", "y", "2024-03-05"}),       // row 7: inserted with its id
    };
    const CsvImportResult result = importRows(rows);

    // Each row lands in one outcome: 2 inserted, 1 updated, 1 unchanged and 2 skipped make 6. Only
    // rows that were written are queued, so the queue holds 2 + 1 = 3.
    EXPECT_EQ(result.processed, 6);
    EXPECT_EQ(result.inserted, 2);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.unchanged, 1);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.queuedForSync, 3);
    ASSERT_EQ(result.errors.size(), 2);
    // A missing required value is caught by the import, which names the field by its label. The
    // CHECK failure in the next row comes from SQLite, and its text follows the row prefix.
    EXPECT_EQ(result.errors.at(0), QStringLiteral("Row 5: required values are missing (Name)."));
    EXPECT_TRUE(result.errors.at(1).startsWith(QStringLiteral("Row 6: "))) << result.errors.at(1).toStdString();
    EXPECT_TRUE(result.errors.at(1).contains(QStringLiteral("CHECK constraint failed")));

    // The unmapped note keeps its column default on insert.
    EXPECT_EQ(items(),
              (QStringList{QStringLiteral("1|Bolt|1|5|null|null|none"), QStringLiteral("2|Nut|7|null|null|null|none"),
                           QStringLiteral("3|Washer|3|1.5|1|2024-03-05|none"),
                           QStringLiteral("41|Gear|null|null|null|2024-03-05|none")}));
    // No cell is mapped to created, yet the insert fills it; items() leaves the column out because
    // its value depends on the time of the run.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT created FROM item WHERE id = 41")).isNull());

    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 3u);
    // The update: the changed fields and their new values only.
    EXPECT_EQ(log[0].value(QStringLiteral("record_id")).toText(), QStringLiteral("2"));
    EXPECT_EQ(log[0].value(QStringLiteral("changed_fields_json")).toText(), QStringLiteral(R"(["qty","price"])"));
    // The cleared price must be present as a JSON null. An entry that left price out would have
    // one member fewer and compare unequal, and could not be told from one where price was
    // untouched.
    EXPECT_EQ(QJsonDocument::fromJson(log[0].value(QStringLiteral("data_json")).toText().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("qty"), 7}, {QStringLiteral("price"), QJsonValue()}}));
    // An insert: the whole stored row, all its columns.
    EXPECT_EQ(log[1].value(QStringLiteral("record_id")).toText(), QStringLiteral("3"));
    const QJsonObject inserted =
        QJsonDocument::fromJson(log[1].value(QStringLiteral("data_json")).toText().toUtf8()).object();
    // Eight columns are the six mapped ones plus note and created, which the import did not take
    // from the file.
    EXPECT_EQ(inserted.keys().size(), 8);
    EXPECT_EQ(inserted.value(QStringLiteral("note")).toString(), QStringLiteral("none"));
    EXPECT_EQ(inserted.value(QStringLiteral("price")).toDouble(), 1.5);
    for (const SqlRow& entry : log) EXPECT_EQ(entry.value(QStringLiteral("op")).toText(), QStringLiteral("upsert"));
}

// Key 1 is stored and key 2 is not, so each mode meets one row it could update and one it could
// insert. A row the mode leaves out is counted as skipped but adds no error, unlike a row that
// fails.
TEST_F(CsvImportTest, ModesSkipSilentlyWhatTheyDoNotWrite) {
    run(QStringLiteral("INSERT INTO item(id, name) VALUES (1, 'Bolt')"));
    const CsvRows rows = {cells({"1", "Changed"}), cells({"2", "New"})};
    const CsvImportMapping mapping = {{QStringLiteral("id"), 0}, {QStringLiteral("name"), 1}};
    struct Case {
        CsvImportMode mode;
        qint64 inserted, updated, skipped;
        QStringList items;
    };
    const Case cases[] = {
        {CsvImportMode::insertOnly, 1, 0, 1, {"1|Bolt|null|null|null|null|none", "2|New|null|null|null|null|none"}},
        {CsvImportMode::updateOnly, 0, 1, 1, {"1|Changed|null|null|null|null|none"}},
        {CsvImportMode::upsert, 1, 1, 0, {"1|Changed|null|null|null|null|none", "2|New|null|null|null|null|none"}},
    };
    for (const Case& c : cases) {
        // Every case starts again from the single Bolt row; otherwise the key 2 inserted by one
        // case would be an update for a later one.
        run(QStringLiteral("DELETE FROM item; INSERT INTO item(id, name) VALUES (1, 'Bolt')"));
        const CsvImportResult result = importRows(rows, c.mode, mapping);
        EXPECT_EQ(result.inserted, c.inserted);
        EXPECT_EQ(result.updated, c.updated);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_TRUE(result.errors.isEmpty());
        EXPECT_EQ(items(), c.items);
    }
}

TEST_F(CsvImportTest, EmptyMappingWritesNothing) {
    const CsvImportResult result = importRows({cells({"1", "x"})}, CsvImportMode::upsert, {});
    // The run stops before reading a row: processed is 0 although one row was passed in, and the
    // only trace is the message in errors.
    EXPECT_EQ(result, (CsvImportResult{0, 0, 0, 0, 0, 0, {QStringLiteral("No mapped fields.")}}));
    EXPECT_EQ(logCount(), 0);
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(CsvImportTest, ReimportingTheSameFileChangesAndLogsNothing) {
    // The cells are written differently from what gets stored, such as "5.0", "0,25", "yes" and
    // "нет". The second run finds no change only if it compares converted values and not the cell
    // text.
    const CsvRows rows = {cells({"1", "Bolt", "2", "5.0", "yes", "2024-03-05"}),
                          cells({"2", "Nut", "", "0,25", "нет", "5/3/2024"})};
    // Without two stored rows the second run would insert instead of compare, so the test ends
    // here if the first one failed.
    ASSERT_EQ(importRows(rows).inserted, 2);
    const qint64 logged = logCount();
    const CsvImportResult again = importRows(rows);
    EXPECT_EQ(again.unchanged, 2);
    EXPECT_EQ(again.queuedForSync, 0);
    EXPECT_EQ(logCount(), logged);
}

TEST_F(CsvImportTest, StoredColumnsAreComparedByNameWhateverTheirOrder) {
    // The table's columns in another order than the entity's fields and the
    // file's columns; note holds an empty text, qty a NULL.
    run(QStringLiteral("CREATE TABLE part (note TEXT, qty INTEGER, name TEXT, id INTEGER PRIMARY KEY)"));
    run(
        QStringLiteral("INSERT INTO part(id, name, qty, note) VALUES (1, 'Bolt', NULL, ''), (2, 'Nut', 4, 'x'), "
                       "(3, 'Gear', 9, NULL)"));
    EntityMeta part = itemMeta();
    part.entityKey = part.tableName = QStringLiteral("part");
    // The table part has no column for a creation stamp, so an insert or update must not be asked
    // to fill one.
    part.autoNowOnCreate.clear();
    // The file's columns are note, qty, id and name, the table's are note, qty, name and id, and
    // the entity has an order of its own. A comparison by position would set the name against the
    // id and report changes that are not there.
    const CsvImportMapping mapping = {{QStringLiteral("name"), 3},
                                      {QStringLiteral("note"), 0},
                                      {QStringLiteral("id"), 2},
                                      {QStringLiteral("qty"), 1}};
    const CsvRows file = {
        cells({"", "", "1", "Bolt"}),   // row 2: empty cells against NULL and '': unchanged
        cells({"x", "5", "2", "Nut"}),  // row 3: qty alone changed
        cells({"", "9", "3", "Cog"}),   // row 4: name alone changed, NULL note kept
    };
    const CsvImportResult result =
        CsvImportService().importCsv(exec(), mapping, m_messages, part, CsvImportMode::upsert, file);
    EXPECT_EQ(result.unchanged, 1);
    EXPECT_EQ(result.updated, 2);
    EXPECT_TRUE(result.errors.isEmpty()) << result.errors.join(QLatin1Char('\n')).toStdString();
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].value(QStringLiteral("record_id")).toText(), QStringLiteral("2"));
    EXPECT_EQ(log[0].value(QStringLiteral("changed_fields_json")).toText(), QStringLiteral(R"(["qty"])"));
    // The text is compared as it was logged, so 5 has to be a JSON number and no unchanged field
    // may appear beside it.
    EXPECT_EQ(log[0].value(QStringLiteral("data_json")).toText(), QStringLiteral(R"({"qty":5})"));
    EXPECT_EQ(log[1].value(QStringLiteral("record_id")).toText(), QStringLiteral("3"));
    EXPECT_EQ(log[1].value(QStringLiteral("changed_fields_json")).toText(), QStringLiteral(R"(["name"])"));
    EXPECT_EQ(log[1].value(QStringLiteral("data_json")).toText(), QStringLiteral(R"({"name":"Cog"})"));
    QStringList stored;
    for (const SqlRow& r : rows(QStringLiteral("SELECT id, name, qty, note FROM part ORDER BY id"))) {
        QStringList values;
        // Nulls are spelled out so that a NULL and an empty text look different in the joined
        // line.
        for (const SqlValue& v : r.values()) values.append(v.isNull() ? QStringLiteral("null") : v.toText());
        stored.append(values.join(QLatin1Char('|')));
    }
    // Row 1 ends with an empty note and not with null: an empty cell equals both, and an unchanged
    // row is not rewritten. Row 3 likewise keeps its NULL note while its name changes.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("1|Bolt|null|"), QStringLiteral("2|Nut|5|x"),
                                   QStringLiteral("3|Cog|9|null")}));
}

// The name is required but not mapped. Key 1 already has a stored name, so changing its qty is
// allowed; key 2 would be a new record without one, and is refused as row 3 of the file.
TEST_F(CsvImportTest, UnmappedRequiredFieldFailsNewRowsOnly) {
    run(QStringLiteral("INSERT INTO item(id, name, qty) VALUES (1, 'Bolt', 1)"));
    const CsvImportMapping mapping = {{QStringLiteral("id"), 0}, {QStringLiteral("qty"), 1}};
    const CsvImportResult result = importRows({cells({"1", "5"}), cells({"2", "6"})}, CsvImportMode::upsert, mapping);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.errors, QStringList{QStringLiteral("Row 3: required values are missing (Name).")});
}

TEST_F(CsvImportTest, FailingRowInsideALargeChunkKeepsTheRowsAroundIt) {
    CsvRows rows;
    // One and a half chunks make the file span a full chunk and a partial one, so the counts must
    // add up across both.
    const int n = 3 * static_cast<int>(CsvImportJob::kChunk) / 2;
    // Id 500 gets a qty of -5, which breaks the table's CHECK. The other rows have an empty qty.
    for (int i = 1; i <= n; ++i)
        rows.append({QString::number(i), QStringLiteral("n%1").arg(i), i == 500 ? QStringLiteral("-5") : QString()});
    // The same id again in the first chunk: the later row sees the earlier.
    rows.insert(10, {QStringLiteral("7"), QStringLiteral("again")});
    const CsvImportResult result =
        importRows(rows, CsvImportMode::upsert,
                   {{QStringLiteral("id"), 0}, {QStringLiteral("name"), 1}, {QStringLiteral("qty"), 2}});
    // The n ids lose one to the CHECK, which leaves n - 1 inserts. The repeated id 7 is the one
    // update, so n entries are queued from n + 1 rows.
    EXPECT_EQ(result.processed, n + 1);
    EXPECT_EQ(result.inserted, n - 1);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.queuedForSync, n);
    ASSERT_EQ(result.errors.size(), 1);
    // Id 500 would be at index 499, the repeated row moves it to index 500, and two more for the
    // header and for counting from 1 give row 502.
    EXPECT_TRUE(result.errors.front().startsWith(QStringLiteral("Row 502: "))) << result.errors.front().toStdString();
    EXPECT_EQ(count(QStringLiteral("item")), n - 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM item WHERE id = 7")).toText(), QStringLiteral("again"));
    EXPECT_EQ(logCount(), n);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE id = 500")) == SqlValue(0));
    // The neighbours on both sides of the failing row are stored, so undoing it took nothing else
    // from its chunk.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE id IN (499, 501)")) == SqlValue(2));
}

TEST_F(CsvImportTest, UnknownColumnFailsEveryRowWithTheDatabaseText) {
    // The field exists in the metadata but not in the item table, so the SQL itself is at fault
    // and no row can succeed. Each row still gets its own error, and the import returns a result
    // instead of throwing.
    entity(kItem).fields.append(typed("ghost", "Ghost", FieldType::Text));
    const CsvImportResult result =
        importRows({cells({"1", "a", "x"}), cells({"2", "b", "y"})}, CsvImportMode::upsert,
                   {{QStringLiteral("id"), 0}, {QStringLiteral("name"), 1}, {QStringLiteral("ghost"), 2}});
    EXPECT_EQ(result.skipped, 2);
    ASSERT_EQ(result.errors.size(), 2);
    EXPECT_TRUE(result.errors.at(0).startsWith(QStringLiteral("Row 2: ")));
    EXPECT_TRUE(result.errors.at(0).contains(QStringLiteral("ghost")));
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(CsvImportTest, RespectRestrictionsConsultsRulesAndHardDoesNot) {
    run(
        QStringLiteral("CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields "
                       "TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER)"));
    // The rule applies while qty is above 0, which the seeded qty of 3 meets. It excludes price,
    // so a change that touches only the price does not trigger it.
    run(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled, "
                       "sort_order) VALUES ('item', 'record', '[\"price\"]', '{t}.\"qty\" > 0', 'Shipped items are "
                       "locked', 1, 0)"));
    struct Case {
        const char* name;
        CsvImportRulePolicy policy;
        CsvRows rows;
        qint64 updated;
        QStringList errors;
    };
    const CsvImportMapping mapping = {
        {QStringLiteral("id"), 0}, {QStringLiteral("name"), 1}, {QStringLiteral("price"), 2}};
    // In the first case the empty price equals the stored NULL, which leaves the name as the only
    // change, and the rule refuses it with its own message. In the second the name is the same and
    // only price differs, so the excluded field lets it through.
    const Case cases[] = {
        {"rule blocks a name change",
         CsvImportRulePolicy::respectRestrictions,
         {cells({"1", "Renamed", ""})},
         0,
         {QStringLiteral("Row 2: Shipped items are locked")}},
        {"excluded field passes", CsvImportRulePolicy::respectRestrictions, {cells({"1", "Bolt", "9"})}, 1, {}},
        {"hard ignores the rule", CsvImportRulePolicy::hard, {cells({"1", "Renamed", ""})}, 1, {}},
    };
    for (const Case& c : cases) {
        // The seed row is restored for each case, because the renamed or repriced record of one
        // case would change what the next one finds to update.
        run(QStringLiteral("DELETE FROM item; INSERT INTO item(id, name, qty) VALUES (1, 'Bolt', 3)"));
        const CsvImportResult result = importRows(c.rows, CsvImportMode::upsert, mapping,
                                                  CsvImportService::updateCheckFor(repo(), kItem, c.policy));
        EXPECT_EQ(result.updated, c.updated) << c.name;
        EXPECT_EQ(result.errors, c.errors) << c.name;
    }
}

TEST_F(CsvImportTest, CancelledJobLeavesTableAndLogUnchanged) {
    run(QStringLiteral("INSERT INTO item(id, name) VALUES (1, 'Bolt')"));
    // The log table is made before the job opens its work. Made inside, it would go away with the
    // rollback, and the count would no longer show that the entries were undone.
    SyncLogStore(exec()).ensureSchema(false);
    const QStringList before = items();
    {
        CsvImportJob job(exec(), {fullMapping(), m_messages, entity(kItem), CsvImportMode::upsert, {}, {}});
        job.begin();
        job.run({cells({"1", "Changed"}), cells({"", "New"})});
        // Both rows were really written and queued at this point, so the empty log further down is
        // the work of rollBack and not of a job that did nothing.
        EXPECT_EQ(job.result().queuedForSync, 2);
        job.rollBack();
    }
    EXPECT_EQ(items(), before);
    EXPECT_EQ(logCount(), 0);
}

TEST_F(CsvImportTest, CloudLinkedImportRefusesWhileBlockedAndGivesCloudIds) {
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    // Unlinked: the database assigns the ids, nothing is refused.
    {
        // Without a cloud_db_name in app_meta the returned id source is empty, which importRows
        // takes to mean that the database chooses the keys.
        const auto cloudIds = CsvImportService::cloudIdsFor(repo());
        EXPECT_FALSE(cloudIds);
        const CsvImportResult result =
            importRows({cells({"", "Local"})}, CsvImportMode::upsert, fullMapping(), {}, cloudIds);
        EXPECT_EQ(result.inserted, 1);
        EXPECT_EQ(items(), QStringList{QStringLiteral("1|Local|null|null|null|null|none")});
    }
    run(
        QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop'), ('cloud_write_blocked', "
                       "'1'), ('cloud_write_block_reason', 'Migration running')"));
    // The repo is set up again after app_meta was written directly, so the next call starts from
    // the rows just stored.
    resetRepo();
    try {
        // The refusal comes while the id source is being made, before an import could touch a row.
        // It throws with the stored reason as its message.
        CsvImportService::cloudIdsFor(repo());
        ADD_FAILURE() << "the write block did not refuse the import";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Migration running"));
    }

    run(QStringLiteral("UPDATE app_meta SET value = '0' WHERE key = 'cloud_write_blocked'"));
    resetRepo();
    m_prefs.setString(QStringLiteral("cloud_server_device_id_v1"), QStringLiteral("7"));
    // A cloud id carries the device id above the low 32 bits and a counter in them. For device 7
    // the base is 7 * 4294967296 = 30064771072, and the first id would be base + 1.
    const qint64 base = qint64(7) << 32;
    // The next counter value is already taken by a record of another device.
    run(QStringLiteral("INSERT INTO item(id, name) VALUES (?, 'Theirs')"), {base + 1});
    const auto cloudIds = CsvImportService::cloudIdsFor(repo());
    ASSERT_TRUE(cloudIds);
    // A and B have no key and draw cloud ids, while the row that brings 5 keeps it. With base + 1
    // taken, A gets base + 2 and B base + 3.
    const CsvImportResult result = importRows({cells({"", "A"}), cells({"", "B"}), cells({"5", "Given"})},
                                              CsvImportMode::upsert, fullMapping(), {}, cloudIds);
    EXPECT_EQ(result.inserted, 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM item WHERE name = 'A'")), SqlValue(base + 2));
    EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM item WHERE name = 'B'")), SqlValue(base + 3));
    EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM item WHERE name = 'Given'")), SqlValue(5));
    // One reservation for the chunk: the counter moved once, by a chunk.
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_id_counter::shop::7")), QString::number(CsvImportJob::kChunk));
    // The quotes inside the pattern match the JSON string "A" as a whole, not just any text with
    // an A in it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT record_id FROM sync_log WHERE data_json LIKE '%\"A\"%'")).toText(),
              QString::number(base + 2));

    // The key unmapped: the cloud id is added to the row's columns.
    const CsvImportResult unkeyed =
        importRows({cells({"C"})}, CsvImportMode::upsert, {{QStringLiteral("name"), 0}}, {}, cloudIds);
    EXPECT_EQ(unkeyed.inserted, 1);
    EXPECT_TRUE(unkeyed.errors.isEmpty()) << unkeyed.errors.join(QLatin1Char('\n')).toStdString();
    // If the row were missing, value_or would give 0 and the next check would fail.
    const qint64 c = scalar(QStringLiteral("SELECT id FROM item WHERE name = 'C'")).toInteger().value_or(0);
    EXPECT_GT(c, base + 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT record_id FROM sync_log WHERE data_json LIKE '%\"C\"%'")).toText(),
              QString::number(c));
}

TEST_F(CsvImportTest, InsertsAreLoggedAsStoredAndBeforeLaterUpdatesWhateverTheTable) {
    // qty is an INTEGER column fed text, so the stored value is what the
    // column's affinity made of it; label keeps its column default.
    struct Case {
        const char* name;
        const char* schema;
        // What the stored rows hold beyond the common columns.
        const char* extra;
    };
    // The cases vary what reading a new row back can depend on. A column called rowid hides
    // SQLite's own, a trigger inserts into another table during the insert, and a WITHOUT ROWID
    // table has no row id at all. The log must come out the same in each, apart from the extra
    // column.
    const Case cases[] = {
        {"row ids", "CREATE TABLE gadget (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, label TEXT DEFAULT 'none')",
         ""},
        {"a column named rowid",
         "CREATE TABLE gadget (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, label TEXT DEFAULT 'none', rowid TEXT "
         "DEFAULT 'r')",
         R"(,"rowid":"r")"},
        {"a trigger",
         "CREATE TABLE gadget (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, label TEXT DEFAULT 'none'); "
         "CREATE TABLE gadget_seen (id INTEGER); "
         "CREATE TRIGGER gadget_added AFTER INSERT ON gadget BEGIN INSERT INTO gadget_seen VALUES (NEW.id); END",
         ""},
        {"without row ids",
         "CREATE TABLE gadget (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, label TEXT DEFAULT 'none') WITHOUT "
         "ROWID",
         ""},
    };
    EntityMeta gadget;
    gadget.entityKey = gadget.tableName = QStringLiteral("gadget");
    // The entity calls qty a text field while the column is INTEGER, so the value passed in and
    // the value stored can differ.
    gadget.fields = {typed("id", "ID", FieldType::Int), typed("qty", "Quantity", FieldType::Text),
                     typed("price", "Price", FieldType::Real)};
    const CsvImportMapping mapping = {
        {QStringLiteral("id"), 0}, {QStringLiteral("qty"), 1}, {QStringLiteral("price"), 2}};
    // Ids out of order, and one of them again before the chunk ends.
    const CsvRows file = {cells({"20", "5", "2"}), cells({"10", "6", ""}), cells({"15", "x", "1,5"}),
                          cells({"20", "7", "2"}), cells({"11", "8", ""})};
    for (const Case& c : cases) {
        // The log is dropped too, so that the entries read for a case are its own.
        run(
            QStringLiteral("DROP TABLE IF EXISTS gadget; DROP TABLE IF EXISTS gadget_seen; DROP TABLE IF EXISTS "
                           "sync_log"));
        run(QString::fromUtf8(c.schema));
        const CsvImportResult result =
            CsvImportService().importCsv(exec(), mapping, m_messages, gadget, CsvImportMode::upsert, file);
        EXPECT_EQ(result.inserted, 4) << c.name;
        EXPECT_EQ(result.updated, 1) << c.name;
        EXPECT_TRUE(result.errors.isEmpty()) << c.name << ": " << result.errors.join(QLatin1Char('\n')).toStdString();
        const QString extra = QString::fromUtf8(c.extra);
        // Inserts show what the column stored: "5" became the number 5, "2" in the REAL price
        // became 2.0, and "x" stayed text because it is no number. The update shows the value
        // handed over, the text "7". The first entry for 20 still has qty 5, so it was not read
        // after the later update.
        const QStringList expected = {
            QStringLiteral(R"(20|{"id":20,"qty":5,"price":2.0,"label":"none"%1}|["id","qty","price","label"%2])"),
            QStringLiteral(R"(10|{"id":10,"qty":6,"price":null,"label":"none"%1}|["id","qty","price","label"%2])"),
            QStringLiteral(R"(15|{"id":15,"qty":"x","price":1.5,"label":"none"%1}|["id","qty","price","label"%2])"),
            QStringLiteral(R"(20|{"qty":"7"}|["qty"])"),
            QStringLiteral(R"(11|{"id":11,"qty":8,"price":null,"label":"none"%1}|["id","qty","price","label"%2])"),
        };
        QStringList logged;
        for (const SqlRow& entry : logEntries())
            logged.append(entry.value(QStringLiteral("record_id")).toText() + QLatin1Char('|') +
                          entry.value(QStringLiteral("data_json")).toText() + QLatin1Char('|') +
                          entry.value(QStringLiteral("changed_fields_json")).toText());
        QStringList want;
        // The placeholders stand for the extra column, once as a JSON member and once as a name in
        // the field list. The update entry has neither and is taken as it is, since arg needs a
        // marker to replace.
        for (const QString& line : expected)
            want.append(line.contains(QLatin1String("%1"))
                            ? line.arg(extra, extra.isEmpty() ? QString() : QStringLiteral(R"(,"rowid")"))
                            : line);
        EXPECT_EQ(logged, want) << c.name;
    }
}

TEST_F(CsvImportTest, RowByRowRunLogsTheInsertsAroundTheFailingRow) {
    // The database chooses the first key; the next row names it and so
    // updates the row just inserted. With a failing row the chunk runs again
    // row by row: the same entries, in the same order.
    struct Case {
        const char* name;
        CsvRows rows;
        qint64 skipped;
    };
    const Case cases[] = {
        {"fast", {cells({"", "Auto", "5"}), cells({"1", "Renamed", "5"}), cells({"7", "Seven", ""})}, 0},
        {"row by row",
         {cells({"", "Auto", "5"}), cells({"1", "Renamed", "5"}), cells({"9", "Bad", "-1"}), cells({"7", "Seven", ""})},
         1},
    };
    const CsvImportMapping mapping = {
        {QStringLiteral("id"), 0}, {QStringLiteral("name"), 1}, {QStringLiteral("qty"), 2}};
    for (const Case& c : cases) {
        // An emptied table makes SQLite give out key 1 again, which the second row of both cases
        // counts on.
        run(QStringLiteral("DELETE FROM item"));
        // The delete runs only when something was logged, so it does not name a log table that has
        // yet to be made.
        if (logCount() > 0) run(QStringLiteral("DELETE FROM sync_log"));
        const CsvImportResult result = importRows(c.rows, CsvImportMode::upsert, mapping);
        EXPECT_EQ(result.inserted, 2) << c.name;
        EXPECT_EQ(result.updated, 1) << c.name;
        EXPECT_EQ(result.skipped, c.skipped) << c.name;
        QStringList logged;
        for (const SqlRow& entry : logEntries()) {
            QJsonObject data =
                QJsonDocument::fromJson(entry.value(QStringLiteral("data_json")).toText().toUtf8()).object();
            // The creation stamp is the time of the run.
            if (data.contains(QStringLiteral("created"))) {
                EXPECT_FALSE(data.value(QStringLiteral("created")).toString().isEmpty()) << c.name;
                data.remove(QStringLiteral("created"));
            }
            logged.append(entry.value(QStringLiteral("record_id")).toText() + QLatin1Char('|') +
                          QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
        }
        // QJsonObject keeps its members sorted by name, so the expected text is alphabetical and
        // not in column order. The failing row 9 has no entry, and row 7 after it still does.
        EXPECT_EQ(
            logged,
            (QStringList{
                QStringLiteral(
                    R"(1|{"active":null,"due":null,"id":1,"name":"Auto","note":"none","price":null,"qty":5})"),
                QStringLiteral(R"(1|{"name":"Renamed"})"),
                QStringLiteral(
                    R"(7|{"active":null,"due":null,"id":7,"name":"Seven","note":"none","price":null,"qty":null})"),
            }))
            << c.name;
    }
}

TEST_F(CsvImportTest, EachChunkReadsItsOwnRowsKeys) {
    // Two chunks of one job: the second one's row without a key is new, not
    // the record named at its place in the first chunk.
    CsvImportJob job(exec(), {fullMapping(), m_messages, entity(kItem), CsvImportMode::upsert, {}, {}});
    job.begin();
    // These rows have two cells where the mapping covers six columns; the fields without a cell
    // are stored as null.
    job.run({cells({"5", "Bolt"}), cells({"6", "Nut"})});
    // Gear stands where key 5 stood in the first chunk. A key left over from there would turn it
    // into an update of Bolt; as a new row it gets 7, one above the highest key 6.
    job.run({cells({"", "Gear"}), cells({"6", "Nut"})});
    job.commit();
    EXPECT_EQ(job.result().inserted, 3);
    EXPECT_EQ(job.result().updated, 0);
    EXPECT_EQ(job.result().unchanged, 1);
    EXPECT_EQ(items(), (QStringList{QStringLiteral("5|Bolt|null|null|null|null|none"),
                                    QStringLiteral("6|Nut|null|null|null|null|none"),
                                    QStringLiteral("7|Gear|null|null|null|null|none")}));
}
