/*
 * Tests how a record's fields are turned into the texts a calendar card shows, including values
 * reached through lookups into other tables. The fixture fills the linked tables and an in-memory
 * registry, while the visits themselves are handed in as rows and never stored. Single rows set
 * the expected texts; the batch and table forms must then give the same texts with few queries,
 * which a counting executor measures. The last tests cover the field lists derived from the
 * metadata alone.
 */
#include "application/calendar/record_display_resolver.h"

#include "calendar_test_registry.h"
#include "data/db/db_executor.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace calendar_test;

// Counts the statements that reach the database.
class CountingExecutor : public DbExecutor {
public:
    // Keeps a reference, so the wrapped executor must outlive this one.
    explicit CountingExecutor(DbExecutor& inner) : m_inner(inner) {}
    // Raised by rawQuery and storedQuery only; inserts, updates, deletes and expression checks are
    // passed on uncounted.
    int queries = 0;
    SqlRows rawQuery(const QString& sql, const SqlArgs& args) override {
        ++queries;
        return m_inner.rawQuery(sql, args);
    }
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override { return m_inner.rawInsert(sql, args); }
    qint64 rawUpdate(const QString& sql, const SqlArgs& args) override { return m_inner.rawUpdate(sql, args); }
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override { return m_inner.rawDelete(sql, args); }
    // Counted as well, so a resolver that switched to this kind of query could not slip under the
    // limits below.
    SqlRows storedQuery(const QString& sql, const SqlArgs& args) override {
        ++queries;
        return m_inner.storedQuery(sql, args);
    }
    qint64 storedUpdate(const QString& sql, const SqlArgs& args) override { return m_inner.storedUpdate(sql, args); }
    void checkUserExpression(const QString& e, const QString& t) override { m_inner.checkUserExpression(e, t); }

private:
    DbExecutor& m_inner;
};

// Holds a small chain of links, visits to clients to countries, with gaps placed on purpose at
// each step.
class RecordDisplayResolverTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        // The base class goes first, because exec() is used right after it.
        EncryptedDbTest::SetUp();
        // Client 10 is complete. Client 11 has an empty name and no city, so its label comes out
        // empty. Client 12 has a city of blanks only and points to country 99, which does not
        // exist.
        exec().rawUpdate(
            "CREATE TABLE countries (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT, city TEXT, country INTEGER, \"bad-name\" TEXT);"
            "CREATE TABLE visits (id INTEGER PRIMARY KEY, title TEXT, client INTEGER, owner INTEGER, done, day, "
            "seen, met, mood TEXT);"
            "INSERT INTO countries VALUES (1, 'Iceland');"
            "INSERT INTO clients VALUES (10, 'Ann', 'Reykjavik', 1, 'x'), (11, '', NULL, NULL, NULL), "
            "(12, 'Bob', '  ', 99, NULL);");
        m_registry.insert("countries", entity("countries", {field("name", FieldType::Text, "Country")}));
        m_registry.insert("clients", entity("clients",
                                            {field("name", FieldType::Text, "Name"), field("city"),
                                             field("country", FieldType::Int), field("bad-name")},
                                            {lookup("country", "countries", "name")}));
        // The client lookup's label has stray blanks and a trailing bar, which must be ignored.
        // The owner lookup names a column with a hyphen. The mood lookup has neither a field in
        // this entity nor a registered target, as "moods" is left out of the registry.
        m_registry.insert("visits",
                          entity("visits",
                                 {field("title"), field("client", FieldType::Int, "Client", true),
                                  field("owner", FieldType::Int, "Owner"), field("done", FieldType::Bool, "Done"),
                                  field("day", FieldType::Date, "Day"), field("seen", FieldType::Datetime),
                                  field("met", FieldType::DatetimeTz)},
                                 {lookup("client", "clients", " name | city |"), lookup("owner", "clients", "bad-name"),
                                  lookup("mood", "moods", "name")}));
    }
    // The iterator is dereferenced unchecked, which relies on SetUp having inserted "visits".
    const EntityMeta& visits() const { return *m_registry.constFind("visits"); }
    MetaRegistry m_registry;
};

TEST_F(RecordDisplayResolverTest, FormatsValuesByTheirFieldType) {
    const FieldMeta boolField = field("done", FieldType::Bool);
    const FieldMeta date = field("day", FieldType::Date);
    const FieldMeta dateTime = field("seen", FieldType::Datetime);
    const FieldMeta zoned = field("met", FieldType::DatetimeTz);
    const FieldMeta number = field("n", FieldType::Real);
    // Only 0 and 1, as number, text or bool, count as a yes or no; "true" and 2 are shown
    // unchanged, and so is a date that cannot be read. Without a language the Russian words are
    // used, while "de" gets the English ones. A date and time loses its seconds, 14:07:31 becoming
    // 14:07, but a zoned one keeps them along with its own offset.
    const struct {
        // A null field stands for a value without metadata, which is shown as plain text.
        const FieldMeta* field;
        SqlValue value;
        std::optional<QString> language;
        const char* shown;
    } cases[] = {
        {&boolField, 1, QString("en"), "Yes"},
        {&boolField, "1", QString("en"), "Yes"},
        {&boolField, true, QString("ru"), "Да"},
        {&boolField, 1, std::nullopt, "Да"},
        {&boolField, 0, QString("de"), "No"},
        {&boolField, "0", QString("ru"), "Нет"},
        {&boolField, 1.0, QString("en"), "Yes"},
        {&boolField, "true", QString("en"), "true"},
        {&boolField, 2, QString("en"), "2"},
        {&date, "2024-03-05", QString("en"), "05-03-2024"},
        {&date, "5.3.2024", QString("en"), "05-03-2024"},
        {&date, "soon", QString("en"), "soon"},
        {&dateTime, "2024-03-05T14:07:31", QString("en"), "05-03-2024 14:07"},
        {&dateTime, "later", QString("en"), "later"},
        {&zoned, "2024-03-05T14:07:00+03:00", QString("en"), "2024-03-05 14:07:00 (UTC+03:00)"},
        {&zoned, "never", QString("en"), "never"},
        {&number, 2.5, QString("en"), "2.5"},
        {nullptr, 7, QString("en"), "7"},
        {&boolField, SqlValue(), QString("en"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordDisplayResolver::formatValue(c.field, c.value, c.language), QString::fromUtf8(c.shown))
            << c.value.toText().toStdString();
    }
}

TEST_F(RecordDisplayResolverTest, ResolvesFieldsLookupsAndPaths) {
    const struct {
        SqlRow row;
        QStringList paths;
        // The expected entries, in the order of the paths. A path that gives no text has no entry
        // at all, so the comparison also catches surplus ones. Keys are the trimmed paths: "
        // client.city " repeats an earlier path and adds nothing, while "client..city" keeps its
        // own spelling.
        QList<std::pair<QString, QString>> texts;
    } cases[] = {
        // Both label paths of the lookup joined by a blank.
        {{{"client", 10}}, {"client"}, {{"client", "Ann Reykjavik"}}},
        // Both label values empty: the raw id.
        {{{"client", 11}}, {"client"}, {{"client", "11"}}},
        // A missing record: the raw id.
        {{{"client", 404}}, {"client"}, {{"client", "404"}}},
        // Three segments: visit -> client -> country -> name.
        {{{"client", 10}}, {"client.country.name"}, {{"client.country.name", "Iceland"}}},
        // The country is missing: the label falls back to the client's id.
        {{{"client", 12}}, {"client.country.name"}, {{"client.country.name", "12"}}},
        {{{"client", 10}},
         {"client.city", " client.city ", "client..city"},
         {{"client.city", "Reykjavik"}, {"client..city", "Reykjavik"}}},
        // A label naming a field that is no safe identifier: the raw id.
        {{{"owner", 10}}, {"owner"}, {{"owner", "10"}}},
        {{{"owner", 10}}, {"client.bad-name"}, {}},
        // A lookup to an entity the registry lacks: the raw value.
        {{{"mood", 3}}, {"mood", "mood.name"}, {{"mood", "3"}, {"mood.name", "3"}}},
        {{{"done", 1}, {"day", "2024-03-05"}, {"title", "  Visit  "}},
         {"done", "day", "title", "", "missing", "title.x"},
         {{"done", "Yes"}, {"day", "05-03-2024"}, {"title", "Visit"}}},
        {{{"day", "when"}, {"client", SqlValue()}}, {"day", "client", "client.city"}, {{"day", "when"}}},
    };
    // One resolver serves all the cases, so whatever it keeps from an earlier row must not alter
    // the text of a later one.
    RecordDisplayResolver resolver(exec(), m_registry, QString("en"));
    for (const auto& c : cases) {
        const RecordDisplayTexts texts = resolver.resolveFields(c.paths, visits(), c.row);
        std::vector<std::pair<QString, QString>> expected(c.texts.begin(), c.texts.end());
        EXPECT_EQ(texts.entries(), expected) << c.paths.join(',').toStdString();
    }
}

TEST_F(RecordDisplayResolverTest, EachPathStepIsOneQueryAlone) {
    CountingExecutor counting(exec());
    RecordDisplayResolver resolver(counting, m_registry, QString("en"));
    EXPECT_EQ(
        resolver.resolveFields({"client.country.name"}, visits(), SqlRow{{"client", 10}}).value("client.country.name"),
        "Iceland");
    // One query reads client 10 and yields country 1, the second reads that country's name. The
    // visit is not read, since its row is passed in.
    EXPECT_EQ(counting.queries, 2);
}

TEST_F(RecordDisplayResolverTest, ManyRowsResolveInChunksToTheSameTexts) {
    QString values;
    // Adds 1200 clients, ids 100 to 1299. Every id divisible by 3 lacks a city and every id
    // divisible by 5 lacks a country, so labels and paths break off at different steps.
    for (int id = 100; id < 1300; ++id) {
        values += QStringLiteral("%1(%2, 'C%2', %3, %4)")
                      .arg(values.isEmpty() ? "" : ",")
                      .arg(id)
                      .arg(id % 3 == 0 ? "NULL" : "'Town'")
                      .arg(id % 5 == 0 ? "NULL" : "1");
    }
    exec().rawUpdate("INSERT INTO clients(id, name, city, country) VALUES " + values);
    SqlRows rows;
    // Halving the index gives two neighbouring rows the same client. The ids run from 100 to 1399,
    // so rows from 2400 on point to clients that do not exist.
    for (int i = 0; i < 2600; ++i) {
        // Ids as stored numbers and as texts, repeated, missing and empty.
        SqlValue client = i % 7 == 0 ? SqlValue(QString::number(100 + i / 2)) : SqlValue(100 + i / 2);
        // Placed after the choice between text and number, so it wins where both apply, as at row
        // 77.
        if (i % 11 == 0) client = SqlValue();
        rows.push_back(SqlRow{{"client", client}, {"owner", 10}, {"done", i % 2}, {"title", QString::number(i)}});
    }
    const QStringList paths{"client", "client.country.name", "client.city", "owner", "done", "title"};
    // Resolving row by row gives the reference for both bulk forms below.
    RecordDisplayResolver single(exec(), m_registry, QString("ru"));
    std::vector<RecordDisplayTexts> expected;
    for (const SqlRow& row : rows) expected.push_back(single.resolveFields(paths, visits(), row));

    CountingExecutor counting(exec());
    // A fresh resolver, so the count cannot profit from anything the one above has already looked
    // up.
    RecordDisplayResolver batch(counting, m_registry, QString("ru"));
    EXPECT_EQ(batch.resolveRows(paths, visits(), rows), expected);
    // Per lookup and step a few chunks, not one query per row.
    EXPECT_LT(counting.queries, 20);
    // Fixed values guard against both forms agreeing on the same wrong text. Rows 2 and 3 share
    // client 101, which is divisible by neither 3 nor 5 and so has both town and country; row 0
    // has an empty id and therefore no entry.
    EXPECT_EQ(expected[3].value("client.country.name"), "Iceland");
    EXPECT_EQ(expected[2].value("client"), "C101 Town");
    EXPECT_FALSE(expected[0].contains("client"));

    // The table form, over every other row backwards: each row's text of
    // each path as resolveFields keeps it. Its texts sit under the trimmed
    // paths, so " client" finds none; "client..city" reads as "client.city".
    const SqlTable table = SqlTable::fromRows(rows);
    std::vector<qsizetype> picked;
    // The signed index matters: from 2599 it steps down to 1 and then to -1, which ends the loop.
    // The selection holds 1300 rows in an order that differs from the table's.
    for (qsizetype row = table.size() - 1; row >= 0; row -= 2) picked.push_back(row);
    const QStringList tablePaths = paths + QStringList{" client", "client..city"};
    CountingExecutor tableCounting(exec());
    RecordDisplayResolver tableBatch(tableCounting, m_registry, QString("ru"));
    const std::vector<QString> texts = tableBatch.resolveTable(tablePaths, visits(), table, picked);
    // The texts form one flat list, row after row, here 1300 rows of 8 paths or 10400 texts. The
    // size is asserted first because the pointer arithmetic below depends on it.
    ASSERT_EQ(texts.size(), picked.size() * size_t(tablePaths.size()));
    for (size_t i = 0; i < picked.size(); ++i) {
        // The expected texts are indexed by the row's place in the table, the results by its place
        // in the selection.
        const RecordDisplayTexts& one = expected[size_t(picked[i])];
        const QString* rowTexts = texts.data() + i * size_t(tablePaths.size());
        for (qsizetype k = 0; k < paths.size(); ++k)
            EXPECT_EQ(rowTexts[k], one.value(paths[k])) << "row " << picked[i] << " " << paths[k].toStdString();
        // The two extra paths follow the six shared ones, so " client" sits at index 6 and
        // "client..city" at 7.
        EXPECT_EQ(rowTexts[paths.size()], "") << "row " << picked[i];
        EXPECT_EQ(rowTexts[paths.size() + 1], one.value("client.city")) << "row " << picked[i];
    }
    EXPECT_LT(tableCounting.queries, 20);
}

TEST_F(RecordDisplayResolverTest, StorageFieldsAreTheFirstSegmentsThatAreFields) {
    // Repeats collapse after trimming, so " title " and "client" add nothing. "mood" is a lookup
    // but not a field of visits, and "bad-name" belongs to clients, so neither is returned.
    EXPECT_EQ(RecordDisplayResolver::storageFieldsFor(
                  visits(), {"client.city", "title", " title ", "client", "", "mood.name", "bad-name", "nothing.x"}),
              QStringList({"client", "title"}));
}

TEST_F(RecordDisplayResolverTest, CardFieldOptionsListVisibleFieldsThenLookups) {
    const QList<RecordDisplayFieldOption> options = RecordDisplayResolver::cardFieldOptions(visits(), m_registry);
    // Order counts here: visible fields in metadata order, then each lookup followed by its label
    // paths. Labels of the linked fields come from the target entity in the registry, which is why
    // "mood" has no "mood.name" below it.
    const QList<RecordDisplayFieldOption> expected{
        {"id", "ID"},
        {"title", "TITLE"},
        {"owner", "Owner"},
        {"done", "Done"},
        {"day", "Day"},
        {"seen", "SEEN"},
        {"met", "MET"},
        // The hidden lookup field, listed through its lookup.
        {"client", "Client"},
        {"client.name", "Client -> Name"},
        {"client.city", "Client -> CITY"},
        {"owner.bad-name", "Owner -> BAD-NAME"},
        // No field of that name: the field name; the entity is unknown.
        {"mood", "mood"},
    };
    EXPECT_EQ(options, expected);
}

}  // namespace
