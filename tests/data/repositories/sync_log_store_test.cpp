/*
 * Tests the log of local changes kept in the sync_log table, with its bookkeeping in app_meta.
 * Entries are inserted unsent, handed out by pendingRows(), marked by markSent(), and finally
 * pruned once sent and old. The tests call the store and then inspect the tables with plain SQL,
 * or first build tables by hand to see how the store adapts them. The last ones cover the JSON
 * texts that the store writes by hand.
 */
#include "data/repositories/sync_log_store.h"

#include "core/utils/date_helpers.h"
#include "data/repositories/plain_db_fixture.h"
#include "domain/meta/meta_json.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Takes fractions of a day, so 1.0 / 24 is one hour, or 3,600,000,000 microseconds. The stamp is
// in UTC, the form in which the pruning cases store both entry times and the time of the last
// pruning.
QString utcStampDaysAgo(double days) {
    const qint64 micros =
        DateTimeValue::nowUtc().microsecondsSinceEpoch() - static_cast<qint64>(days * 24 * 3600 * 1'000'000.0);
    return formatIsoTimestamp(*DateTimeValue::fromMicrosecondsSinceEpoch(micros, true));
}

}  // namespace

class SyncLogStoreTest : public PlainDbTest {
protected:
    QStringList sqliteObjects(const QString& type) {
        QStringList names;
        for (const SqlRow& r :
             rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? ORDER BY name"), {type}))
            names << r.at(0).toText();
        return names;
    }
};

TEST_F(SyncLogStoreTest, FirstInsertCreatesTablesIndexesAndAnUnsentEntry) {
    // ensureSchema() is not called here: a plain insert on an empty database has to bring its own
    // tables and indexes.
    SyncLogStore store(exec());
    store.insertChange(QStringLiteral("task"), SqlValue(7), QStringLiteral("upsert"), QStringLiteral("{\"a\":1}"),
                       QStringLiteral("2024-03-05T11:07:00.123Z"));
    EXPECT_TRUE(sqliteObjects(QStringLiteral("table")).contains(QStringLiteral("sync_log")));
    EXPECT_TRUE(sqliteObjects(QStringLiteral("table")).contains(QStringLiteral("app_meta")));
    EXPECT_TRUE(sqliteObjects(QStringLiteral("index")).contains(QStringLiteral("idx_sync_log_sent_id")));
    EXPECT_TRUE(sqliteObjects(QStringLiteral("index")).contains(QStringLiteral("idx_sync_log_sent_ts")));
    const SqlRows entries = rows(
        QStringLiteral("SELECT table_name, record_id, op, data_json, changed_fields_json, ts, sent FROM sync_log"));
    ASSERT_EQ(entries.size(), 1u);
    const SqlRow& e = entries.front();
    EXPECT_EQ(e[QStringLiteral("record_id")], SqlValue(QStringLiteral("7"))) << "record ids are written as text";
    EXPECT_EQ(e[QStringLiteral("data_json")], SqlValue(QStringLiteral("{\"a\":1}")));
    EXPECT_TRUE(e[QStringLiteral("changed_fields_json")].isNull());
    EXPECT_EQ(e[QStringLiteral("ts")], SqlValue(QStringLiteral("2024-03-05T11:07:00.123Z")));
    EXPECT_EQ(e[QStringLiteral("sent")], SqlValue(0));
}

TEST_F(SyncLogStoreTest, OldTableGainsTheChangedFieldsColumn) {
    // A log table without changed_fields_json. The store has to add the column before its insert
    // names it, or the insert would fail.
    run(
        QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
                       "record_id TEXT NOT NULL, op TEXT NOT NULL, data_json TEXT, ts TEXT NOT NULL, "
                       "sent INTEGER NOT NULL DEFAULT 0)"));
    SyncLogStore store(exec());
    store.insertChangeData(QStringLiteral("task"), SqlValue(1), QStringLiteral("upsert"), std::nullopt,
                           QStringList{QStringLiteral("title")}, QStringLiteral("t"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT changed_fields_json FROM sync_log")),
              SqlValue(QStringLiteral("[\"title\"]")));
}

TEST_F(SyncLogStoreTest, ManualSequenceOnlyWhenSeqIsNotNullWithoutDefault) {
    struct Case {
        const char* seqDeclaration;
        bool manual;
    };
    const Case cases[] = {
        {"seq INTEGER NOT NULL", true}, {"seq INTEGER NOT NULL DEFAULT 0", false}, {"seq INTEGER", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seqDeclaration);
        // app_meta goes too, otherwise the sequence number saved by one case would carry over into
        // the next.
        run(QStringLiteral("DROP TABLE IF EXISTS sync_log; DROP TABLE IF EXISTS app_meta;"));
        run(QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, %1, table_name TEXT NOT "
                           "NULL, record_id TEXT NOT NULL, op TEXT NOT NULL, data_json TEXT, changed_fields_json "
                           "TEXT, ts TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0)")
                .arg(QLatin1String(c.seqDeclaration)));
        SyncLogStore store(exec());
        for (int i = 0; i < 3; ++i)
            store.insertChange(QStringLiteral("task"), SqlValue(i), QStringLiteral("upsert"), std::nullopt,
                               QStringLiteral("t"));
        EXPECT_EQ(store.needsManualSeq(), c.manual);
        QList<SqlValue> seqs;
        for (const SqlRow& r : rows(QStringLiteral("SELECT seq FROM sync_log ORDER BY id"))) seqs << r.at(0);
        if (c.manual) {
            // The store numbers the entries itself and saves the next free number, not the last
            // one used: after 1, 2 and 3 it holds 4.
            EXPECT_EQ(seqs, (QList<SqlValue>{SqlValue(1), SqlValue(2), SqlValue(3)}));
            EXPECT_EQ(store.getAppMeta(QStringLiteral("sync_log_next_seq")), QStringLiteral("4"));
        } else {
            // The column holds its default 0 or NULL here, since the insert leaves seq out; a
            // numbered entry would have started at 1.
            EXPECT_NE(seqs.front(), SqlValue(1)) << "no seq is written when the column has a default or is nullable";
            EXPECT_EQ(store.getAppMeta(QStringLiteral("sync_log_next_seq")), std::nullopt);
        }
    }
}

TEST_F(SyncLogStoreTest, ManualSequenceContinuesFromTheTableWhenTheStoredNumberIsUnusable) {
    run(
        QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, seq INTEGER NOT NULL, "
                       "table_name TEXT NOT NULL, record_id TEXT NOT NULL, op TEXT NOT NULL, data_json TEXT, "
                       "changed_fields_json TEXT, ts TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0)"));
    run(QStringLiteral(
        "INSERT INTO sync_log(seq, table_name, record_id, op, ts) VALUES (41, 'a', '1', 'upsert', 't')"));
    SyncLogStore store(exec());
    store.ensureSchema();
    // Not a number, so the store has to fall back on the table: the highest seq is 41, the new
    // entry gets 42, and 43 is saved for the one after. Starting again at 1 would repeat numbers
    // already used.
    store.setAppMeta(QStringLiteral("sync_log_next_seq"), QStringLiteral("zero"));
    store.insertChange(QStringLiteral("a"), SqlValue(2), QStringLiteral("upsert"), std::nullopt, QStringLiteral("t"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(seq) FROM sync_log")), SqlValue(42));
    EXPECT_EQ(store.getAppMeta(QStringLiteral("sync_log_next_seq")), QStringLiteral("43"));
}

TEST_F(SyncLogStoreTest, ChangedFieldsAreTrimmedDeduplicatedAndNullWhenBlank) {
    struct Case {
        QStringList fields;
        SqlValue expected;
    };
    // Names are trimmed before they are compared, so " name" and "name" are one field, kept at its
    // first place. When nothing is left the column is NULL and not an empty list "[]".
    const Case cases[] = {
        {{QStringLiteral(" name"), QStringLiteral("name"), QString(), QStringLiteral("age")},
         SqlValue(QStringLiteral("[\"name\",\"age\"]"))},
        {{QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("\tname"), QStringLiteral("age"),
          QStringLiteral("x ")},
         SqlValue(QStringLiteral("[\"name\",\"age\",\"x\"]"))},
        {{QStringLiteral("  "), QString()}, SqlValue()},
        {{}, SqlValue()},
    };
    SyncLogStore store(exec());
    for (const Case& c : cases) {
        store.insertChangeData(QStringLiteral("task"), SqlValue(1), QStringLiteral("upsert"),
                               SqlRow{{QStringLiteral("name"), SqlValue(QStringLiteral("x"))},
                                      {QStringLiteral("blob"), SqlValue(QByteArray("\x01\x02", 2))}},
                               c.fields, QStringLiteral("t"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT changed_fields_json FROM sync_log ORDER BY id DESC LIMIT 1")),
                  c.expected)
            << c.fields.join(QLatin1Char('|')).toStdString();
    }
    // Every case stores the same data, so any row will do. The blob's bytes 01 02 appear as the
    // Base64 text AQI=, since JSON has no binary type.
    EXPECT_EQ(scalar(QStringLiteral("SELECT data_json FROM sync_log LIMIT 1")),
              SqlValue(QStringLiteral("{\"name\":\"x\",\"blob\":\"AQI=\"}")));
}

TEST_F(SyncLogStoreTest, PendingRowsSkipAlwaysLocalTablesAndMarkSentClearsThem) {
    SyncLogStore store(exec());
    for (const QString& table :
         {QStringLiteral("task"), QStringLiteral("view_preset"), QStringLiteral("view_preset_active"),
          QStringLiteral("view_preset_template"), QStringLiteral("project")})
        store.insertChange(table, SqlValue(1), QStringLiteral("upsert"), std::nullopt, QStringLiteral("t"));
    // Five entries were logged, but the three view_preset tables stay local, which leaves task and
    // project in the order they were logged.
    SqlRows pending = store.pendingRows();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0][QStringLiteral("table_name")], SqlValue(QStringLiteral("task")));
    EXPECT_EQ(pending[1][QStringLiteral("table_name")], SqlValue(QStringLiteral("project")));
    // `sent` is left out and change_uid added. The order of the keys is compared as well.
    EXPECT_EQ(pending[0].keys(),
              (QStringList{"id", "table_name", "record_id", "op", "data_json", "changed_fields_json", "ts",
                           "change_uid"}));
    // Each entry has an identity of its own.
    EXPECT_TRUE(pending[0][QStringLiteral("change_uid")].toInteger());
    EXPECT_NE(pending[0][QStringLiteral("change_uid")], pending[1][QStringLiteral("change_uid")]);
    // Marks by entry id, not by record: both pending entries have record id 1, and only the one
    // for task may disappear.
    store.markSent({*pending[0][QStringLiteral("id")].asInteger()});
    pending = store.pendingRows();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0][QStringLiteral("table_name")], SqlValue(QStringLiteral("project")));
}

TEST_F(SyncLogStoreTest, UnsentEntryQueriesSeekTheUnsentRecordIndex) {
    // Passes statements on to the real database and records each with its arguments, so the very
    // SQL the store runs can be explained afterwards.
    CountingExecutor recording(exec());
    SyncLogStore store(recording);
    store.ensureSchema(false);
    // With many unsent entries a walk over them made the first logged write
    // of a session, and every lookup of one record, take most of a second.
    recording.statements.clear();
    store.markAlwaysLocalRowsSent();
    store.hasUnsentChange(QStringLiteral("task"), SqlValue(5));
    // In the order of the two calls above. The lookup needs only columns that are in the index, so
    // its plan says COVERING; it also narrows by record_id, where the marking of local tables
    // stops at table and sent state.
    const QStringList planned{
        QStringLiteral("SEARCH sync_log USING INDEX idx_sync_log_unsent_record (table_name=? AND sent=?)"),
        QStringLiteral(
            "SEARCH sync_log USING COVERING INDEX idx_sync_log_unsent_record (table_name=? AND sent=? AND record_id=?)"),
    };
    // One statement per call, and nothing more: schema work repeated here would show up as an
    // extra entry. It also keeps the index in the loop within range.
    ASSERT_EQ(recording.statements.size(), size_t(planned.size()));
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const auto& [sql, args] = recording.statements.at(size_t(i));
        SCOPED_TRACE(sql.toStdString());
        QStringList plan;
        for (const SqlRow& r : rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))
            plan << r.value(QStringLiteral("detail")).toText();
        // The whole plan is compared, so a table scan or an additional step fails, and so would a
        // SQLite that words its plans differently.
        EXPECT_EQ(plan, QStringList{planned.at(i)});
    }
}

// An encrypted log as an older version left it: the former (table_name,
// sent) index goes and the unsent-record index comes on the first open.
TEST_F(SyncLogStoreTest, OpeningAnOlderLogSwapsTheUnsentIndex) {
    useEncryptedFile();
    // Builds the current schema first and then swaps the one index by hand, so that nothing but
    // the index differs from a log the store made itself.
    SyncLogStore(exec()).ensureSchema();
    run(QStringLiteral("DROP INDEX idx_sync_log_unsent_record"));
    run(QStringLiteral(
        "CREATE INDEX idx_sync_log_unsent_table ON sync_log(table_name, sent) WHERE sent = 0"));
    run(QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, ts) VALUES ('task', '5', 'upsert', 't')"));
    reopen();
    SyncLogStore store(exec());
    // The only question asked of the new store before the indexes are listed, so the swap must be
    // done by then, and the entry already in the log must still be found.
    EXPECT_TRUE(store.hasUnsentChange(QStringLiteral("task"), SqlValue(5)));
    const QStringList indexes = sqliteObjects(QStringLiteral("index"));
    EXPECT_TRUE(indexes.contains(QStringLiteral("idx_sync_log_unsent_record"))) << indexes.join(',').toStdString();
    EXPECT_FALSE(indexes.contains(QStringLiteral("idx_sync_log_unsent_table"))) << indexes.join(',').toStdString();
}

// Whether one record has an unsent entry, on a real encrypted file, with the
// record id given as a number or as text either way round.
TEST_F(SyncLogStoreTest, UnsentChangeOfOneRecord) {
    useEncryptedFile();
    SyncLogStore writer(exec());
    // Logs through the store, then flips the newest row by its highest id when a sent entry is
    // wanted.
    const auto log = [&](const QString& table, const SqlValue& id, bool sent) {
        writer.insertChange(table, id, QStringLiteral("upsert"), std::nullopt, QStringLiteral("t"));
        if (sent) run(QStringLiteral("UPDATE sync_log SET sent = 1 WHERE id = (SELECT MAX(id) FROM sync_log)"));
    };
    log(QStringLiteral("task"), SqlValue(5), false);
    log(QStringLiteral("task"), SqlValue(QStringLiteral("a")), true);
    log(QStringLiteral("task"), SqlValue(QStringLiteral("7")), false);
    log(QStringLiteral("project"), SqlValue(9), false);
    log(QStringLiteral("view_preset"), SqlValue(3), false);
    struct Case {
        const char* name;
        QString table;
        SqlValue id;
        bool unsent;
    };
    // Ids are compared as text: the number 5 and "5" are the same record, but "5.0" is another
    // one. The view_preset entry was logged as unsent, yet the answer for it must be false,
    // because that table is never sent.
    const Case cases[] = {
        {"unsent, asked as logged", QStringLiteral("task"), SqlValue(5), true},
        {"logged as number, asked as text", QStringLiteral("task"), SqlValue(QStringLiteral("5")), true},
        {"logged as text, asked as number", QStringLiteral("task"), SqlValue(7), true},
        {"sent only", QStringLiteral("task"), SqlValue(QStringLiteral("a")), false},
        {"same id in another table", QStringLiteral("project"), SqlValue(5), false},
        {"another record of the table", QStringLiteral("task"), SqlValue(6), false},
        {"number and text differ in content", QStringLiteral("task"), SqlValue(QStringLiteral("5.0")), false},
        {"other table's own record", QStringLiteral("project"), SqlValue(QStringLiteral("9")), true},
        {"always-local table counts as sent", QStringLiteral("view_preset"), SqlValue(3), false},
    };
    // All entries are logged by now; the questions go to a new store on a reopened file, so they
    // are answered from what the file holds.
    reopen();
    SyncLogStore store(exec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.hasUnsentChange(c.table, c.id), c.unsent);
    }
}

TEST_F(SyncLogStoreTest, MarkSentWithNoIdsRunsNoStatement) {
    CountingExecutor counting(exec());
    SyncLogStore store(counting);
    store.markSent({});
    // Counted from the construction of the store, so an empty list must return before any schema
    // work as well.
    EXPECT_EQ(counting.calls, 0);
}

TEST_F(SyncLogStoreTest, MarkSentTakesMoreIdsThanOneStatementMayBind) {
    SyncLogStore store(exec());
    store.ensureSchema();
    // The recursive query fills the empty table with ids 1 to 100000 in one statement, far quicker
    // than as many store calls.
    run(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                       "INSERT INTO sync_log(table_name, record_id, op, ts) SELECT 'task', i, 'upsert', 't' FROM n"));
    QList<qint64> ids;
    // SQLite by default allows 32,766 parameters in a statement, so these ids need several. The
    // last row is left out on purpose: it must still be unsent afterwards, which shows that no
    // batch reaches past the list.
    for (qint64 i = 1; i <= 99999; ++i) ids << i;
    store.markSent(ids);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 1")), SqlValue(99999));
    EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM sync_log WHERE sent = 0")), SqlValue(100000));
}

TEST_F(SyncLogStoreTest, PruningDeletesOnlySentEntriesOlderThanThirtyDays) {
    SyncLogStore store(exec());
    struct Entry {
        double ageDays;
        int sent;
        bool kept;
    };
    // The pair at 31 and 29 days brackets the limit of thirty. An unsent entry is kept at any age,
    // even 400 days, because deleting it would lose a change that was not yet sent.
    const Entry entries[] = {{31, 1, false}, {29, 1, true}, {31, 0, true}, {400, 0, true}, {0, 1, true}};
    store.ensureSchema();
    for (const Entry& e : entries)
        run(QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, ts, sent) VALUES ('t', ?, 'upsert', ?, ?)"),
            {QString::number(e.ageDays), utcStampDaysAgo(e.ageDays), SqlValue(e.sent)});
    EXPECT_EQ(store.pruneSentOlderThan(), 1);
    QStringList kept;
    for (const SqlRow& r : rows(QStringLiteral("SELECT record_id FROM sync_log ORDER BY id"))) kept << r.at(0).toText();
    // record_id holds the age, which makes the survivors readable. The "31" here is the unsent
    // entry; the sent one of the same age is the single row pruned.
    EXPECT_EQ(kept, (QStringList{"29", "31", "400", "0"}));
}

TEST_F(SyncLogStoreTest, PruningIfDueRunsAtMostOncePerDay) {
    struct Case {
        const char* name;
        std::optional<QString> prunedAt;
        bool prunes;
    };
    // One hour ahead. The LL suffix matters: 3600 * 1,000,000 is 3.6 billion, more than a 32-bit
    // int can hold.
    const QString future = formatIsoTimestamp(*DateTimeValue::fromMicrosecondsSinceEpoch(
        DateTimeValue::nowUtc().microsecondsSinceEpoch() + 3600LL * 1'000'000, true));
    // The stamps of 25 hours and one hour lie on either side of a day. A missing or unreadable
    // stamp counts as due, while one in the future does not.
    const Case cases[] = {
        {"never pruned", std::nullopt, true},
        {"unparsable stamp", QStringLiteral("yesterday"), true},
        {"pruned 25 hours ago", utcStampDaysAgo(25.0 / 24), true},
        {"pruned an hour ago", utcStampDaysAgo(1.0 / 24), false},
        {"stamp in the future", future, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DROP TABLE IF EXISTS sync_log; DROP TABLE IF EXISTS app_meta;"));
        SyncLogStore store(exec());
        store.ensureSchema();
        if (c.prunedAt) store.setAppMeta(QStringLiteral("sync_log_pruned_at"), *c.prunedAt);
        // Sent and 40 days old, so it is ripe whenever pruning runs: the returned count of 1 or 0
        // then tells only whether pruning was due.
        run(QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, ts, sent) VALUES ('t', 1, 'upsert', ?, 1)"),
            {utcStampDaysAgo(40)});
        EXPECT_EQ(store.pruneSentOlderThanIfDue(), c.prunes ? 1 : 0);
        const auto stamp = store.getAppMeta(QStringLiteral("sync_log_pruned_at"));
        if (c.prunes) {
            ASSERT_TRUE(stamp);
            EXPECT_TRUE(stamp->endsWith(QLatin1Char('Z')));
            // The new stamp must be the time of this call, within a minute, and not the old one
            // carried over.
            EXPECT_LT(
                DateTimeValue::nowUtc().microsecondsSinceEpoch() - parseDateFlexible(*stamp)->microsecondsSinceEpoch(),
                60LL * 1'000'000);
            EXPECT_EQ(store.pruneSentOlderThanIfDue(), 0) << "a second call the same day does nothing";
        } else {
            // A call that is not due leaves the stamp alone. Renewing it each time would put
            // pruning off for as long as calls keep coming within a day.
            EXPECT_EQ(stamp, c.prunedAt);
        }
    }
}

TEST_F(SyncLogStoreTest, FailedInsertLeavesNoEntryAndPropagates) {
    SyncLogStore store(exec());
    store.ensureSchema();
    // Has to come before the insert, since the case depends on the trigger below firing.
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) undoes the insert and makes its text the error message, which is how the test
    // knows the failure is this one. The WHEN clause limits the refusal to the table name 'bad'.
    run(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sync_log WHEN NEW.table_name = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END"));
    try {
        store.insertChange(QStringLiteral("bad"), SqlValue(1), QStringLiteral("upsert"), std::nullopt,
                           QStringLiteral("t"));
        FAIL() << "the insert must fail";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("refused by trigger")), -1) << e.what();
    }
    EXPECT_EQ(count(QStringLiteral("sync_log")), 0);
}

TEST_F(SyncLogStoreTest, DataIsEncodedAsAJsonObjectInColumnOrder) {
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the next character is an f. The value covers quote, backslash, newline, tab and a
    // control character without a short escape.
    const SqlRow data{{QStringLiteral("quote\"key"), SqlValue(QStringLiteral("a\"b\\c\nd\te\x01"
                                                                             "f ü 😀"))},
                      {QStringLiteral("n"), SqlValue(-42)},
                      {QStringLiteral("r"), SqlValue(2.5)},
                      {QStringLiteral("tiny"), SqlValue(0.1)},
                      {QStringLiteral("nan"), SqlValue(std::nan(""))},
                      {QStringLiteral("none"), SqlValue()},
                      {QStringLiteral("bytes"), SqlValue(QByteArray("\xff\x00", 2))}};
    const QString text = SyncLogStore::encodeData(data);
    // Only the start is compared as text, which fixes the escapes and the column order. The reals
    // are checked after parsing, so their exact spelling does not matter here.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"quote\\\"key\":\"a\\\"b\\\\c\\nd\\te\\u0001f ü 😀\",\"n\":-42,")))
        << text.toStdString();
    const auto parsed = MetaJson::parse(text);
    ASSERT_TRUE(parsed) << text.toStdString();
    QStringList keys;
    for (const auto& [key, value] : parsed->items()) keys << MetaJson::fromUtf8(key);
    // The order must match and not just the set of names, so the parsed object has to keep its
    // members as written.
    EXPECT_EQ(keys, data.keys());
    EXPECT_EQ((*parsed)["quote\"key"].get<std::string>(),
              "a\"b\\c\nd\te\x01"
              "f ü 😀");
    EXPECT_EQ((*parsed)["r"].get<double>(), 2.5);
    EXPECT_EQ((*parsed)["tiny"].get<double>(), 0.1);
    // JSON has no NaN, so it is stored as null and cannot be told from a value that was NULL.
    EXPECT_TRUE((*parsed)["nan"].is_null());
    EXPECT_TRUE((*parsed)["none"].is_null());
    EXPECT_EQ((*parsed)["bytes"].get<std::string>(), "/wA=");
}

TEST_F(SyncLogStoreTest, HandWrittenJsonMatchesTheJsonLibrary) {
    // The log's texts are written by hand for speed; they must stay byte for
    // byte what the JSON library writes.
    const QString loneHigh(QChar(0xD83D));
    // Halves of a surrogate pair, which are no valid text on their own. The cases put them alone,
    // beside plain characters and in the wrong order, where the two halves still form no pair.
    const QString loneLow(QChar(0xDE00));
    // Texts with control bytes are built with an explicit length, because "nul\0end" would
    // otherwise end at its zero byte.
    const struct {
        const char* name;
        QStringList names;
    } cases[] = {
        {"none", {}},
        {"plain", {QStringLiteral("title"), QStringLiteral("qty")}},
        {"empty name", {QString(""), QString()}},
        {"quotes and backslashes", {QStringLiteral("a\"b"), QStringLiteral("\\"), QStringLiteral("\\\"\\")}},
        {"control characters",
         {QStringLiteral("\b\f\n\r\t"), QString::fromUtf8("\x01\x1f\x7f", 3), QString::fromUtf8("nul\0end", 7)}},
        {"non-ASCII",
         {QStringLiteral("ü"), QStringLiteral("Größe \"x\"\n"), QStringLiteral("😀"), QStringLiteral("a\u2028b\u00a0"),
          QStringLiteral("名前")}},
        {"lone surrogates",
         {loneHigh, loneLow + QStringLiteral("x"), QStringLiteral("a") + loneHigh + QStringLiteral("\"b"),
          loneLow + loneHigh}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncLogStore::encodeNames(c.names), MetaJson::encodeList(c.names)) << c.name;
        MetaJson::Json object = MetaJson::Json::object();
        SqlRow row;
        for (const QString& name : c.names) {
            // The number keeps the keys distinct: the two empty names become "#0" and "#1", where
            // equal keys would fall together into one member. The name is part of the key, so its
            // escapes are tested in keys as well as in values.
            const QString key = name + QStringLiteral("#") + QString::number(row.size());
            object[MetaJson::toUtf8(key)] = MetaJson::toUtf8(name);
            row.set(key, SqlValue(name));
        }
        EXPECT_EQ(SyncLogStore::encodeData(row), MetaJson::encode(object)) << c.name;
    }
    MetaJson::Json numbers = MetaJson::Json::object();
    SqlRow row;
    // The smallest value is the one to watch in hand-written number code, since its positive
    // counterpart does not fit in a qint64.
    for (const qint64 n :
         {std::numeric_limits<qint64>::min(), qint64(-42), qint64(0), qint64(7), std::numeric_limits<qint64>::max()}) {
        const QString key = QString::number(row.size());
        numbers[MetaJson::toUtf8(key)] = n;
        row.set(key, SqlValue(n));
    }
    EXPECT_EQ(SyncLogStore::encodeData(row), MetaJson::encode(numbers));
}
