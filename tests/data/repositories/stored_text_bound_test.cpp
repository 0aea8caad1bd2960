// Texts of the metadata tables read through their bound: the registry
// refuses a value longer than its column allows with an error that names the
// table, the column, the row and the limit and quotes nothing of the value;
// a value at the limit loads whole.
#include "core/utils/elided_quote.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/sqlite/error_text.h"
#include "meta_repo_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One entity and one field, the rows the UPDATE statements of the cases change. The field's id is
// set to 7 because errors name a field's row by its id, while an entity's row is named by its key
// in quotes.
const char* kBase =
    "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES('e', 'e', 'E', 'id', 'id');"
    "INSERT INTO meta_field(id, entity_key, name, label, type, sort_order) VALUES(7, 'e', 'f', 'F', 'text', 1);";

// A case is run twice with the same `sql`, first with a value of exactly the column's limit, then
// with one character more. `value` builds both texts, and `read` fetches the accepted one back out
// of the registry.
struct BoundCase {
    const char* what;
    const char* table;
    const char* column;
    // The row's name in the error.
    const char* row;
    // Sets the column to ?1 (a text of the length under test).
    const char* sql;
    // The text of `length` characters stored.
    std::function<QString(qsizetype length)> value;
    // What the registry holds of it when it is accepted.
    std::function<QString(const EntityMeta&)> read;
};

QString letters(qsizetype length) { return QString(length, QLatin1Char('a')); }

// The brackets and quotes take four characters, so the stored text has exactly `length`: a length
// of 10 gives six letters. It has to be at least 4.
QString jsonList(qsizetype length) {
    return QStringLiteral("[\"") + QString(length - 4, QLatin1Char('a')) + QStringLiteral("\"]");
}

const std::vector<BoundCase>& boundCases() {
    static const std::vector<BoundCase> cases{
        {"an entity title", "meta_entity", "title", "\"e\"", "UPDATE meta_entity SET title = ?1", letters,
         [](const EntityMeta& e) { return e.title; }},
        {"a field label", "meta_field", "label", "7", "UPDATE meta_field SET label = ?1", letters,
         [](const EntityMeta& e) { return e.field(QStringLiteral("f")).label; }},
        {"a field label in Cyrillic, two bytes a character", "meta_field", "label", "7",
         "UPDATE meta_field SET label = ?1",
         [](qsizetype length) { return QString(length, QChar(0x0436)); },
         [](const EntityMeta& e) { return e.field(QStringLiteral("f")).label; }},
        {"a field label of emoji, two units a character", "meta_field", "label", "7",
         "UPDATE meta_field SET label = ?1",
         [](qsizetype length) {
             // The emoji is two UTF-16 units, so a length of 5 gives two emoji and one letter.
             // This shows that the bound counts units: with a label limit of 4096, the refused
             // text has 4097 units but only 2049 code points.
             QString text = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(length / 2);
             if (length % 2) text += QLatin1Char('a');
             return text;
         },
         [](const EntityMeta& e) { return e.field(QStringLiteral("f")).label; }},
        {"a default sort field", "meta_entity", "default_sort_field", "\"e\"",
         "UPDATE meta_entity SET default_sort_field = ?1", letters,
         [](const EntityMeta& e) { return e.defaultSort.field; }},
        {"a number stored as text", "meta_field", "sort_order", "7", "UPDATE meta_field SET sort_order = ?1",
         // Letters: digits in a number column are stored as a number.
         [](qsizetype length) { return QString(length, QLatin1Char('x')); },
         [](const EntityMeta&) { return QString(); }},
        {"a formula", "meta_formula", "select_expr", "1",
         "INSERT OR REPLACE INTO meta_formula(id, entity_key, field_name, select_expr) VALUES(1, 'e', 'f', ?1)",
         [](qsizetype length) { return QStringLiteral("1+") + QString(length - 2, QLatin1Char('1')); },
         [](const EntityMeta& e) { return e.formulas.value(QStringLiteral("f")).selectExpr; }},
        {"a JSON list", "meta_entity", "search_fields", "\"e\"", "UPDATE meta_entity SET search_fields = ?1",
         jsonList, [](const EntityMeta& e) { return QStringLiteral("[\"") + e.searchFields.value(0) + "\"]"; }},
    };
    return cases;
}

}  // namespace

// The limit is asked from StoredTextBound by column name, so the cases follow a changed limit
// without edits. The texts are written with plain SQL, which leaves the refusal to loadRegistry().
TEST_F(MetaRepoTest, TextsPastTheirBoundAreRefusedByNameAndTextsAtItLoadWhole) {
    for (const BoundCase& c : boundCases()) {
        SCOPED_TRACE(c.what);
        repo().ensureSchema();
        // The cases' UPDATE statements have no WHERE clause and the base rows have fixed keys, so
        // each case has to begin with emptied tables.
        exec(QStringLiteral("DELETE FROM meta_entity; DELETE FROM meta_field; DELETE FROM meta_formula;"));
        exec(QString::fromLatin1(kBase));
        const qsizetype limit = StoredTextBound::limitOf(QLatin1String(c.column));

        exec(QString::fromLatin1(c.sql), {c.value(limit)});
        const MetaRegistry registry = repo().loadRegistry();
        ASSERT_TRUE(registry.contains(QStringLiteral("e")));
        // An empty text means there is nothing to compare: letters in sort_order have no text form
        // in the registry, so that case only proves that a value at the limit loads.
        if (const QString kept = c.read(registry.value(QStringLiteral("e"))); !kept.isEmpty()) {
            EXPECT_EQ(kept, c.value(limit));
        }

        // Overwrites the accepted value. The formula case can run twice as well, because its
        // INSERT OR REPLACE reuses row id 1.
        exec(QString::fromLatin1(c.sql), {c.value(limit + 1)});
        try {
            repo().loadRegistry();
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "a text one past the limit loaded";
        } catch (const StoredTextTooLong& e) {
            EXPECT_EQ(e.table(), QLatin1String(c.table));
            EXPECT_EQ(e.column(), QLatin1String(c.column));
            EXPECT_EQ(e.row(), QLatin1String(c.row));
            EXPECT_EQ(e.limit(), limit);
            const QString shown = errorText(e);
            EXPECT_TRUE(shown.contains(QStringLiteral("%1.%2").arg(QLatin1String(c.table), QLatin1String(c.column))))
                << qPrintable(shown);
            EXPECT_TRUE(shown.contains(QString::number(limit))) << qPrintable(shown);
            // A label one past its limit has 4097 characters, so a message this short cannot be
            // quoting it.
            EXPECT_LT(shown.size(), 200);
        }
    }
}

TEST_F(MetaRepoTest, AHugeKeyIsNamedShortInTheRefusal) {
    repo().ensureSchema();
    // The key is both the oversized value and the name of its row, so naming the row in full would
    // put four million characters into the error.
    const QString key(4'000'000, QLatin1Char('k'));
    exec(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                        "VALUES(?1, 't', 'T', 'id', 'id')"),
         {key});
    try {
        repo().loadRegistry();
        FAIL() << "a 4 MB entity key loaded";
    } catch (const StoredTextTooLong& e) {
        EXPECT_EQ(e.column(), QStringLiteral("entity_key"));
        // The two extra characters are the quote marks around a key used as a row name, as in "e"
        // with its quotes.
        EXPECT_LE(e.row().size(), ElidedQuote::kQuoteChars + 2);
        EXPECT_LT(errorText(e).size(), 300);
    }
}

// Walks the schema that ensureSchema() creates, so a metadata column added without a bound fails
// here by table and column name.
TEST_F(MetaRepoTest, EveryColumnOfTheMetadataTablesHasItsOwnBound) {
    repo().ensureSchema();
    const SqlRows tables = db().rawQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'meta\\_%' ESCAPE '\\'"));
    // In LIKE an underscore matches any character, hence the escape in the query. The fixed count
    // also guards the loop below against passing on an empty list; adding or removing a metadata
    // table means changing it.
    ASSERT_EQ(tables.size(), 14u);
    for (const SqlRow& table : tables)
        for (const QString& column : db().schemaOf(table.at(0).toText())->ordinaryColumnNames())
            EXPECT_TRUE(StoredTextBound::knows(column)) << qPrintable(table.at(0).toText() + "." + column);
    // What a name means is the same in every table: the bounds by kind.
    EXPECT_EQ(StoredTextBound::limitOf(QStringLiteral("title")), StoredTextBound::kLabelChars);
    EXPECT_EQ(StoredTextBound::limitOf(QStringLiteral("start_field")), StoredTextBound::kNameChars);
    EXPECT_EQ(StoredTextBound::limitOf(QStringLiteral("capacity")), StoredTextBound::kNumberChars);
    EXPECT_EQ(StoredTextBound::limitOf(QStringLiteral("join_sql")), StoredTextBound::kSqlChars);
    EXPECT_EQ(StoredTextBound::limitOf(QStringLiteral("card_json")), StoredTextBound::kJsonChars);
}

TEST_F(MetaRepoTest, SqliteQuotingAStoredNameIsShownShort) {
    // SQLite's own message quotes the column reference in full.
    const QString name(30'000, QLatin1Char('c'));
    // The table must exist, or SQLite would complain of a missing table instead of the column.
    exec(QStringLiteral("CREATE TABLE t(a)"));
    try {
        // Brackets force the name to be an identifier. SQLite may take an unknown name in double
        // quotes as a string literal, and then the query would succeed.
        db().rawQuery(QStringLiteral("SELECT [%1] FROM t").arg(name));
        FAIL() << "an unknown column was read";
    } catch (const std::exception& e) {
        const QString shown = errorText(e);
        EXPECT_TRUE(shown.contains(QStringLiteral("no such column"))) << qPrintable(shown);
        EXPECT_LE(shown.size(), ElidedQuote::kMessageChars);
        // The name has no spaces, so quoted whole it would be a single word of 30,000 characters.
        // Checking word by word shows that the name itself was shortened, not just the message
        // around it.
        for (const QString& word : shown.split(QLatin1Char(' ')))
            EXPECT_LE(word.size(), ElidedQuote::kQuoteChars);
    }
}

// A write's values are checked each against the column the statement binds
// it to: the columns of an INSERT's list by their place among the values
// (literals between them included), those of an UPDATE's SET by name; a
// value the statement binds to no column of its own (a condition's, an
// expression's) gets the widest limit.
TEST(StoredTextBoundWriteTest, EachValueIsCheckedAgainstTheColumnItIsWrittenTo) {
    // Six columns but five placeholders: is_nullable gets the literal 1. The fifth argument
    // therefore belongs to sort_order, and counting placeholders alone would check it against
    // is_nullable.
    const QString insertField = QStringLiteral(
        "INSERT INTO meta_field (entity_key, name, label, type, is_nullable, sort_order) VALUES (?, ?, ?, ?, 1, ?)");
    // The five arguments go, in order, to name, range_duration_minutes, the COALESCE expression,
    // the id condition and the name condition. Only the first two are bound straight to a column.
    const QString updateView = QStringLiteral(
        "UPDATE calendar_view SET name = ?, default_mode = 'week', range_duration_minutes = ?, "
        "slot_minutes = COALESCE(?, 30) WHERE id = ? AND name <> ?");
    const QString upsertAction = QStringLiteral(
        "INSERT INTO meta_action (entity_key, action_id, event, actions_json) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(entity_key, action_id) DO UPDATE SET actions_json = excluded.actions_json");
    const auto text = [](qsizetype length) { return SqlValue(QString(length, QLatin1Char('a'))); };
    struct Case {
        const char* what;
        QString sql;
        SqlArgs args;
        // The table and column refused; none when the write passes.
        const char* table;
        // Empty, not null, when the write is refused for a value that belongs to no column: the
        // table is still named.
        const char* column;
    };
    // The same 4097 characters are refused as a label but pass inside COALESCE, where the widest
    // limit, kJsonChars, holds. Likewise a name of 2049 is refused in calendar_view, while 5000
    // pass in view_preset, whose texts are not checked here.
    const Case cases[] = {
        {"a label at its bound after names at theirs", insertField,
         {text(2048), text(2048), text(4096), text(2048), text(64)}, nullptr, nullptr},
        {"a label past its bound", insertField, {text(1), text(1), text(4097), text(1), text(1)}, "meta_field",
         "label"},
        {"a name past its bound", insertField, {text(1), text(2049), text(1), text(1), text(1)}, "meta_field",
         "name"},
        {"an order after a literal, past a number's bound", insertField,
         {text(1), text(1), text(1), text(1), text(65)}, "meta_field", "sort_order"},
        {"a view's name past its bound", updateView, {text(2049), text(1), text(1), 3, text(1)}, "calendar_view",
         "name"},
        {"a range length past a number's bound", updateView, {text(1), text(65), text(1), 3, text(1)},
         "calendar_view", "range_duration_minutes"},
        {"a value inside an expression gets the widest bound", updateView,
         {text(1), text(1), text(4097), 3, text(1)}, nullptr, nullptr},
        {"a condition's value gets the widest bound", updateView, {text(1), text(1), text(1), 3, text(70'000)},
         nullptr, nullptr},
        {"past the widest bound even in a condition", updateView,
         {text(1), text(1), text(1), 3, text(StoredTextBound::kJsonChars + 1)}, "calendar_view", ""},
        {"an upsert's steps at the JSON bound", upsertAction,
         {text(1), text(1), text(1), text(StoredTextBound::kJsonChars)}, nullptr, nullptr},
        {"an upsert's event past a name's bound", upsertAction, {text(1), text(1), text(2049), text(2)},
         "meta_action", "event"},
        {"a write of a user's saved view is not a definition's",
         QStringLiteral("UPDATE \"view_preset\" SET \"name\" = ? WHERE \"id\" = ?"), {text(5000), 1}, nullptr,
         nullptr},
        {"quoted names as the reference maintenance writes them",
         QStringLiteral("UPDATE \"meta_rule\" SET \"field_name\" = ? WHERE \"id\" = ?"), {text(2049), 1},
         "meta_rule", "field_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            StoredTextBound::checkWrite(c.sql, c.args);
            EXPECT_EQ(c.table, nullptr) << "the write passed";
        } catch (const StoredTextTooLong& e) {
            // Stops a refusal that was not expected before the null table name is turned into a
            // string below.
            ASSERT_NE(c.table, nullptr) << e.what();
            // Reading the registry throws the same exception type, so this flag is what tells a
            // refused write from a refused read.
            EXPECT_TRUE(e.isWrite());
            EXPECT_EQ(e.table(), QLatin1String(c.table));
            EXPECT_EQ(e.column(), QLatin1String(c.column));
        }
    }
}
