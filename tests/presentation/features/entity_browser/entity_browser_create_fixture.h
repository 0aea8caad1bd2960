#pragma once

#include "entity_browser_save_fixture.h"

// The save fixture with tables for new records and deletes:
// - "note" (nothing required; "pinned" a bool that must hold a value) with
//   "audit" recording what its actions did;
// - "person" with the required "first" and "last" (labels "First name",
//   "Last name") and the optional "nick";
// - "owner", referenced by "pet" through a nullable lookup and by "loan"
//   through a lookup whose column is a non-nullable foreign key.
class EntityBrowserCreateTest : public EntityBrowserSaveTest {
protected:
    void SetUp() override {
        EntityBrowserSaveTest::SetUp();
        for (const char* sql : {
                 "CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, pinned INTEGER NOT NULL DEFAULT 0, "
                 "made TEXT)",
                 "CREATE TABLE person (id INTEGER PRIMARY KEY, first TEXT NOT NULL, last TEXT NOT NULL, nick TEXT)",
                 "CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE pet (id INTEGER PRIMARY KEY, name TEXT, owner_id INTEGER)",
                 "CREATE TABLE loan (id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES owner(id))",
                 "INSERT INTO owner VALUES (1, 'Olga'), (2, 'Ivan'), (3, 'Petr')",
                 "INSERT INTO pet VALUES (1, 'Rex', 1), (2, 'Tom', 1), (3, 'Bim', 2), (4, 'Sam', 3)",
                 "INSERT INTO loan VALUES (1, 2)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));

        EntityMeta note =
            entity("note", "title",
                   {field("id", FieldType::Int), field("title"), field("pinned", FieldType::Bool), field("made")});
        note.fields[2].isNullable = false;
        EntityMeta person = entity("person", "first",
                                   {field("id", FieldType::Int), field("first", FieldType::Text, "First name"),
                                    field("last", FieldType::Text, "Last name"), field("nick")});
        person.fields[1].isNullable = false;
        person.fields[2].isNullable = false;
        EntityMeta owner = entity("owner", "name", {field("id", FieldType::Int), field("name")});
        owner.title = QStringLiteral("Owners");
        EntityMeta pet =
            entity("pet", "name", {field("id", FieldType::Int), field("name"), field("owner_id", FieldType::Int)});
        pet.title = QStringLiteral("Pets");
        pet.lookups = {lookup("owner_id", "owner")};
        EntityMeta loan = entity("loan", "id", {field("id", FieldType::Int), field("owner_id", FieldType::Int)});
        loan.fields[1].isNullable = false;
        loan.lookups = {lookup("owner_id", "owner")};
        for (const EntityMeta& e : {note, person, owner, pet, loan}) m_registry->insert(e.entityKey, e);
        m_entityRepo->setRegistry(m_registry);
    }

    // Opens `entity` with nothing selected; clears the collected states and
    // messages.
    void openEntity(const QString& entity) {
        controller(entity).setBookingValidator(m_booking);
        waitForTask(controller().init());
        settle();
        m_published.clear();
        m_toasts.clear();
    }
    std::exception_ptr run(QCoro::Task<> task) {
        const std::exception_ptr error = runToEnd(std::move(task));
        settle();
        return error;
    }
    qint64 count(const char* table) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInteger().value_or(-1);
    }
    QStringList audit() {
        QStringList out;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT note FROM audit ORDER BY id")))
            out << row.at(0).toText();
        return out;
    }
    // An action stored under `actionId` with the given SQL steps.
    void addButtonAction(const char* entity, const char* actionId, const QStringList& sqls) {
        MetaJson::Json steps = MetaJson::Json::array();
        for (const QString& sql : sqls) steps.push_back({{"type", "sql"}, {"sql", sql.toStdString()}});
        exec().rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                        "actions_json) VALUES (?, ?, 'update', NULL, ?)"),
                         {SqlValue(entity), SqlValue(actionId), SqlValue(QString::fromStdString(steps.dump()))});
    }
};
