/*
 * Runs creating, updating, renaming and deleting the fields of an entity, and checks the field's
 * metadata row and its table column separately, since the two can differ on purpose. The tests
 * start from a people entity with one text field and two rows of data, so lost values are noticed.
 * Failures midway are checked by comparing snapshots of the database. Where a call must stop
 * early, the repository is built on a counting executor that tells how many statements it was
 * asked to run.
 */
#include "builder_repo_fixture.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/gtest_printers.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

namespace {

class BuilderRepoFieldsTest : public BuilderRepoTest {
protected:
    // The order is fixed: the entity makes the table, createField then adds the name column, and
    // only after that can the rows be inserted. Ann gets id 1 and Bob id 2.
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
        addField(QStringLiteral("name"));
        run(QStringLiteral("INSERT INTO people (name) VALUES ('Ann'), ('Bob');"));
    }
    // Uses the name as label too, with sort order 0 and neither read-only nor hidden. With default
    // options the column is created as well.
    void addField(const QString& name, const QString& type = QStringLiteral("text"),
                  const BuilderNewFieldOptions& options = {}) {
        repo().createField(QStringLiteral("people"), QStringLiteral("people"), name, name, type, 0, false, false,
                           options);
    }
    QString declaredType(const QString& column) {
        return scalar(QStringLiteral("SELECT type FROM pragma_table_info('people') WHERE name = ?"), {column}).toText();
    }
};

TEST_F(BuilderRepoFieldsTest, CreateFieldWritesItsRowAndAColumnOfTheMatchingType) {
    // The three arguments after the type are the sort order, read-only and hidden. The options
    // leave out actionWidth, which must then be stored as NULL.
    repo().createField(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("age"), QStringLiteral("Age"),
                       QStringLiteral("int"), 3, true, true,
                       {.width = 0.5,
                        .displayFormat = QStringLiteral("#"),
                        .uiRows = 2,
                        .defaultValue = QStringLiteral("18"),
                        .defaultExpr = QStringLiteral("now")});
    const SqlRows found = rows(QStringLiteral("SELECT * FROM meta_field WHERE name = 'age'"));
    ASSERT_EQ(found.size(), 1u);
    const SqlRow& f = found.front();
    EXPECT_EQ(f[QStringLiteral("entity_key")].toText(), QStringLiteral("people"));
    EXPECT_EQ(f[QStringLiteral("label")].toText(), QStringLiteral("Age"));
    EXPECT_EQ(f[QStringLiteral("type")].toText(), QStringLiteral("int"));
    EXPECT_EQ(f[QStringLiteral("is_nullable")], SqlValue(1)) << "a new field is always nullable";
    EXPECT_EQ(f[QStringLiteral("is_readonly")], SqlValue(1));
    EXPECT_EQ(f[QStringLiteral("is_hidden")], SqlValue(1));
    EXPECT_EQ(f[QStringLiteral("width")], SqlValue(0.5));
    EXPECT_TRUE(f[QStringLiteral("action_width")].isNull());
    EXPECT_EQ(f[QStringLiteral("display_format")].toText(), QStringLiteral("#"));
    EXPECT_EQ(f[QStringLiteral("ui_rows")], SqlValue(2));
    EXPECT_EQ(f[QStringLiteral("default_value")].toText(), QStringLiteral("18"));
    EXPECT_EQ(f[QStringLiteral("default_expr")].toText(), QStringLiteral("now"));
    EXPECT_EQ(f[QStringLiteral("sort_order")], SqlValue(3));

    // The padded " Bool " shows that blanks and case are ignored. weird stands for an unknown
    // type, which falls back to TEXT instead of failing, and datetime_tz is kept as TEXT while
    // datetime has a declared type of its own.
    const std::pair<const char*, const char*> types[] = {
        {"int", "INTEGER"},      {"real", "REAL"},           {" Bool ", "INTEGER"},
        {"boolean", "INTEGER"},  {"date", "DATE"},           {"datetime", "DATETIME"},
        {"datetime_tz", "TEXT"}, {"text_multiline", "TEXT"}, {"weird", "TEXT"}};
    int n = 0;
    for (const auto& [type, declared] : types) {
        // Counts up from c1 to c9, so that the nine columns can live in one table.
        const QString column = QStringLiteral("c%1").arg(++n);
        addField(column, QString::fromLatin1(type));
        EXPECT_EQ(declaredType(column), QString::fromLatin1(declared)) << type;
    }
}

TEST_F(BuilderRepoFieldsTest, NamesThatAreSqlKeywordsWorkBecauseTheyAreQuoted) {
    addField(QStringLiteral("order"));
    addField(QStringLiteral("select"), QStringLiteral("int"), {.createColumn = true});
    // There is no WHERE clause, so both rows get the value, which is why first is expected twice
    // below.
    run(QStringLiteral("UPDATE people SET \"order\" = 'first', \"select\" = 1"));
    // The new name is a keyword as well, so both sides of the rename have to be quoted.
    repo().renameField(QStringLiteral("people"), QStringLiteral("people"), fieldId(QStringLiteral("people"), "order"),
                       QStringLiteral("order"), QStringLiteral("group"));
    EXPECT_EQ(column(QStringLiteral("SELECT \"group\" FROM people")),
              (QStringList{QStringLiteral("first"), QStringLiteral("first")}));
}

TEST_F(BuilderRepoFieldsTest, AnExistingColumnIsReusedWithItsData) {
    // Deleting the field removes its metadata but not the column, which sets up the case of a
    // column without a field.
    repo().deleteField(QStringLiteral("people"), QStringLiteral("name"), fieldId(QStringLiteral("people"), "name"));
    EXPECT_TRUE(tableColumns(QStringLiteral("people")).contains(QStringLiteral("name"))) << "the column stays";
    // fieldId answers -1 when the entity has no such field.
    EXPECT_EQ(fieldId(QStringLiteral("people"), QStringLiteral("name")), -1);

    addField(QStringLiteral("name"), QStringLiteral("int"));
    EXPECT_EQ(tableColumns(QStringLiteral("people")), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    // The field was added again as int, yet the column found in the table is taken as it is: it
    // stays TEXT and isn't converted or added a second time.
    EXPECT_EQ(declaredType(QStringLiteral("name")), QStringLiteral("TEXT"));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM people ORDER BY id")),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
}

TEST_F(BuilderRepoFieldsTest, AComputedFieldGetsNoColumn) {
    // Without a column, the field exists in the metadata alone.
    addField(QStringLiteral("total"), QStringLiteral("real"), {.createColumn = false});
    EXPECT_NE(fieldId(QStringLiteral("people"), QStringLiteral("total")), -1);
    EXPECT_FALSE(tableColumns(QStringLiteral("people")).contains(QStringLiteral("total")));
}

TEST_F(BuilderRepoFieldsTest, InvalidNamesAreRefusedBeforeAnySql) {
    // The last name has 64 characters, one over the limit of 63. The others are empty or contain a
    // blank, a quote or a semicolon.
    const QString bad[] = {QString(),
                           QStringLiteral("first name"),
                           QStringLiteral("a\"b"),
                           QStringLiteral("x; DROP TABLE people"),
                           QStringLiteral("a'b"),
                           QString(64, QLatin1Char('n'))};
    DbExecutor& real = exec();
    // Wraps the real executor, so a statement sent by the guarded repository would be counted.
    FailingExecutor noSql(real, 0);
    BuilderRepo guarded(noSql);
    // Read through the fixture and not through the guarded repository, so this query doesn't add
    // to the count.
    const qint64 nameId = fieldId(QStringLiteral("people"), QStringLiteral("name"));
    for (const QString& name : bad) {
        try {
            guarded.createField(QStringLiteral("people"), QStringLiteral("people"), name, name, QStringLiteral("text"),
                                0, false, false);
            ADD_FAILURE() << "created " << name.toStdString();
        } catch (const ArgumentError& e) {
            // The guarded repository was given no messages of its own, so its text must equal that
            // of a default object.
            EXPECT_EQ(e.message(), BuilderRepoMessages().invalidFieldName(name));
        }
        // A rename applies the same rule to the new name. The old name and the id are valid here,
        // so nothing else can be the reason for the refusal.
        EXPECT_THROW(guarded.renameField(QStringLiteral("people"), QStringLiteral("people"), nameId,
                                         QStringLiteral("name"), name),
                     ArgumentError)
            << name.toStdString();
    }
    // Zero proves that the name is checked before the database is touched, in both methods.
    EXPECT_EQ(noSql.counted(), 0);
}

TEST_F(BuilderRepoFieldsTest, TheMessagesComeFromTheGivenSource) {
    // Short prefixes make it plain which method was asked and with which name.
    struct Localised : BuilderRepoMessages {
        QString invalidFieldName(const QString& name) const override { return QStringLiteral("bad:") + name; }
        QString fieldAlreadyExists(const QString& name) const override { return QStringLiteral("dup:") + name; }
    };
    BuilderRepo localised(exec(), std::make_shared<Localised>());
    // Added through the fixture's repository. Both repositories work on the same database, so the
    // localised one sees the field.
    addField(QStringLiteral("age"));
    try {
        localised.createField(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("a b"), {}, {}, 0,
                              false, false);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("bad:a b"));
    }
    try {
        // name exists since SetUp, so renaming age to it must be refused with the text for
        // duplicates.
        localised.renameField(QStringLiteral("people"), QStringLiteral("people"), fieldId("people", "age"),
                              QStringLiteral("age"), QStringLiteral("name"));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("dup:name"));
    }
}

TEST_F(BuilderRepoFieldsTest, DefaultMessagesAreThePlainEnglishTexts) {
    // The texts are written out here in full. The test of invalid names compares with the same
    // function and so wouldn't notice a changed wording.
    const BuilderRepoMessages m;
    EXPECT_EQ(m.invalidFieldName(QStringLiteral("a b")),
              QStringLiteral("Invalid field name: a b. Use letters, digits and underscores without spaces. The "
                             "technical name must be no longer than 63 UTF-8 bytes; the display label may contain "
                             "spaces."));
    EXPECT_EQ(m.fieldAlreadyExists(QStringLiteral("name")), QStringLiteral("Field \"name\" already exists."));
}

TEST_F(BuilderRepoFieldsTest, FailedCreateFieldLeavesTheDatabaseAsItWas) {
    // Added by direct SQL, so the column has no field row. Adding phone therefore isn't stopped by
    // the metadata but by the table.
    run(QStringLiteral("ALTER TABLE people ADD COLUMN \"Phone\" TEXT;"));
    const QStringList before = snapshot();
    // The entity has the name already.
    EXPECT_THROW(addField(QStringLiteral("name")), SqliteException);
    EXPECT_EQ(snapshot(), before);
    // Only a column whose name differs in case: SQLite refuses the column
    // after the field row was written.
    EXPECT_THROW(addField(QStringLiteral("phone")), SqliteException);
    EXPECT_EQ(snapshot(), before);
    // No table to add the column to.
    EXPECT_THROW(repo().createField(QStringLiteral("people"), QStringLiteral("missing"), QStringLiteral("x"), {},
                                    QStringLiteral("text"), 0, false, false),
                 SqliteException);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderRepoFieldsTest, UpdateFieldDefinitionRewritesTheAttributesOnly) {
    const qint64 id = fieldId(QStringLiteral("people"), QStringLiteral("name"));
    // The definition holds no name, because a new name also affects the column and the references
    // and goes through renameField. The two arguments after it are the field's id and its sort
    // order.
    repo().updateFieldDefinition({.label = QStringLiteral("Full name"),
                                  .type = QStringLiteral("int"),
                                  .isNullable = false,
                                  .isReadonly = true,
                                  .isHidden = true,
                                  .width = 120.0,
                                  .actionWidth = 40.0,
                                  .displayFormat = QStringLiteral("0"),
                                  .uiRows = 3,
                                  .defaultValue = QStringLiteral("x"),
                                  .defaultExpr = QStringLiteral("y")},
                                 id, 5);
    const SqlRow f = repo().listFields(QStringLiteral("people")).front();
    QStringList values;
    for (const char* c : {"name", "label", "type", "is_nullable", "is_readonly", "is_hidden", "width", "action_width",
                          "display_format", "ui_rows", "default_value", "default_expr", "sort_order"})
        values << f[QLatin1String(c)].toText();
    // Joining the values lets one comparison cover all thirteen columns. The name in front is
    // unchanged, the flags read 0, 1 and 1, the widths 120.0 and 40.0 print as 120 and 40, and the
    // 5 at the end is the sort order.
    EXPECT_EQ(values.join(QLatin1Char('|')), QStringLiteral("name|Full name|int|0|1|1|120|40|0|3|x|y|5"));
    EXPECT_EQ(declaredType(QStringLiteral("name")), QStringLiteral("TEXT")) << "the column keeps its type";

    // Changes the position without a full definition.
    repo().updateFieldSortOrder(id, 9);
    EXPECT_EQ(scalar(QStringLiteral("SELECT sort_order FROM meta_field WHERE id = ?"), {id}), SqlValue(9));
}

TEST_F(BuilderRepoFieldsTest, RenamingToTheSameNameRunsNoSqlAtAll) {
    // Neither the id 999 nor the name "a b" would pass on its own: the name has a blank. That no
    // exception comes shows that equal names return before the name is checked.
    FailingExecutor noSql(exec(), 0);
    BuilderRepo(noSql).renameField(QStringLiteral("people"), QStringLiteral("people"), 999, QStringLiteral("a b"),
                                   QStringLiteral("a b"));
    EXPECT_EQ(noSql.counted(), 0);
}

TEST_F(BuilderRepoFieldsTest, RenamingOntoAnotherFieldFailsBeforeAnyWrite) {
    addField(QStringLiteral("age"));
    const QStringList before = snapshot();
    // The id below is read through the fixture, so it isn't part of the count. Reading the
    // existing names must be the one statement before the refusal.
    FailingExecutor oneRead(exec(), 1);
    EXPECT_THROW(
        BuilderRepo(oneRead).renameField(QStringLiteral("people"), QStringLiteral("people"), fieldId("people", "age"),
                                         QStringLiteral("age"), QStringLiteral("name")),
        StateError);
    EXPECT_EQ(oneRead.counted(), 1) << "only the duplicate check ran";
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BuilderRepoFieldsTest, RenameKeepsAColumnRenamedEarlierAndRenamesComputedFieldsInMetadataOnly) {
    // No column total exists, so the rename has to skip the table step. Trying it anyway would
    // make SQLite fail on an unknown column.
    addField(QStringLiteral("total"), QStringLiteral("real"), {.createColumn = false});
    const QStringList columns = tableColumns(QStringLiteral("people"));
    repo().renameField(QStringLiteral("people"), QStringLiteral("people"), fieldId("people", "total"),
                       QStringLiteral("total"), QStringLiteral("sum"));
    EXPECT_EQ(tableColumns(QStringLiteral("people")), columns);
    EXPECT_NE(fieldId(QStringLiteral("people"), QStringLiteral("sum")), -1);

    // The column already carries the new name (an earlier rename whose
    // metadata step was lost): the table is left as it is.
    run(QStringLiteral("ALTER TABLE people RENAME COLUMN name TO full_name;"));
    repo().renameField(QStringLiteral("people"), QStringLiteral("people"), fieldId("people", "name"),
                       QStringLiteral("name"), QStringLiteral("full_name"));
    // The same two values in the same order show that the column wasn't replaced by an empty one.
    EXPECT_EQ(column(QStringLiteral("SELECT full_name FROM people ORDER BY id")),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_NE(fieldId(QStringLiteral("people"), QStringLiteral("full_name")), -1);
}

TEST_F(BuilderRepoFieldsTest, FailedRenameLeavesTheDatabaseAsItWas) {
    // A lookup on the field itself gives the rename a reference to rewrite. Without this row the
    // trigger below would have nothing to fire on.
    repo().saveLookup(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("people"),
                      QStringLiteral("name"));
    // Added by direct SQL, so the clash with nick lies in the table and not among the field rows.
    run(QStringLiteral("ALTER TABLE people ADD COLUMN \"Nick\" TEXT;"));
    const qint64 id = fieldId(QStringLiteral("people"), QStringLiteral("name"));
    const QStringList before = snapshot();

    // A column that differs only in case is the same column to SQLite: the
    // rename is refused before anything is written.
    EXPECT_THROW(repo().renameField(QStringLiteral("people"), QStringLiteral("people"), id, QStringLiteral("name"),
                                    QStringLiteral("nick")),
                 StateError);
    EXPECT_EQ(snapshot(), before);

    // The reference rewrite fails after column and field row were renamed.
    letFileTriggersRun(*exec().connection());
    // ABORT undoes the failing statement but leaves earlier ones of the same transaction in place.
    // The column and field row are restored only if the repository rolls back the whole rename.
    run(
        QStringLiteral("CREATE TRIGGER no_lookup_change BEFORE UPDATE ON meta_lookup BEGIN SELECT RAISE(ABORT, "
                       "'lookups are frozen'); END;"));
    // Taken again after the trigger was added, so the trigger itself doesn't count as a
    // difference.
    const QStringList withTrigger = snapshot();
    EXPECT_THROW(repo().renameField(QStringLiteral("people"), QStringLiteral("people"), id, QStringLiteral("name"),
                                    QStringLiteral("full_name")),
                 SqliteException);
    EXPECT_EQ(snapshot(), withTrigger);
}

TEST_F(BuilderRepoFieldsTest, DeleteFieldRemovesItsMetadataAndKeepsItsColumn) {
    // A second entity is needed as the target of the lookups and as the owner of the collections
    // that have people as their child.
    repo().createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"), false);
    repo().createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("person_id"), {},
                       QStringLiteral("int"), 0, false, false);
    addField(QStringLiteral("age"), QStringLiteral("int"));
    // name and age both get a lookup and a formula. The rows of age must survive, which shows that
    // the delete goes by field and not by entity.
    repo().saveLookup(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("orders"), QStringLiteral("id"));
    repo().saveLookup(QStringLiteral("people"), QStringLiteral("age"), QStringLiteral("orders"), QStringLiteral("id"));
    repo().saveFormula(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("upper({t}.name)"));
    repo().saveFormula(QStringLiteral("people"), QStringLiteral("age"), QStringLiteral("1"));
    // Collections whose child is people linked through name, and one
    // through age.
    repo().saveRelation(QStringLiteral("orders"), QStringLiteral("By name"), QStringLiteral("people"),
                        QStringLiteral("name"), QStringLiteral("{}"), 0);
    repo().saveRelation(QStringLiteral("orders"), QStringLiteral("By age"), QStringLiteral("people"),
                        QStringLiteral("age"), QStringLiteral("{}"), 1);
    // A collection of people whose foreign key in the child has that name
    // too, but in another entity: it stays.
    repo().saveRelation(QStringLiteral("people"), QStringLiteral("Orders"), QStringLiteral("orders"),
                        QStringLiteral("name"), QStringLiteral("{}"), 0);

    // Looks for relations by child entity and linking field together. By name and By age have
    // people as their child, so just the first matches. Orders also links through name, but its
    // child is orders.
    repo().deleteField(QStringLiteral("people"), QStringLiteral("name"), fieldId("people", "name"));

    EXPECT_EQ(column(QStringLiteral("SELECT name FROM meta_field WHERE entity_key = 'people'")),
              QStringList{QStringLiteral("age")});
    EXPECT_EQ(column(QStringLiteral("SELECT field_name FROM meta_lookup")), QStringList{QStringLiteral("age")});
    EXPECT_EQ(column(QStringLiteral("SELECT field_name FROM meta_formula")), QStringList{QStringLiteral("age")});
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM meta_relation ORDER BY id")),
              (QStringList{QStringLiteral("By age"), QStringLiteral("Orders")}));
    // The values are still there, so adding the field again can pick them up.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM people ORDER BY id")),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
}

TEST_F(BuilderRepoFieldsTest, FailedDeleteFieldLeavesTheDatabaseAsItWas) {
    repo().saveLookup(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("people"),
                      QStringLiteral("name"));
    // The trigger fires per deleted row, so the field needs a formula or the delete would succeed.
    repo().saveFormula(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("1"));
    letFileTriggersRun(*exec().connection());
    // The delete touches several tables, and this makes one of its steps fail. The lookup and the
    // field row must both still be there afterwards, whichever step came first.
    run(
        QStringLiteral("CREATE TRIGGER keep_formulas BEFORE DELETE ON meta_formula BEGIN SELECT RAISE(ABORT, "
                       "'formulas are frozen'); END;"));
    // Taken after the trigger is in place, so any difference comes from the delete alone.
    const QStringList before = snapshot();
    EXPECT_THROW(repo().deleteField(QStringLiteral("people"), QStringLiteral("name"), fieldId("people", "name")),
                 SqliteException);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
