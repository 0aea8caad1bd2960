/*
 * Feeds JSON nested far too deep to the builder's and the cloud side's readers and checks that
 * each one reports it as unreadable, without overflowing the stack or keeping a part of it. The
 * database tests write the text through BuilderRepo and read it back through the row types. The
 * code pane test hands it straight to the parsers, and the preferences test goes through an
 * in-memory store. Each check is a lambda returning a string: an empty one means it held, any
 * other says what was wrongly read.
 */
#include "application/builder/action_step_reader.h"
#include "application/builder/builder_repo.h"
#include "application/builder/builder_row_values.h"
#include "application/builder/builder_rule_row.h"
#include "application/builder/field_code.h"
#include "application/builder/form_action_code.h"
#include "application/builder/rule_code.h"
#include "application/cloud/account_credentials.h"
#include "application/cloud/account_plan_cache.h"
#include "application/cloud/pending_cloud_links.h"
#include "application/cloud/unconfirmed_cloud_uploads.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "support/in_child_process.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace builder;

namespace {

// Keep this above kDeepThenMore, which is built from it at start-up. Namespace-scope strings in
// one source file are initialised in the order they are written, so the other order would splice
// in a string not yet constructed.
const std::string kDeep = deepJsonArrays(100000);
// A deep member followed by another: the parser copies the deep value when
// the object grows.
const std::string kDeepThenMore = R"({"a":)" + kDeep + R"(,"b":1})";

// The builder's stored texts in an encrypted database file, read as the
// builder reads them; each case runs in a child process so that a stack
// overflow fails that case alone.
class StoredJsonDepthTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("stored.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        // The tables have to exist before createEntity can add its row, and "orders" is the entity
        // key that the action and rule rows in the tests are stored under.
        MetaRepo(*m_exec).ensureSchema();
        BuilderRepo(*m_exec).createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"),
                                          false);
    }
    void TearDown() override {
        // The executor was built on *m_db, so it goes first. Leaving this to the destructors would
        // reverse the order, because m_db is declared last and is therefore destroyed first.
        m_exec.reset();
        m_db->dispose();
    }
    BuilderRepo repo() { return BuilderRepo(*m_exec); }

    std::unique_ptr<Sqlite3Executor> m_exec;
    std::shared_ptr<SqliteDb> m_db;
};

// meta_action.actions_json as the rules tab and the form button dialogs read
// it: the row reads as unreadable steps, with nothing taken from it.
TEST_F(StoredJsonDepthTest, StoredActionStepsNestedTooDeepReadAsUnreadable) {
    // The deep value sits in a different place each time: before sound insert members, inside the
    // insert fields, and as the whole text. In the first two a reader that kept what it could
    // would still find the entity "letters".
    const struct {
        const char* name;
        std::string steps;
    } cases[] = {
        {"a deep label followed by more members",
         R"([{"_label":)" + kDeep + R"(,"_insert_entity":"letters","_insert_fields":{"to":"1"}}])"},
        {"deep insert fields", R"([{"_insert_entity":"letters","_insert_fields":{"to":)" + kDeep + R"(},"n":1}])"},
        {"deep arrays", kDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HOLDS_IN_CHILD_PROCESS([&]() -> std::string {
            // The same entity and rule id are used in each case, so the upsert leaves one row even
            // if an earlier case's row is still in the file.
            repo().upsertActionRule(QStringLiteral("orders"), QStringLiteral("rule_create_1"), QStringLiteral("create"),
                                    QString::fromStdString(c.steps), std::nullopt, 1);
            const SqlRows rows = repo().listActionRules(QStringLiteral("orders"));
            if (rows.size() != 1) return "the row was not stored";
            const ActionRuleRow row = ActionRuleRow::fromRow(rows.front());
            std::string out;
            // Findings are appended rather than returned at once, so a single failure names all
            // the readers that accepted the text.
            if (ActionStepReader::readable(row.actionsJson)) out += "readable; ";
            if (ActionStepReader::extractActionRuleInfo(row.actionsJson)) out += "rule info read; ";
            if (ActionStepReader::extractInsertActionInfo(rows, row.actionId)) out += "insert info read; ";
            if (ActionStepReader::extractActionInfo(rows, row.actionId)) out += "fill info read; ";
            return out;
        });
    }
}

// meta_rule.excluded_fields and a stored name list: nested too deep, no
// names at all.
TEST_F(StoredJsonDepthTest, StoredNameListsNestedTooDeepGiveNoNames) {
    EXPECT_HOLDS_IN_CHILD_PROCESS([&]() -> std::string {
        // The sound name "code" comes before the deep value, so a reader that returned what it had
        // collected so far would be caught by the isEmpty check below.
        repo().insertRule(QStringLiteral("orders"), QStringLiteral("record"), std::nullopt,
                          QString::fromStdString(R"(["code",)" + kDeep + "]"), QStringLiteral("1"), std::nullopt,
                          true, 1);
        const SqlRows rows = repo().listRules(QStringLiteral("orders"));
        if (rows.size() != 1) return "the rule was not stored";
        const RuleRow rule = RuleRow::fromRow(rows.front());
        if (!rule.excludedFields.isEmpty()) return "exceptions read: " + rule.excludedFields.join(',').toStdString();
        // An unreadable list must give a result that tests false, not a list holding "a".
        if (rowvalue::jsonArray(SqlValue(QString::fromStdString("[\"a\"," + kDeep + "]"))))
            return "a deep name list read";
        return {};
    });
}

// Code typed or pasted in a builder dialog's Code pane.
TEST(StoredJsonDepthCodeTest, CodeNestedTooDeepIsNotJson) {
    EXPECT_HOLDS_IN_CHILD_PROCESS([]() -> std::string {
        // The members around the deep one are ordinary text values, leaving the nesting as the
        // reason to refuse the code.
        const QString code = QString::fromStdString(R"({"label":"L","x":)" + kDeep + R"(,"when":"1"})");
        std::string out;
        if (FieldCode::parse(code, EditFieldSettings{}, {}).error != FieldCodeError::jsonFormat)
            out += "field code read; ";
        const auto rule = RuleCode::parseRuleCode(code, RuleForm{});
        // The parser returns either a form or an error. The alternative is tested first because
        // std::get throws when the variant holds the other one. The exact error matters too: a
        // refusal for another reason counts as a failure here.
        if (!std::holds_alternative<RuleCodeError>(rule) || std::get<RuleCodeError>(rule) != RuleCodeError::notJson)
            out += "rule code read; ";
        const auto action =
            FormActionCode::parseActionCode(code, FormActionForm{}, [](const QString&) { return QString(); });
        if (!std::holds_alternative<FormActionCodeError>(action) ||
            std::get<FormActionCodeError>(action) != FormActionCodeError::notJson)
            out += "action code read; ";
        return out;
    });
}

// Preferences holding a deep text read as none stored, like any other
// malformed text.
TEST(StoredJsonDepthPreferencesTest, PreferencesNestedTooDeepReadAsNone) {
    // The plan cache derives its key from the account, so the key in the table and the later
    // lookup must use the same one. The lambda captures its own copy.
    AccountCredentials account;
    account.base = QStringLiteral("https://eu.example/api");
    account.email = QStringLiteral("ann@x.io");
    const struct {
        const char* name;
        QString key;
        // Returns true when the store's reader got anything at all out of the text, which is the
        // failing outcome.
        std::function<bool(PreferenceStore&)> readsSomething;
    } cases[] = {
        {"list of databases", QString::fromLatin1(LastDbStore::kDbListKey),
         [](PreferenceStore& prefs) { return !LastDbStore(prefs).loadDbList().isEmpty(); }},
        {"pending cloud links", PendingCloudLinks::kPreferenceKey,
         [](PreferenceStore& prefs) { return !PendingCloudLinks(prefs).load().isEmpty(); }},
        {"unconfirmed uploads", UnconfirmedCloudUploads::kPreferenceKey,
         [](PreferenceStore& prefs) {
             return UnconfirmedCloudUploads(prefs).read(QStringLiteral("/x/a.bq")).has_value();
         }},
        {"account plan cache", AccountPlanCache::cacheKey(account),
         [account](PreferenceStore& prefs) { return AccountPlanCache(prefs).cached(account).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HOLDS_IN_CHILD_PROCESS([&]() -> std::string {
            MemoryPreferenceStore prefs;
            // The list of databases gets an array and the others an object keyed by path.
            // "/x/a.bq" is the path the unconfirmed uploads case asks for, so its entry is present
            // and only its content is unreadable. The second path makes the outer object grow
            // after the deep member as well.
            const std::string text = c.key == QLatin1String(LastDbStore::kDbListKey)
                                         ? "[" + kDeepThenMore + "]"
                                         : R"({"/x/a.bq":)" + kDeepThenMore + R"(,"/x/b.bq":{}})";
            prefs.setString(c.key, QString::fromStdString(text));
            return c.readsSomething(prefs) ? std::string("something was read") : std::string();
        });
    }
}

}  // namespace
