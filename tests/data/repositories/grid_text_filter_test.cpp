/*
 * Runs each search text twice over one small in-memory model of shops and their lookups and
 * compares the ids that come back. listed() goes through EntityRepo::list with a GridTextFilter,
 * so the matching is done by the query. shownCellsHolding() reads all rows and labels first and
 * tests the shown texts in C++, which makes it the reference result. Both use the columns in
 * kColumns and order by id, so the two lists can be compared directly. A second test takes the
 * condition from the same filter builder and checks the query plan SQLite makes for it.
 */
#include "data/repositories/grid_text_filter.h"

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/plain_db_fixture.h"

#include <gtest/gtest.h>

#include <memory>

// The grid search tests each lookup cell against its label inside the list
// query. The rows it keeps must be those the grid keeps when it reads every
// label first (EntityRepo::resolveLabels, the labels the cells show) and
// tests the shown texts one by one: labels of two levels, "|" alternatives,
// a formula, an integer label, secrets (their labels show the mask),
// keys without a record or without a label (the raw key is tested).
class GridTextFilterTest : public PlainDbTest {
protected:
    // The base set-up has to come first, because run() and the repository both use exec(). The
    // rows hold the edge cases on purpose: country 3 has a blank name, country 4 has only NULLs,
    // key 99 has no record in any table, and shop 6 has nothing but its id.
    void SetUp() override {
        PlainDbTest::SetUp();
        run(QStringLiteral(
            "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT, code TEXT);"
            "CREATE TABLE country (id INTEGER PRIMARY KEY, name TEXT, region_id INTEGER, pin TEXT);"
            "CREATE TABLE agent (id INTEGER PRIMARY KEY, nick TEXT, country_id INTEGER);"
            "CREATE TABLE vault (id INTEGER PRIMARY KEY, secret TEXT);"
            "CREATE TABLE level (id INTEGER PRIMARY KEY, rank INTEGER);"
            "CREATE TABLE shop (id INTEGER PRIMARY KEY, name TEXT, country_id INTEGER, region_id INTEGER,"
            " agent_id INTEGER, vault_id INTEGER, level_id INTEGER);"
            "INSERT INTO region VALUES (1, 'Nordic', 'r-77'), (2, 'Ёжики', NULL), (3, NULL, 'x');"
            "INSERT INTO country VALUES (1, 'Norway', 1, 'pin9'), (2, 'Sweden', 2, NULL), (3, ' ', 3, NULL),"
            " (4, NULL, NULL, NULL), (5, 'Oslo-land', 99, '12,5');"
            "INSERT INTO agent VALUES (1, 'Kim', 1), (2, 'Lee', 99), (3, 'Max', NULL), (4, 'Ann', 5);"
            "INSERT INTO vault VALUES (1, 'hunter2'), (2, NULL), (3, '');"
            "INSERT INTO level VALUES (1, 42), (2, NULL), (3, 7);"
            "INSERT INTO shop VALUES"
            " (1, 'Alpha', 1, 1, 1, 1, 1), (2, 'Beta', 2, 2, 2, 2, 2), (3, 'Gamma', 3, 3, 3, 3, 3),"
            " (4, 'Delta', 4, NULL, 4, NULL, NULL), (5, 'Eps', 5, 99, 99, 99, 99), (6, NULL, NULL, NULL, NULL,"
            " NULL, NULL), (7, 'Zeta 12', 99, 2, 1, 3, 1), (8, 'Kim', 1, 1, 3, 1, 2);"));
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
    }
    // The repository was built over the base's executor, so it is released before the base tears
    // down.
    void TearDown() override {
        m_repo.reset();
        PlainDbTest::TearDown();
    }

    // The key serves as the table name too, so it must match a table created in SetUp. The fields
    // pin, secret and code get the "pass" format here, whichever entity they belong to; a new
    // secret column needs its name added to this test.
    static EntityMeta entity(const char* key, std::initializer_list<const char*> fields,
                             QList<LookupFieldMeta> lookups = {}) {
        EntityMeta e;
        e.entityKey = e.tableName = QLatin1String(key);
        for (const char* name : fields) {
            FieldMeta f;
            f.name = QLatin1String(name);
            if (f.name == QLatin1String("pin") || f.name == QLatin1String("secret") || f.name == QLatin1String("code"))
                f.displayFormat = QStringLiteral("pass");
            e.fields.append(f);
        }
        e.lookups = std::move(lookups);
        e.defaultSort = SortSpec{QStringLiteral("id"), true};
        return e;
    }
    static LookupFieldMeta lookup(const char* field, const char* target, const char* label) {
        return LookupFieldMeta{QLatin1String(field), QLatin1String(target), QLatin1String(label), std::nullopt, false};
    }
    // The lookups of shop cover the label forms: alternatives that mix a plain field, a joined
    // field and secrets, a formula, a field one join further on, a lone secret and an integer. The
    // formula gives 'NORDIC/1' for region 1. For region 3 the title is NULL, so the whole
    // concatenation is NULL and the cell has no label.
    static MetaRegistry registry() {
        EntityMeta region = entity("region", {"id", "title", "code"});
        region.formulas.insert(
            QStringLiteral("shout"),
            FormulaMeta{QStringLiteral("upper({t}.title) || '/' || {t}.id;"), std::nullopt, std::nullopt});
        const QList<EntityMeta> all{
            region,
            entity("country", {"id", "name", "region_id", "pin"}, {lookup("region_id", "region", "title")}),
            entity("agent", {"id", "nick", "country_id"}, {lookup("country_id", "country", "name")}),
            entity("vault", {"id", "secret"}),
            entity("level", {"id", "rank"}),
            entity("shop", {"id", "name", "country_id", "region_id", "agent_id", "vault_id", "level_id"},
                   {lookup("country_id", "country", "name|region_id.title|pin|region_id.code"),
                    lookup("region_id", "region", "shout"), lookup("agent_id", "agent", "country_id.name"),
                    lookup("vault_id", "vault", "secret"), lookup("level_id", "level", "rank")}),
        };
        MetaRegistry r;
        for (const EntityMeta& e : all) r.insert(e.entityKey, e);
        return r;
    }

    // Folds the text as shownCellsHolding() does, so that both sides look for the same needle. The
    // numeric needle is set only for a numeric search and otherwise keeps its default.
    GridTextFilter filterFor(const QString& text, bool numeric) {
        GridTextFilter filter;
        filter.needle = GridTextFilter::fold(text);
        if (numeric) filter.numericNeedle = GridTextFilter::fold(GridTextFilter::numericForm(text));
        filter.columns = kColumns;
        const EntityMeta& shop = m_repo->meta(QStringLiteral("shop"));
        // One label per lookup column, keyed by the field name in shop and built from the metadata
        // of the entity it points to.
        for (const LookupFieldMeta& l : shop.lookups)
            filter.lookups.insert(l.fieldName,
                                  GridTextFilter::lookupLabel(*m_repo, m_repo->meta(l.lookupEntity), l.labelField));
        return filter;
    }

    QList<qint64> listed(const QString& text, bool numeric) {
        const SqlTable rows =
            m_repo
                ->list(kColumns, QStringLiteral("shop"), std::nullopt, SortSpec{QStringLiteral("id"), true}, {}, {},
                       std::nullopt, filterFor(text, numeric))
                .rows;
        // The id is column 0 because kColumns starts with it. An id that does not read as an
        // integer becomes -1, which shows up as a difference instead of being dropped.
        QList<qint64> ids;
        for (qsizetype r = 0; r < rows.size(); ++r) ids << rows.value(r, 0).toInteger().value_or(-1);
        return ids;
    }

    // Every row, every label read first, each shown cell tested as text.
    QList<qint64> shownCellsHolding(const QString& text, bool numeric) {
        const EntityMeta& shop = m_repo->meta(QStringLiteral("shop"));
        QHash<QString, SqlValueMap> labels;
        // Resolves the labels of all records of each looked-up table, not just the keys shop uses.
        // A key such as 99 has no record there and so gets no label.
        for (const LookupFieldMeta& l : shop.lookups) {
            SqlArgs keys;
            for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT id FROM ") + l.lookupEntity))
                keys.push_back(row.at(0));
            labels.insert(l.fieldName, m_repo->resolveLabels(l.lookupEntity, keys, l.labelField));
        }
        const QString needle = GridTextFilter::fold(text);
        const QString numericNeedle = GridTextFilter::fold(GridTextFilter::numericForm(text));
        // Each column is selected twice, as stored and as text: column c is found at 2 * c and its
        // text at 2 * c + 1. For level_id, c is 6, so the key is at 12 and its text at 13. The
        // stored value is needed to find the label, the text is what shows without one.
        QStringList casts;
        for (const QString& column : kColumns) casts << QStringLiteral("%1, CAST(%1 AS TEXT)").arg(column);
        QList<qint64> ids;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT ") + casts.join(QStringLiteral(", ")) +
                                                 QStringLiteral(" FROM shop ORDER BY id"))) {
            bool kept = false;
            for (int c = 0; c < kColumns.size(); ++c) {
                const SqlValue& stored = row.at(2 * c);
                SqlValue shown = row.at(2 * c + 1);
                // A lookup cell shows its label only if the key has one that is not NULL;
                // otherwise the key's own text stays. Shop 5 with region 99 is therefore tested as
                // "99".
                if (labels.contains(kColumns[c])) {
                    const auto label = labels[kColumns[c]].find(stored);
                    if (label != labels[kColumns[c]].end() && !label->second.isNull()) shown = label->second;
                }
                // A cell that is still NULL shows nothing, so it cannot match any text.
                if (shown.isNull()) continue;
                const QString folded = GridTextFilter::fold(shown.toText());
                // One matching cell keeps the row. The numeric form is an additional way to match,
                // so a numeric search still finds plain text.
                kept = kept || folded.contains(needle) ||
                       (numeric && GridTextFilter::numericForm(folded).contains(numericNeedle));
            }
            if (kept) ids << row.at(0).toInteger().value_or(-1);
        }
        return ids;
    }

    void run(const QString& sql) { exec().rawUpdate(sql); }

    // The id must stay first: listed() and shownCellsHolding() both read it from position 0.
    const QStringList kColumns{QStringLiteral("id"),        QStringLiteral("name"),     QStringLiteral("country_id"),
                               QStringLiteral("region_id"), QStringLiteral("agent_id"), QStringLiteral("vault_id"),
                               QStringLiteral("level_id")};
    MemoryPreferenceStore m_prefs;
    std::shared_ptr<MetaRegistry> m_registry = std::make_shared<MetaRegistry>(registry());
    // Declared after the preferences and the registry it is built from, so it would also be
    // destroyed before them.
    std::unique_ptr<EntityRepo> m_repo;
};

// The loop compares the two ways of searching without stating which rows are right, so an error
// common to both would pass. The fixed lists after it pin the actual rows for a few texts.
TEST_F(GridTextFilterTest, LookupCellsMatchAsTheirShownLabelsDo) {
    struct Case {
        const char* text;
        bool numeric;
    };
    const QList<Case> cases{
        {"nor", false},  {"NORDIC", false}, {"ёжик", false}, {"oslo", false}, {"r-77", false},
        {"pin9", false}, {"hunter", false}, {"Ё", false},    {"/2", false},   {"NORDIC/1", false},
        {"42", true},    {"7", true},       {"99", true},    {"12.5", true},  {"12,5", true},
        {"1", true},     {"-", true},       {"kim", false},  {"lee", false},  {"sweden", false},
        {"zzz", false},  {"2", true},       {" ", false},    {"x", false},    {"a", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(listed(text, c.numeric), shownCellsHolding(text, c.numeric)) << c.text;
    }
    // The fixture reaches what it means to: a label two levels down, a
    // formula, a secret shown as its mask (never found by its text), a key
    // without a record, a NULL label.
    EXPECT_EQ(listed(QStringLiteral("nordic"), false), (QList<qint64>{1, 8}));
    // Shops 2 and 7 point to region 2. SQLite's built-in upper() changes only ASCII letters, so
    // the match relies on the filter's folding for the Cyrillic ones.
    EXPECT_EQ(listed(QStringLiteral("ЁЖИКИ/2"), false), (QList<qint64>{2, 7}));
    // Shops 1 and 8 hold the vault record with this secret, yet neither may be found by it.
    EXPECT_EQ(listed(QStringLiteral("hunter2"), false), QList<qint64>{});
    // Shop 5 has key 99 in four columns and shop 7 in country_id. Agent 2 also points to country
    // 99, but the agent cell of shop 2 then falls back to the agent's own key, 2, so shop 2 is not
    // listed.
    EXPECT_EQ(listed(QStringLiteral("99"), true), (QList<qint64>{5, 7}));
    EXPECT_EQ(listed(QStringLiteral("2"), true).contains(2), true);
}

// The label of a key costs one look-up of that key, never a pass over the
// looked-up table: the plan searches it by its key.
TEST_F(GridTextFilterTest, ALookupCellReadsOnlyItsOwnRecord) {
    SqlArgs args;
    const GridTextFilter filter = filterFor(QStringLiteral("nor"), false);
    // compile() returns the condition text and puts the values to bind into args, so the two must
    // be used together. The condition names the listed table t, which is why the query below needs
    // that alias.
    const auto condition =
        filter.compile(m_repo->meta(QStringLiteral("shop")), m_repo->syncColumns(QStringLiteral("shop")), args);
    ASSERT_TRUE(condition);
    QStringList plan;
    for (const SqlRow& row :
         exec().rawQuery(QStringLiteral("EXPLAIN QUERY PLAN SELECT t.id FROM shop t WHERE ") + *condition, args))
        plan << row.value(QStringLiteral("detail")).toText();
    // The listed table is the only one scanned; each looked-up table (five
    // lookups) and each table a label joins is searched by its key.
    qsizetype keyLookups = 0;
    // The steps are compared as SQLite words them. That wording is not a stable interface, so a
    // different SQLite library may need other strings here.
    for (const QString& step : plan) {
        if (step.startsWith(QLatin1String("SCAN"))) {
            EXPECT_EQ(step, QStringLiteral("SCAN t")) << step.toStdString();
        }
        // lt is the alias of the looked-up table. A search by INTEGER PRIMARY KEY reads at most
        // one row, and shop has five lookups, hence five such steps.
        if (step.startsWith(QLatin1String("SEARCH lt USING INTEGER PRIMARY KEY"))) ++keyLookups;
    }
    EXPECT_EQ(keyLookups, 5) << plan.join(QLatin1Char('\n')).toStdString();
    // Correlated means the label is worked out for the row at hand, not collected for the whole
    // table beforehand.
    EXPECT_TRUE(plan.join(QLatin1Char('\n')).contains(QLatin1String("CORRELATED SCALAR SUBQUERY")))
        << plan.join(QLatin1Char('\n')).toStdString();
}
