// Long texts in the calendar, booking and builder definitions, read by the
// program's own readers: a text past its column's bound is refused with an
// error naming the table, the column, the row and the limit; a stored value
// quoted in an error is quoted short; the error text a screen shows stays
// short, whatever the file holds.
#include "application/builder/builder_meta_snapshot.h"
#include "application/builder/builder_repo.h"
#include "application/builder/builder_rule_row.h"
#include "application/calendar/calendar_repo.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "core/errors/app_exception.h"
#include "core/utils/elided_quote.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/sqlite/error_text.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class DefinitionTextBoundsTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        CalendarRepo(exec()).ensureSchema();
        ResourceRuleRepo(exec()).ensureSchema();
        exec().rawUpdate(QStringLiteral(
            "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
            "VALUES('e', 'e', 'E', 'id', 'id');"
            "INSERT INTO meta_field(id, entity_key, name, label, type) VALUES(5, 'e', 'starts_at', 'S', 'datetime');"
            "INSERT INTO meta_action(id, entity_key, action_id, event, actions_json) "
            "VALUES(6, 'e', 'a', 'create', '[]');"
            "INSERT INTO calendar_view(id, name) VALUES(3, 'V');"
            "INSERT INTO calendar_source(id, calendar_view_id, entity_key, start_field, title_template) "
            "VALUES(4, 3, 'e', 'starts_at', 'T');"
            "INSERT INTO resource_rule(id, name, entity_key, start_field) VALUES(8, 'R', 'e', 'starts_at');"
            "INSERT INTO resource_rule_item(id, rule_id, resource_entity_key, resource_field) "
            "VALUES(9, 8, 'room', 'room_id');"));
    }

    // The error of `read`, or an empty text and a failure when it reads.
    template <typename Error>
    std::optional<Error> failureOf(const std::function<void()>& read) {
        try {
            read();
        } catch (const Error& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "the read succeeded";
        return std::nullopt;
    }
};

struct ReaderCase {
    const char* what;
    const char* table;
    const char* column;
    // The row's name in the error, and its condition.
    const char* row;
    const char* where;
    std::function<void(DbExecutor&)> read;
};

const std::vector<ReaderCase>& readerCases() {
    static const std::vector<ReaderCase> cases{
        {"the calendar over a duration field", "calendar_source", "duration_field", "4", "id = 4",
         [](DbExecutor& db) { CalendarRepo(db).listCalendarViews(); }},
        {"the calendar over its range length", "calendar_view", "range_duration_minutes", "3", "id = 3",
         [](DbExecutor& db) { CalendarRepo(db).listCalendarViews(); }},
        {"the calendar over a source's end field", "calendar_source", "end_field", "4", "id = 4",
         [](DbExecutor& db) { CalendarRepo(db).listCalendarSources(3); }},
        {"the calendar builder over a view's name", "calendar_view", "name", "3", "id = 3",
         [](DbExecutor& db) { CalendarRepo(db).listCalendarViews(); }},
        {"the booking rules over a capacity", "resource_rule_item", "capacity", "9", "id = 9",
         [](DbExecutor& db) { ResourceRuleRepo(db).listRules(); }},
        {"the booking rules over a start field", "resource_rule", "start_field", "8", "id = 8",
         [](DbExecutor& db) { ResourceRuleRepo(db).listRulesForEntity(QStringLiteral("e")); }},
        {"the builder over an action's order", "meta_action", "sort_order", "6", "id = 6",
         [](DbExecutor& db) { BuilderRepo(db).listActionRules(QStringLiteral("e")); }},
        {"the builder's snapshot over a field label", "meta_field", "label", "5", "id = 5",
         [](DbExecutor& db) {
             BuilderRepo repo(db);
             builder::BuilderMetaSnapshot::load(repo);
         }},
        {"the registry over an entity title", "meta_entity", "title", "\"e\"", "entity_key = 'e'",
         [](DbExecutor& db) { MetaRepo(db).loadRegistry(); }},
    };
    return cases;
}

}  // namespace

TEST_F(DefinitionTextBoundsTest, EachReaderRefusesATextPastItsBoundByName) {
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.what);
        const qsizetype limit = StoredTextBound::limitOf(QLatin1String(c.column));
        const QString update = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3")
                                   .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(c.where));
        const SqlValue before = scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                           .arg(QLatin1String(c.column), QLatin1String(c.table),
                                                QLatin1String(c.where)));
        // Letters: a column of numbers keeps them as text.
        // 4 MB, as a file from outside may hold it.
        exec().rawUpdate(update, {QString(4'000'000, QLatin1Char('x'))});
        const auto refused = failureOf<StoredTextTooLong>([&] { c.read(exec()); });
        if (refused) {
            EXPECT_EQ(refused->table(), QLatin1String(c.table));
            EXPECT_EQ(refused->column(), QLatin1String(c.column));
            EXPECT_EQ(refused->row(), QLatin1String(c.row));
            EXPECT_EQ(refused->limit(), limit);
            EXPECT_LT(errorText(*refused).size(), 200) << qPrintable(errorText(*refused));
        }
        // One past the bound is refused as well; at the bound it is read
        // (or refused for its form, not its length).
        exec().rawUpdate(update, {QString(limit + 1, QLatin1Char('x'))});
        EXPECT_TRUE(failureOf<StoredTextTooLong>([&] { c.read(exec()); }));
        exec().rawUpdate(update, {QString(limit, QLatin1Char('x'))});
        try {
            c.read(exec());
        } catch (const StoredTextTooLong& e) {
            ADD_FAILURE() << "a text at the bound was refused: " << e.what();
        } catch (const std::exception& e) {
            EXPECT_LT(errorText(e).size(), 300) << qPrintable(errorText(e));
        }
        exec().rawUpdate(update, {before});
    }
}

TEST_F(DefinitionTextBoundsTest, ANumberColumnHoldingWordsIsNamedWithItsValue) {
    // Under the bound, but not a number: the readers name the column and
    // quote the value (short, as every text in such a column is).
    const QString words = QStringLiteral("not a number ") + QString(50, QLatin1Char('x'));
    ASSERT_LE(words.size(), StoredTextBound::kNumberChars);
    struct Case {
        const char* what;
        const char* sql;
        std::function<void(DbExecutor&)> read;
    };
    const Case cases[] = {
        {"calendar view", "UPDATE calendar_view SET range_duration_minutes = ?",
         [](DbExecutor& db) { CalendarRepo(db).listCalendarViews(); }},
        {"booking item", "UPDATE resource_rule_item SET capacity = ?",
         [](DbExecutor& db) { ResourceRuleRepo(db).listRules(); }},
        {"builder action", "UPDATE meta_action SET sort_order = ?",
         [](DbExecutor& db) {
             for (const SqlRow& row : BuilderRepo(db).listActionRules(QStringLiteral("e")))
                 builder::ActionRuleRow::fromRow(row);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec().rawUpdate(QString::fromLatin1(c.sql), {words});
        const auto failure = failureOf<FormatException>([&] { c.read(exec()); });
        if (!failure) continue;
        const QString shown = errorText(*failure);
        EXPECT_TRUE(shown.contains(QStringLiteral("not a number xxx"))) << qPrintable(shown);
        EXPECT_LT(shown.size(), 200) << qPrintable(shown);
    }
}

namespace {

struct WriteCase {
    const char* what;
    const char* table;
    const char* column;
    // Writes `text` where the column takes it.
    std::function<void(DbExecutor&, const QString& text)> write;
    // What the program's reader gives back of the column after the write.
    std::function<QString(DbExecutor&)> readBack;
};

const std::vector<WriteCase>& writeCases() {
    static const std::vector<WriteCase> cases{
        {"the builder's new field label", "meta_field", "label",
         [](DbExecutor& db, const QString& text) {
             BuilderRepo(db).createField(QStringLiteral("e"), QStringLiteral("e"), QStringLiteral("written"), text,
                                         QStringLiteral("text"), 9, false, false);
         },
         [](DbExecutor& db) {
             for (const SqlRow& row : BuilderRepo(db).listFields(QStringLiteral("e")))
                 if (row.value(QStringLiteral("name")).toText() == QLatin1String("written"))
                     return row.value(QStringLiteral("label")).toText();
             return QString();
         }},
        {"the builder's form section label", "meta_form_layout_item", "label",
         [](DbExecutor& db, const QString& text) {
             BuilderRepo(db).createFormLayoutItem(QStringLiteral("e"), QStringLiteral("section"), text, 1, false);
         },
         [](DbExecutor& db) {
             const SqlRows rows = BuilderRepo(db).listFormLayoutItems(QStringLiteral("e"));
             return rows.empty() ? QString() : rows.back().value(QStringLiteral("label")).toText();
         }},
        {"the calendar builder's view name", "calendar_view", "name",
         [](DbExecutor& db, const QString& text) { CalendarRepo(db).createCalendarView(text); },
         [](DbExecutor& db) { return CalendarRepo(db).listCalendarViews().back().name; }},
        {"the booking rules page's rule name", "resource_rule", "name",
         [](DbExecutor& db, const QString& text) {
             ResourceRuleRepo(db).createRule(text, QStringLiteral("e"), QStringLiteral("starts_at"), std::nullopt,
                                             std::nullopt, true, ResourceConflictPolicy::Blocking);
         },
         [](DbExecutor& db) { return ResourceRuleRepo(db).listRules().back().name; }},
        {"the booking rules page's start field", "resource_rule", "start_field",
         [](DbExecutor& db, const QString& text) {
             ResourceRuleRepo(db).createRule(QStringLiteral("R2"), QStringLiteral("e"), text, std::nullopt,
                                             std::nullopt, true, ResourceConflictPolicy::Blocking);
         },
         [](DbExecutor& db) {
             for (const ResourceRuleMeta& rule : ResourceRuleRepo(db).listRules())
                 if (rule.name == QLatin1String("R2")) return rule.startField;
             return QString();
         }},
    };
    return cases;
}

}  // namespace

// A text the builder, the calendar builder or the booking rules page would
// store past its column's bound is refused before anything is written, by
// the same bound the readers keep, with a short message that names the
// column; at the bound it is stored and read back whole.
TEST_F(DefinitionTextBoundsTest, EachWriterRefusesATextPastTheBoundItsReaderKeeps) {
    // The table a new field's column is added to.
    exec().rawUpdate(QStringLiteral("CREATE TABLE e (id INTEGER PRIMARY KEY, starts_at TEXT)"));
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.what);
        const qsizetype limit = StoredTextBound::limitOf(QLatin1String(c.column));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table));
        const SqlValue before = scalar(count);
        const auto refused = failureOf<StoredTextTooLong>(
            [&] { c.write(exec(), QString(limit + 1, QLatin1Char('x'))); });
        if (refused) {
            EXPECT_TRUE(refused->isWrite());
            EXPECT_EQ(refused->table(), QLatin1String(c.table));
            EXPECT_EQ(refused->column(), QLatin1String(c.column));
            EXPECT_EQ(refused->limit(), limit);
            const QString shown = errorText(*refused);
            EXPECT_TRUE(shown.contains(QStringLiteral("nothing was saved"))) << qPrintable(shown);
            EXPECT_LT(shown.size(), 200) << qPrintable(shown);
        }
        EXPECT_EQ(scalar(count), before) << "nothing is written";

        // At the bound: stored, and the reader takes it whole.
        const QString atBound(limit, QLatin1Char('y'));
        c.write(exec(), atBound);
        EXPECT_EQ(c.readBack(exec()), atBound);
    }
}
