/*
 * Exercises record inserts, updates and deletes against a real SQLite database and compares the
 * stored rows with the entries written to sync_log. Tests steer the repository from outside:
 * app_meta keys link the database or block writes, preferences hold the device id and the id
 * counter, and meta_rule rows lock records. A write meets the cloud block first, may then be
 * stopped by an edit rule or a failed id allocation, and otherwise changes the row and logs the
 * change as one unit. Tests mostly seed tasks, set that state with plain SQL, write through the
 * repository and then check the result, the row and the log together.
 */
#include "data/repositories/sync_guard.h"
#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/repositories/error_text.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The value is stored as text and read as an integer. It becomes the high part of cloud ids, so
// linked tests must set it before an insert can succeed.
const QString kDeviceKey = QStringLiteral("cloud_server_device_id_v1");

}  // namespace

// Adds helpers that plant the state the repository reads. They write by SQL or read preferences
// directly and do not go through the repository, so planting state adds nothing to the change log
// that the tests count.
class EntityRepoWriteTest : public EntityRepoTest {
protected:
    // Creates the table on demand, so a test that never calls this runs without this helper's
    // app_meta. The key is the primary key, so a second call with the same key replaces the value,
    // which lets one test step through several block reasons.
    void setAppMeta(const QString& key, const QString& value) {
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
        run(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES (?, ?)"), {key, value});
    }
    // The presence of cloud_db_name is what puts the block keys and cloud ids into force. The
    // default name is also part of the preference key that counter() reads, so a test linking
    // under another name would need another counter key.
    void link(const QString& name = QStringLiteral("shop")) { setAppMeta(QStringLiteral("cloud_db_name"), name); }
    QString counter(qint64 device) {
        return m_prefs.getString(QStringLiteral("cloud_id_counter::shop::") + QString::number(device))
            .value_or(QStringLiteral("<none>"));
    }
    // Adds an enabled rule for task records. A null `excluded` or `message` becomes SQL NULL,
    // which is a different case from an empty text. `order` goes to sort_order and decides which
    // rule answers first when several would block.
    void addRule(const QString& excluded, const QString& when, const QString& message, int order = 0) {
        run(
            QStringLiteral("CREATE TABLE IF NOT EXISTS meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope "
                           "TEXT, excluded_fields TEXT, when_expr TEXT, message TEXT, enabled INTEGER, sort_order "
                           "INTEGER)"));
        run(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, excluded_fields, when_expr, message, enabled, "
                           "sort_order) VALUES ('task', 'record', ?, ?, ?, 1, ?)"),
            {excluded.isNull() ? SqlValue() : SqlValue(excluded), when,
             message.isNull() ? SqlValue() : SqlValue(message), SqlValue(order)});
    }
};

// Shows how an insert filters its input: null and whitespace-only values are dropped so that the
// column default applies, and names that are not task columns, here "total", are dropped too.
TEST_F(EntityRepoWriteTest, InsertWritesNonBlankColumnsAndLogsThem) {
    seedCustomers();
    const qint64 id = repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue(" Paint ")},
                                                  {QStringLiteral("status"), SqlValue("   ")},
                                                  {QStringLiteral("notes"), SqlValue()},
                                                  {QStringLiteral("total"), SqlValue(5)},
                                                  {QStringLiteral("qty"), SqlValue(true)},
                                                  {QStringLiteral("customer_id"), SqlValue(1)}});
    const SqlRows stored = rows(QStringLiteral("SELECT title, status, notes, qty FROM task WHERE id = ?"), {id});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][QStringLiteral("title")], SqlValue(" Paint ")) << "texts are written untrimmed";
    EXPECT_TRUE(stored[0][QStringLiteral("status")].isNull()) << "a blank text is left out";
    EXPECT_EQ(stored[0][QStringLiteral("notes")], SqlValue("none")) << "a null value leaves the column default";
    EXPECT_EQ(stored[0][QStringLiteral("qty")], SqlValue(1));

    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][QStringLiteral("table_name")], SqlValue("task"));
    EXPECT_EQ(log[0][QStringLiteral("record_id")], SqlValue(QString::number(id)));
    EXPECT_EQ(log[0][QStringLiteral("op")], SqlValue("upsert"));
    // The entry holds only the columns that were written, in the order they were passed. The
    // boolean is logged as 1, the same form in which it is stored, and the title keeps its spaces.
    EXPECT_EQ(log[0][QStringLiteral("data_json")], SqlValue("{\"title\":\" Paint \",\"qty\":1,\"customer_id\":1}"));
    EXPECT_EQ(log[0][QStringLiteral("changed_fields_json")], SqlValue("[\"title\",\"qty\",\"customer_id\"]"));
    // A UTC time with milliseconds, in the form yyyy-MM-ddTHH:mm:ss.zzzZ, is exactly 24 characters
    // long, so this accepts milliseconds or a finer fraction.
    const QString ts = log[0][QStringLiteral("ts")].toText();
    EXPECT_TRUE(ts.endsWith(QLatin1Char('Z')) && ts.size() >= 24) << ts.toStdString();
}

// When filtering leaves no column at all, the row is still created from defaults. The log then
// cannot list what the caller wrote, so the finished row is logged instead.
TEST_F(EntityRepoWriteTest, InsertOfOnlyBlanksWritesDefaultsAndLogsTheWholeRow) {
    const qint64 id = repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("  ")}});
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM task WHERE id = ?"), {id}), SqlValue("untitled"));
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 1u);
    // The entry includes values the caller never passed, such as the title "untitled" and the
    // notes "none", so a reader of the log can rebuild the row without knowing the defaults.
    EXPECT_EQ(log[0][QStringLiteral("data_json")],
              SqlValue(QStringLiteral("{\"id\":%1,\"title\":\"untitled\",\"status\":null,\"qty\":null,\"price\":null,"
                                      "\"customer_id\":null,\"notes\":\"none\"}")
                           .arg(id)));
    // NULL here marks an entry that covers the whole record and not a list of fields.
    EXPECT_TRUE(log[0][QStringLiteral("changed_fields_json")].isNull());
}

// This comparison decides whether a field counts as changed. A number against a text is compared
// by value, two texts are compared character by character, and null equals only null.
TEST_F(EntityRepoWriteTest, SameFieldValueComparesNumbersLeniently) {
    struct Case {
        SqlValue stored;
        SqlValue next;
        bool same;
    };
    // Equal bytes still compare as different, so a blob is never taken for unchanged.
    const QByteArray bytes("ab");
    // The text side may carry outer spaces, a sign, a hex prefix or an exponent: "-0x1f" reads as
    // -31 and "1e3" as 1000. A grouping comma as in "1,000" is not a number. The largest qint64
    // must match its own digits, while a text of twenty nines is beyond qint64 and equals 1e20
    // only once it is rounded to a double.
    const Case cases[] = {
        {SqlValue(5), SqlValue("5"), true},
        {SqlValue(5), SqlValue(" 5 "), true},
        {SqlValue(5), SqlValue("5.0"), true},
        {SqlValue("5"), SqlValue(5.0), true},
        {SqlValue(1), SqlValue(true), true},
        {SqlValue(31), SqlValue("0x1F"), true},
        {SqlValue(-31), SqlValue("-0x1f"), true},
        {SqlValue(1000), SqlValue("1e3"), true},
        {SqlValue(2.5), SqlValue("2.5"), true},
        {SqlValue(), SqlValue(), true},
        {SqlValue("a"), SqlValue("a"), true},
        {SqlValue("a"), SqlValue("a "), false},
        {SqlValue(), SqlValue(""), false},
        {SqlValue(5), SqlValue(5.5), false},
        {SqlValue(1000), SqlValue("1,000"), false},
        {SqlValue(bytes), SqlValue(bytes), false},
        {SqlValue("NaN"), SqlValue("NaN"), true},
        {SqlValue(std::nan("")), SqlValue(std::nan("")), false},
        {SqlValue(std::numeric_limits<double>::infinity()), SqlValue("Infinity"), false},
        {SqlValue(std::numeric_limits<qint64>::max()), SqlValue("9223372036854775807"), true},
        {SqlValue("99999999999999999999"), SqlValue(1e20), true},
        // Two texts are compared as texts, however they read as numbers.
        {SqlValue("007"), SqlValue("7"), false},
        {SqlValue("0x10"), SqlValue("16"), false},
        {SqlValue("1.50"), SqlValue("1.5"), false},
        {SqlValue("1e3"), SqlValue("1000"), false},
        {SqlValue(" 5"), SqlValue("5"), false},
        {SqlValue("007"), SqlValue("007"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntityRepoValueCompare::sameFieldValue(c.stored, c.next), c.same)
            << c.stored.toText().toStdString() << " vs " << c.next.toText().toStdString();
    }
}

// An update first drops fields whose new value equals the stored one. If none remain it returns 0
// and logs nothing; otherwise only the remaining fields are written and logged.
TEST_F(EntityRepoWriteTest, UpdateWritesOnlyRealChangesAndLogsThem) {
    seedTasks();
    struct Case {
        const char* name;
        SqlRow changes;
        qint64 result;
        const char* data;  // logged data, or null when nothing is logged
    };
    // The cases run in order on record 3 and build on each other. Its qty is 3, so both "3" and
    // 3.0 are no change. Unlike an insert, an update does write blank texts, because clearing a
    // field is a real change.
    const Case cases[] = {
        {"integer 5 to text 5 is no change", SqlRow{{QStringLiteral("qty"), SqlValue("3")}}, 0, nullptr},
        {"empty map", SqlRow{}, 0, nullptr},
        {"unknown columns only", SqlRow{{QStringLiteral("total"), SqlValue(1)}}, 0, nullptr},
        {"null to empty text is written", SqlRow{{QStringLiteral("status"), SqlValue("")}}, 1, "{\"status\":\"\"}"},
        {"only the changed one of two",
         SqlRow{{QStringLiteral("qty"), SqlValue(3.0)}, {QStringLiteral("title"), SqlValue("Mow LAWN")}}, 1,
         "{\"title\":\"Mow LAWN\"}"},
        {"blank text is written", SqlRow{{QStringLiteral("title"), SqlValue(" ")}}, 1, "{\"title\":\" \"}"},
    };
    for (const Case& c : cases) {
        const qint64 before = logCount();
        EXPECT_EQ(repo().update(kTask, SqlValue(3), c.changes), c.result) << c.name;
        SqlRows log = logEntries();
        // Drops the entries of earlier cases, so that only what this update logged is examined.
        log.erase(log.begin(), log.begin() + before);
        if (!c.data) {
            EXPECT_TRUE(log.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0][QStringLiteral("data_json")], SqlValue(QLatin1String(c.data))) << c.name;
    }
    // In SQL, joining with NULL gives NULL, so this result also proves that status holds an empty
    // text and not NULL. The title is the single space written by the last case.
    EXPECT_EQ(scalar(QStringLiteral("SELECT title || '|' || status FROM task WHERE id = 3")), SqlValue(" |"));
    // A record that does not exist gives 0 and no error.
    EXPECT_EQ(repo().update(kTask, SqlValue(99), SqlRow{{QStringLiteral("title"), SqlValue("x")}}), 0);
}

// A delete is logged whether or not a row was removed: record 99 does not exist, so the result is
// 0, yet its entry is there.
TEST_F(EntityRepoWriteTest, DeleteRemovesAndLogsEvenAMissingRecord) {
    seedTasks();
    EXPECT_EQ(repo().deleteRecord(kTask, SqlValue(4)), 1);
    EXPECT_EQ(repo().deleteRecord(kTask, SqlValue(99)), 0);
    const SqlRows log = logEntries();
    ASSERT_EQ(log.size(), 2u);
    // A delete entry needs only the table and the record id, so both JSON columns stay NULL.
    for (const SqlRow& e : log) {
        EXPECT_EQ(e[QStringLiteral("op")], SqlValue("delete"));
        EXPECT_TRUE(e[QStringLiteral("data_json")].isNull());
        EXPECT_TRUE(e[QStringLiteral("changed_fields_json")].isNull());
    }
    EXPECT_EQ(log[1][QStringLiteral("record_id")], SqlValue("99"));
}

// The block needs two things: a linked database and a set cloud_write_blocked key. It stops the
// record writes, while reading, checking rules and logging on request go on.
TEST_F(EntityRepoWriteTest, WriteBlockOfALinkedDatabaseRefusesWritesOnly) {
    seedTasks();
    // The spaces are deliberate input: the same stored value has to count as set once the database
    // is linked below.
    setAppMeta(QStringLiteral("cloud_write_blocked"), QStringLiteral(" 1 "));
    // Not linked: the block keys are ignored.
    EXPECT_EQ(repo().update(kTask, SqlValue(1), SqlRow{{QStringLiteral("qty"), SqlValue(9)}}), 1);

    link();
    // With a device registered, a refused insert can be put down to the block and not to a missing
    // device id.
    m_prefs.setString(kDeviceKey, QStringLiteral("7"));
    // The update above was logged, so sync_log already exists and can be counted.
    const qint64 logged = count(QStringLiteral("sync_log"));
    struct Case {
        const char* reason;
        const char* message;
    };
    // The order of the cases matters because app_meta keeps its values between passes. The first
    // case leaves the reason key absent, the second stores a blank one, and both must give the
    // default message; only then is a real reason stored.
    for (const Case& c :
         {Case{nullptr, "Cloud DB is in maintenance mode"}, Case{"  ", "Cloud DB is in maintenance mode"},
          Case{"Schema upgrade running", "Schema upgrade running"}}) {
        if (c.reason) setAppMeta(QStringLiteral("cloud_write_block_reason"), QLatin1String(c.reason));
        const QString expected = QStringLiteral("Bad state: ") + QLatin1String(c.message);
        const SqlRow title{{QStringLiteral("title"), SqlValue("x")}};
        // The stored qty is 9, so 1 is a real change. An equal value could have returned 0 without
        // showing that the block works.
        const SqlRow qty{{QStringLiteral("qty"), SqlValue(1)}};
        for (const auto& write : std::initializer_list<std::function<void()>>{
                 [&] { repo().insert(kTask, title); }, [&] { repo().update(kTask, SqlValue(1), qty); },
                 [&] { repo().deleteRecord(kTask, SqlValue(1)); }}) {
            try {
                write();
                ADD_FAILURE() << "a blocked write must fail";
            } catch (const StateError& e) {
                EXPECT_EQ(e.toString(), expected);
            }
        }
    }
    EXPECT_EQ(count(QStringLiteral("task")), 5);
    // 9 comes from the update made before linking, so none of the blocked updates got through.
    EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")), SqlValue(9));
    EXPECT_EQ(count(QStringLiteral("sync_log")), logged);
    EXPECT_EQ(counter(7), QStringLiteral("<none>")) << "no cloud id is taken for a refused insert";

    // Reads, rule checks and explicit logging still work.
    EXPECT_EQ(repo().list({"id"}, kTask, std::nullopt, SortSpec{}).rows.size(), 5u);
    EXPECT_EQ(repo().checkRecordUpdateBlocked(kTask, SqlValue(1), {"qty"}), std::nullopt);
    // Only the field name is given; the value in the entry is read from the record, which is why
    // the logged data below shows the qty of 9.
    repo().logSyncUpsert(kTask, SqlValue(1), QStringList{QStringLiteral("qty")});
    repo().logSyncDelete(kTask, SqlValue(2));
    EXPECT_EQ(count(QStringLiteral("sync_log")), logged + 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT data_json FROM sync_log WHERE op = 'upsert' ORDER BY id DESC LIMIT 1")),
              SqlValue("{\"qty\":9}"));
}

// A cloud id carries the device id in its upper 32 bits and a counter for that device in the lower
// 32, so two devices cannot produce the same id while working apart.
TEST_F(EntityRepoWriteTest, LinkedDatabaseGivesNewRecordsCloudIds) {
    link();
    m_prefs.setString(kDeviceKey, QStringLiteral("7"));
    // For device 7 this is 30064771072, so the first record gets 30064771073.
    const qint64 base = 7LL << 32;
    EXPECT_EQ(repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("a")}}), base + 1);
    // The counter stores the last value used, not the next one.
    EXPECT_EQ(counter(7), QStringLiteral("1"));

    // Occupies the ids for counter values 2 and 3. The next insert tries both, finds them taken
    // and settles on 4.
    run(QStringLiteral("INSERT INTO task(id, title) VALUES (?, 'taken'), (?, 'taken')"), {base + 2, base + 3});
    EXPECT_EQ(repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("b")}}), base + 4);
    EXPECT_EQ(counter(7), QStringLiteral("4")) << "taken candidates use up their counter values";
    EXPECT_EQ(scalar(QStringLiteral("SELECT data_json FROM sync_log ORDER BY id DESC LIMIT 1")),
              SqlValue(QStringLiteral("{\"title\":\"b\",\"id\":%1}").arg(base + 4)));

    // A key passed by the caller is kept as it is, even in a linked database.
    EXPECT_EQ(
        repo().insert(kTask, SqlRow{{QStringLiteral("id"), SqlValue(42)}, {QStringLiteral("title"), SqlValue("c")}}),
        42);
    EXPECT_EQ(counter(7), QStringLiteral("4")) << "an explicit key asks for no cloud id";
}

// When no cloud id can be given, the insert must fail before it touches the task table or the log.
// The counter may still have moved, and counterAfter records how far.
TEST_F(EntityRepoWriteTest, CloudIdFailuresWriteNothing) {
    link();
    struct Case {
        const char* name;
        std::optional<QString> device;
        std::optional<QString> counterBefore;
        qint64 takenFrom;  // first taken counter value, 0 for none
        const char* error;
        const char* counterAfter;
    };
    // 4294967295 is the largest value that fits in 32 bits. One more would carry into the device
    // part of the id, so the insert stops and the counter stays put. In the last case 1000
    // candidates are tried and their counter values stay used up although nothing is inserted.
    const Case cases[] = {
        {"no device id", std::nullopt, std::nullopt, 0,
         "Cloud device id is not registered. Open Cloud settings and reconnect account.", "<none>"},
        {"device id not an integer", QStringLiteral("seven"), std::nullopt, 0,
         "Cloud device id is not registered. Open Cloud settings and reconnect account.", "<none>"},
        {"device id zero", QStringLiteral("0"), std::nullopt, 0,
         "Cloud device id is not registered. Open Cloud settings and reconnect account.", "<none>"},
        {"counter overflow", QStringLiteral("7"), QStringLiteral("4294967295"), 0, "Cloud id counter overflow",
         "4294967295"},
        {"a thousand candidates taken", QStringLiteral("7"), std::nullopt, 1,
         "Cloud id counter cannot find a free id for task", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the preferences keeps a device id or counter from leaking into the next case.
        // The link lives in app_meta and so survives this.
        for (const QString& key : m_prefs.keys()) m_prefs.remove(key);
        if (c.device) m_prefs.setString(kDeviceKey, *c.device);
        if (c.counterBefore) m_prefs.setString(QStringLiteral("cloud_id_counter::shop::7"), *c.counterBefore);
        run(QStringLiteral("DELETE FROM task WHERE 1"), {});
        // Any nonzero takenFrom fills counter values 1 to 1000 of device 7, exactly as many as an
        // insert tries before it gives up.
        if (c.takenFrom)
            run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                               "INSERT INTO task(id, title) SELECT ? + i, 'taken' FROM n"),
                {7LL << 32});
        const qint64 before = count(QStringLiteral("task"));
        const qint64 logged = logCount();
        const SqlRow title{{QStringLiteral("title"), SqlValue("x")}};
        EXPECT_EQ(errorText([&] { repo().insert(kTask, title); }), QLatin1String(c.error));
        EXPECT_EQ(count(QStringLiteral("task")), before);
        EXPECT_EQ(logCount(), logged);
        EXPECT_EQ(counter(7), QLatin1String(c.counterAfter));
    }
}

// Rules are tried by ascending sort_order, and the first one that blocks supplies the message. A
// rule is passed over when its condition is empty or when each changed field is on its excluded
// list.
TEST_F(EntityRepoWriteTest, EditRulesBlockMatchingChanges) {
    seedTasks();
    // The {t} placeholder lets the condition name a column of the record being changed. The spaces
    // around the message are trimmed before it is returned.
    addRule(QStringLiteral("[\"notes\", \" \"]"), QStringLiteral(R"({t}."status" = 'closed')"),
            QStringLiteral("  Closed tasks are read-only  "), 1);
    addRule(QString(), QString(), QStringLiteral("empty condition never blocks"), 0);
    addRule(QString(), QStringLiteral("this is not sql"), QStringLiteral("malformed"), 2);
    // A condition that cannot be evaluated blocks with the repository's
    // text naming it: a lock that errors never unlocks.
    const QString malformed = QStringLiteral(
        "An edit rule could not be checked, so the change was not saved: this is not sql \u2014 ");
    struct Case {
        const char* name;
        qint64 id;
        QStringList changed;
        std::optional<QString> message;
        // The message only begins with `message` (the database's reason follows).
        bool prefix = false;
    };
    // Record 2 is closed, so the rule with order 1 answers before the malformed one with order 2
    // is reached. On record 1 that rule does not match, and with only "notes" changed it is
    // skipped, so the malformed rule answers in both cases. Names are trimmed, which makes "
    // notes" an excluded field too. If only blank names remain, no rule is consulted.
    const Case cases[] = {
        {"closed record", 2, {"title"}, QStringLiteral("Closed tasks are read-only")},
        {"open record", 1, {"title"}, malformed, true},
        {"only excluded fields", 2, {"notes", " notes"}, malformed, true},
        {"excluded and other fields", 2, {"notes", "qty"}, QStringLiteral("Closed tasks are read-only")},
        {"action engine update naming no field", 2, {"__system__"}, QStringLiteral("Closed tasks are read-only")},
        {"no names", 2, {" ", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> got = repo().checkRecordUpdateBlocked(kTask, SqlValue(c.id), c.changed);
        if (c.prefix) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_TRUE(got->startsWith(*c.message) && got->size() > c.message->size()) << got->toStdString();
        } else {
            EXPECT_EQ(got, c.message) << c.name;
        }
    }

    // A blocked update returns 0 like an update without changes and does not throw. A caller that
    // needs the reason has to ask checkRecordUpdateBlocked.
    EXPECT_EQ(repo().update(kTask, SqlValue(2), SqlRow{{QStringLiteral("title"), SqlValue("changed")}}), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM task WHERE id = 2")), SqlValue("Fix roof"));
    // The closed rule excludes notes, but the malformed rule excludes nothing and so still blocks
    // this change.
    EXPECT_EQ(repo().update(kTask, SqlValue(2), SqlRow{{QStringLiteral("notes"), SqlValue("ok")}}), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT notes FROM task WHERE id = 2")), SqlValue("none"));
    EXPECT_EQ(logCount(), 0);
    // Without the malformed rule the excluded field is written.
    run(QStringLiteral("DELETE FROM meta_rule WHERE when_expr = 'this is not sql'"));
    EXPECT_EQ(repo().update(kTask, SqlValue(2), SqlRow{{QStringLiteral("notes"), SqlValue("ok")}}), 1);
    // The single entry belongs to the update just made; the refused ones above logged nothing.
    EXPECT_EQ(count(QStringLiteral("sync_log")), 1);
    // An unknown entity is an error. Returning no message would read as permission to edit.
    EXPECT_THROW(repo().checkRecordUpdateBlocked(QStringLiteral("nope"), SqlValue(1), {"x"}), StateError);
}

// Text in excluded_fields that is not JSON excludes no field, so the rule still applies to qty.
// With a NULL message the text comes from the repository's message object.
TEST_F(EntityRepoWriteTest, EditRuleWithoutMessageUsesTheRepositoryText) {
    seedTasks();
    addRule(QStringLiteral("not json"), QStringLiteral("1 = 1"), QString());
    EXPECT_EQ(repo().checkRecordUpdateBlocked(kTask, SqlValue(1), {"qty"}),
              QStringLiteral("Editing is blocked by a rule."));

    class Russian : public EntityRepoMessages {
        QString editBlockedByRule() const override { return QStringLiteral("Изменение запрещено правилом."); }
    };
    // Shares the connection, registry and preferences with the fixture's repository. Only the
    // message object differs, so the changed text can come from nowhere else.
    EntityRepo localized(exec(), m_registry, m_prefs, std::make_shared<Russian>());
    EXPECT_EQ(localized.checkRecordUpdateBlocked(kTask, SqlValue(1), {"qty"}),
              QStringLiteral("Изменение запрещено правилом."));
}

// Each blocker is reported as table.column with the number of rows that point at the record. All
// three invoices have buyer 1, hence "invoice.buyer (3)". A record nothing points at gives an
// empty list.
TEST_F(EntityRepoWriteTest, DeleteBlockersCountReferencingRows) {
    seedTasks();
    run(
        QStringLiteral("CREATE TABLE invoice (id INTEGER PRIMARY KEY, buyer INTEGER REFERENCES customer(id), "
                       "seller INTEGER REFERENCES customer)"));
    run(QStringLiteral("INSERT INTO invoice(buyer, seller) VALUES (1, 1), (1, 2), (1, NULL)"));
    EXPECT_EQ(repo().findDeleteBlockers(QStringLiteral("customer"), SqlValue(1)),
              (QStringList{"task.customer_id (2)", "invoice.buyer (3)"}));
    EXPECT_EQ(repo().findDeleteBlockers(QStringLiteral("customer"), SqlValue(3)), QStringList());
}

// Changes applied inside SyncGuard::run must not be logged, or they would be queued as if they
// were made here. This covers explicit logSyncUpsert calls as well as the record writes.
TEST_F(EntityRepoWriteTest, NothingIsLoggedWhileTheSyncGuardIsActive) {
    seedTasks();
    SyncGuard::run([&] {
        const qint64 id = repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("remote")}});
        repo().update(kTask, SqlValue(id), SqlRow{{QStringLiteral("qty"), SqlValue(4)}});
        repo().deleteRecord(kTask, SqlValue(1));
        repo().logSyncUpsert(kTask, SqlValue(2));
    });
    // Five seeded tasks plus one insert minus one delete leave five again.
    EXPECT_EQ(count(QStringLiteral("task")), 5);
    // The log table is created by the first write that is logged, so its absence shows that
    // logging was skipped entirely.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sync_log'")), SqlValue(0));
    // The guard ends with the call to run, so this delete is logged again.
    repo().deleteRecord(kTask, SqlValue(2));
    EXPECT_EQ(count(QStringLiteral("sync_log")), 1);
}

TEST_F(EntityRepoWriteTest, AlwaysLocalEntriesAreMarkedSentByTheFirstLoggedWrite) {
    seedTasks();
    // The table is made by hand because the entry has to be there before the repository logs for
    // the first time.
    run(
        QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
                       "record_id TEXT NOT NULL, op TEXT NOT NULL, data_json TEXT, changed_fields_json TEXT, "
                       "ts TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0)"));
    run(QStringLiteral(
        "INSERT INTO sync_log(table_name, record_id, op, ts) VALUES ('view_preset', '1', 'upsert', 't')"));
    repo().deleteRecord(kTask, SqlValue(5));
    // The old view_preset entry is marked sent and so no longer waits for sending, while the task
    // entry logged by the same call is left at 0.
    EXPECT_EQ(scalar(QStringLiteral("SELECT sent FROM sync_log WHERE table_name = 'view_preset'")), SqlValue(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT sent FROM sync_log WHERE table_name = 'task'")), SqlValue(0));
}

// On a real encrypted file: a write and its change-log entry are one unit.
TEST_F(EntityRepoWriteTest, FailedWritesLeaveNothingAndEntriesCommitWithTheirWrites) {
    useEncryptedFile();
    createSchema();
    seedTasks();
    resetRepo();

    // The database refuses the row: neither a row nor an entry.
    const SqlRow negativeRecord{{QStringLiteral("title"), SqlValue("neg")}, {QStringLiteral("qty"), SqlValue(-1)}};
    EXPECT_TRUE(
        errorText([&] { repo().insert(kTask, negativeRecord); }).contains(QStringLiteral("CHECK constraint failed")));
    const SqlRow negative{{QStringLiteral("qty"), SqlValue(-5)}};
    EXPECT_TRUE(errorText([&] {
                    repo().update(kTask, SqlValue(1), negative);
                }).contains(QStringLiteral("CHECK constraint failed")));
    // The log refuses the entry: the record write is undone with it.
    repo().logSyncDelete(kTask, SqlValue(0));
    letFileTriggersRun(*exec().connection());
    // The trigger refuses only upsert entries. RAISE(ABORT) undoes just the failing statement, so
    // the record written before it disappears only if the repository rolls back the whole unit.
    run(
        QStringLiteral("CREATE TRIGGER refuse_log BEFORE INSERT ON sync_log WHEN NEW.op = 'upsert' "
                       "BEGIN SELECT RAISE(ABORT, 'log is full'); END"));
    const SqlRow lost{{QStringLiteral("title"), SqlValue("lost")}};
    const SqlRow eight{{QStringLiteral("qty"), SqlValue(8)}};
    // Covers the insert with columns, the insert made from defaults alone and the update, since
    // each has to undo its record write.
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { repo().insert(kTask, lost); }, [&] { repo().insert(kTask, SqlRow{}); },
             [&] { repo().update(kTask, SqlValue(1), eight); }})
        EXPECT_TRUE(errorText(write).startsWith(QStringLiteral("log is full"))) << errorText(write).toStdString();
    // Without this the later writes of the test could not be logged.
    run(QStringLiteral("DROP TRIGGER refuse_log"));
    EXPECT_EQ(count(QStringLiteral("task")), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT qty FROM task WHERE id = 1")), SqlValue(2));
    // The one entry is the delete of record 0 logged above, which also brought sync_log into being
    // so that the trigger could be attached.
    EXPECT_EQ(count(QStringLiteral("sync_log")), 1);

    // Inside a caller's transaction that rolls back, the write and its entry
    // go together; a successful write keeps both after reopening the file.
    EXPECT_THROW(withTransaction(exec(),
                                 [&] {
                                     // The update succeeds at this point but must stay part of the
                                     // caller's transaction. If it committed on its own, its row
                                     // and entry would survive the exception thrown next.
                                     repo().update(kTask, SqlValue(1), SqlRow{{QStringLiteral("qty"), SqlValue(6)}});
                                     throw StateError(QStringLiteral("caller gives up"));
                                 }),
                 StateError);
    EXPECT_EQ(count(QStringLiteral("sync_log")), 1);
    const qint64 id = repo().insert(kTask, SqlRow{{QStringLiteral("title"), SqlValue("kept")}});
    resetRepo();
    reopen();
    // Reading after the file was reopened proves that the insert and its entry were committed and
    // not just visible to the old connection.
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM task WHERE id = ?"), {id}), SqlValue("kept"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE record_id = ?"), {QString::number(id)}),
              SqlValue(1));
}

// Write texts are kept per table, key column and column set: each variant
// must still write its own columns, also after the registry entry is changed
// in place.
TEST_F(EntityRepoWriteTest, WritesFollowTheirColumnSetsAndTheCurrentKeyColumn) {
    seedCustomers();
    const QString customer = QStringLiteral("customer");
    // The two inserts pass the same columns in opposite order. If a kept text were reused without
    // regard to that order, name and city would change places and the second record would be named
    // Lund.
    const qint64 a = repo().insert(
        customer, SqlRow{{QStringLiteral("name"), SqlValue("Cato")}, {QStringLiteral("city"), SqlValue("Rome")}});
    const qint64 b = repo().insert(
        customer, SqlRow{{QStringLiteral("city"), SqlValue("Lund")}, {QStringLiteral("name"), SqlValue("Dag")}});
    const qint64 c = repo().insert(customer, SqlRow{{QStringLiteral("city"), SqlValue("Kiel")}});
    EXPECT_EQ(repo().update(customer, SqlValue(a), SqlRow{{QStringLiteral("city"), SqlValue("Pisa")}}), 1);
    EXPECT_EQ(
        repo().update(customer, SqlValue(b),
                      SqlRow{{QStringLiteral("name"), SqlValue("Dagny")}, {QStringLiteral("city"), SqlValue("Oslo")}}),
        1);
    EXPECT_EQ(
        repo().update(customer, SqlValue(c),
                      SqlRow{{QStringLiteral("city"), SqlValue("Oslo")}, {QStringLiteral("name"), SqlValue("Eir")}}),
        1);

    // The owner now keys customers by name: reads, updates and deletes go
    // by name, not by the id they went by before.
    entity(customer).primaryKey = QStringLiteral("name");
    EXPECT_EQ(repo().update(customer, SqlValue("Acme"), SqlRow{{QStringLiteral("city"), SqlValue("Pisa")}}), 1);
    // The old id, given as text, matches no name and so changes nothing.
    EXPECT_EQ(repo().update(customer, SqlValue(QString::number(a)), SqlRow{{QStringLiteral("city"), SqlValue("X")}}),
              0);
    EXPECT_EQ(repo().deleteRecord(customer, SqlValue("Borg")), 1);

    QStringList stored;
    for (const SqlRow& row : rows(QStringLiteral("SELECT id || ':' || name || ':' || city FROM customer ORDER BY id")))
        stored << row.at(0).toText();
    // Shows each value in its own column and the Borg row gone.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("1:Acme:Pisa"), QString::number(a) + QStringLiteral(":Cato:Pisa"),
                                   QString::number(b) + QStringLiteral(":Dagny:Oslo"),
                                   QString::number(c) + QStringLiteral(":Eir:Oslo")}));
    QStringList logged;
    for (const SqlRow& e : logEntries())
        logged << e[QStringLiteral("record_id")].toText() + QLatin1Char(' ') + e[QStringLiteral("data_json")].toText();
    // The last two entries identify records by name, the key in force when they were written. A
    // delete has no data, so its text ends right after the space.
    EXPECT_EQ(logged.mid(logged.size() - 2),
              (QStringList{QStringLiteral("Acme {\"city\":\"Pisa\"}"), QStringLiteral("Borg ")}));
}

// For two texts the exact characters count: "007" to "7" is written and logged although both read
// as 7. Only a number compared with a text is treated leniently.
TEST_F(EntityRepoWriteTest, ATextFieldChangesBetweenTextsThatReadAsTheSameNumber) {
    seedTasks();
    const std::pair<const char*, const char*> changes[] = {{"007", "7"}, {"1.50", "1.5"}, {" 5", "5"}};
    for (const auto& [from, to] : changes) {
        run(QStringLiteral("UPDATE task SET notes = ? WHERE id = 1"), {QString::fromUtf8(from)});
        const qint64 logged = logCount();
        EXPECT_EQ(repo().update(kTask, SqlValue(1), SqlRow{{QStringLiteral("notes"), SqlValue(QString::fromUtf8(to))}}),
                  1)
            << from;
        EXPECT_EQ(scalar(QStringLiteral("SELECT notes FROM task WHERE id = 1")), SqlValue(QString::fromUtf8(to)));
        EXPECT_EQ(logCount(), logged + 1);
    }
}

// A broken rule blocks every change it applies to, naming its condition;
// once it is switched off the later rules are in force as before.
TEST_F(EntityRepoWriteTest, ABrokenRuleSortedFirstBlocksAndTheLaterRulesStayInForce) {
    seedTasks();
    addRule(QString(), QStringLiteral("this is not sql"), QStringLiteral("malformed"), 0);
    addRule(QString(), QStringLiteral("no_such_column = 1"), QStringLiteral("unknown column"), 1);
    addRule(QString(), QStringLiteral(R"({t}."status" = 'closed')"), QStringLiteral("Closed"), 2);
    const QString notChecked = QStringLiteral(
        "An edit rule could not be checked, so the change was not saved: this is not sql \u2014 ");
    // Record 2 is closed and record 1 is open, yet both get the same answer, because the broken
    // rule comes first and checking stops there. The second broken rule is therefore not named.
    for (const qint64 id : {2, 1}) {
        const std::optional<QString> got = repo().checkRecordUpdateBlocked(kTask, SqlValue(id), {"title"});
        ASSERT_TRUE(got) << id;
        EXPECT_TRUE(got->startsWith(notChecked)) << got->toStdString();
    }
    EXPECT_EQ(repo().update(kTask, SqlValue(2), SqlRow{{QStringLiteral("title"), SqlValue("changed")}}), 0);
    EXPECT_EQ(repo().update(kTask, SqlValue(1), SqlRow{{QStringLiteral("title"), SqlValue("changed")}}), 0);
    // Both broken rules have to be switched off; either one alone would still block.
    run(QStringLiteral("UPDATE meta_rule SET enabled = 0 WHERE message IN ('malformed', 'unknown column')"));
    EXPECT_EQ(repo().checkRecordUpdateBlocked(kTask, SqlValue(2), {"title"}), QStringLiteral("Closed"));
    EXPECT_EQ(repo().checkRecordUpdateBlocked(kTask, SqlValue(1), {"title"}), std::nullopt);
    EXPECT_EQ(repo().update(kTask, SqlValue(2), SqlRow{{QStringLiteral("title"), SqlValue("changed")}}), 0);
    EXPECT_EQ(repo().update(kTask, SqlValue(1), SqlRow{{QStringLiteral("title"), SqlValue("changed")}}), 1);
}

// A device id counts as registered only from 1 to 2147483647. With 31 bits shifted up by 32, the
// id stays a positive 64-bit integer.
TEST_F(EntityRepoWriteTest, DeviceIdsOutsideThe31BitRangeCountAsUnregistered) {
    link();
    struct Case {
        const char* device;
        std::optional<qint64> firstId;  // none: the registration error
    };
    // The largest device gives 9223372032559808513 as its first id, still below the qint64 limit.
    // The refused values also cover ids that would look valid if cut to 32 bits: 4294967297 would
    // turn into 1.
    const Case cases[] = {
        {"1", (1LL << 32) + 1},       {"2147483647", (2147483647LL << 32) + 1},
        {"2147483648", std::nullopt}, {"4294967295", std::nullopt},
        {"4294967296", std::nullopt}, {"4294967297", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        for (const QString& key : m_prefs.keys()) m_prefs.remove(key);
        m_prefs.setString(kDeviceKey, QLatin1String(c.device));
        const SqlRow title{{QStringLiteral("title"), SqlValue("x")}};
        if (c.firstId) {
            EXPECT_EQ(repo().insert(kTask, title), *c.firstId);
        } else {
            EXPECT_EQ(errorText([&] { repo().insert(kTask, title); }),
                      QStringLiteral("Cloud device id is not registered. Open Cloud settings and reconnect account."));
        }
    }
    // No tasks are seeded here, so the two rows are the inserts of the two accepted devices.
    EXPECT_EQ(count(QStringLiteral("task")), 2);
}

// No such entity exists and no device is registered, so a write that looked at either first would
// fail with another text. Getting the block reason from each of the three writes fixes the order
// of the checks.
TEST_F(EntityRepoWriteTest, TheWriteBlockIsCheckedBeforeTheEntity) {
    link();
    setAppMeta(QStringLiteral("cloud_write_blocked"), QStringLiteral("1"));
    setAppMeta(QStringLiteral("cloud_write_block_reason"), QStringLiteral("maintenance"));
    const QString unknown = QStringLiteral("no_such_entity");
    const SqlRow row{{QStringLiteral("title"), SqlValue("x")}};
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { repo().insert(unknown, row); }, [&] { repo().update(unknown, SqlValue(1), row); },
             [&] { repo().deleteRecord(unknown, SqlValue(1)); }})
        EXPECT_EQ(errorText(write), QStringLiteral("maintenance"));
}
