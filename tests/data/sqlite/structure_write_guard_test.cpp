#include "data/sqlite/structure_write_guard.h"

#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_sidebar_store.h"
#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sqlite_connection.h"

#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Refuses every structure change of the database linked to "shared".
class RefusingPolicy : public StructureWritePolicy {
public:
    std::optional<QString> structureChangeRefusal(const QString& cloudDbName) const noexcept override {
        asked = cloudDbName;
        if (allowed) return std::nullopt;
        return QStringLiteral("refused for ") + cloudDbName;
    }
    bool allowed = false;
    mutable QString asked;
};

// A file with a little of everything the program keeps: metadata, a
// calendar with a source (deleted with it), booking rules, settings, view
// templates and a user table.
class StructureWriteGuardTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, title TEXT, sidebar_order INTEGER DEFAULT 0);"
            "CREATE TABLE meta_field (id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT);"
            "CREATE TABLE calendar_view (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE calendar_source (id INTEGER PRIMARY KEY, "
            "  calendar_view_id INTEGER REFERENCES calendar_view(id) ON DELETE CASCADE, entity_key TEXT);"
            "CREATE TABLE resource_rule (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE view_template (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO meta_entity (entity_key, title) VALUES ('clients', 'Clients');"
            "INSERT INTO meta_field (entity_key, name) VALUES ('clients', 'name');"
            "INSERT INTO calendar_view (id, name) VALUES (1, 'Week');"
            "INSERT INTO calendar_source (calendar_view_id, entity_key) VALUES (1, 'clients');"
            "INSERT INTO resource_rule (name) VALUES ('Rooms');"));
        exec().rawUpdate(QStringLiteral("PRAGMA foreign_keys = ON;"));
    }

    void link(const QString& name) {
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta (key, value) VALUES ('cloud_db_name', ?) "
                                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                         {name});
    }
    void guard() { db().connection()->setStructureWritePolicy(m_policy); }

    // Every row of the structure tables, as text.
    QString structure() {
        QString out;
        for (const char* table : {"meta_entity", "meta_field", "calendar_view", "calendar_source", "resource_rule"})
            for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))))
                for (const SqlValue& value : row.values()) out += value.toText() + QLatin1Char('|');
        return out;
    }

    std::shared_ptr<RefusingPolicy> m_policy = std::make_shared<RefusingPolicy>();
};

struct StructureWrite {
    const char* name;
    const char* sql;
};

// Each kind of write a structure change makes: a statement on its own
// (committed at once), one inside a unit of work, a DELETE of a whole table
// (which SQLite would otherwise empty at once, past the update hook) and a
// row deleted by a foreign key's cascade.
const StructureWrite kStructureWrites[] = {
    {"insertOnItsOwn", "INSERT INTO meta_field (entity_key, name) VALUES ('clients', 'city')"},
    {"updateOfSearchFields", "UPDATE meta_entity SET title = 'Customers' WHERE entity_key = 'clients'"},
    {"deleteOfAWholeTable", "DELETE FROM resource_rule"},
    {"deleteOfACalendarWithItsSources", "DELETE FROM calendar_view WHERE id = 1"},
    {"caseOfTheTableName", "UPDATE Calendar_Source SET entity_key = 'x'"},
};

TEST_F(StructureWriteGuardTest, AStructureChangeOfALinkedDatabaseIsRolledBackWithTheRefusal) {
    link(QStringLiteral("shared"));
    guard();
    for (const StructureWrite& write : kStructureWrites) {
        SCOPED_TRACE(write.name);
        const QString before = structure();
        for (const bool inUnit : {false, true}) {
            try {
                if (inUnit)
                    withTransaction(exec(), [&] {
                        exec().rawUpdate(QStringLiteral("INSERT INTO clients (name) VALUES ('Alice')"));
                        exec().rawUpdate(QString::fromLatin1(write.sql));
                    });
                else
                    exec().rawUpdate(QString::fromLatin1(write.sql));
                ADD_FAILURE() << "kept " << (inUnit ? "in a unit of work" : "on its own");
            } catch (const StateError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("refused for shared"));
            }
            EXPECT_EQ(structure(), before);
            EXPECT_FALSE(db().connection()->inTransaction());
        }
        // The record written beside it went with it.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM clients")).toInteger(), 0);
    }
    EXPECT_EQ(m_policy->asked, QStringLiteral("shared"));
}

TEST_F(StructureWriteGuardTest, AStructureChangeIsKeptWhenThePolicyAllowsItOrTheDatabaseIsNotLinked) {
    guard();
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked, allowed" : "not linked");
        if (linked) {
            link(QStringLiteral("shared"));
            m_policy->allowed = true;
        }
        const QString before = structure();
        exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = ? WHERE entity_key = 'clients'"),
                         {linked ? QStringLiteral("Linked") : QStringLiteral("Local")});
        EXPECT_NE(structure(), before);
    }
}

TEST_F(StructureWriteGuardTest, WritesThatAreNoStructureChangeAreNeverRefused) {
    link(QStringLiteral("shared"));
    guard();
    // Records, settings and view templates (sent through the change log)
    // go as always.
    exec().rawUpdate(QStringLiteral("INSERT INTO clients (name) VALUES ('Alice')"));
    exec().rawUpdate(QStringLiteral("INSERT INTO app_meta (key, value) VALUES ('meta_version', '2')"));
    exec().rawUpdate(QStringLiteral("INSERT INTO view_template (name) VALUES ('Base')"));
    // The table list's arrangement is this device's own.
    EntitySidebarStore(exec()).writeOrder({QStringLiteral("clients")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM clients")).toInteger(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_template")).toInteger(), 1);
    // A structure write beside the arrangement is still refused.
    EXPECT_THROW(withTransaction(exec(),
                                 [&] {
                                     EntitySidebarStore(exec()).writeOrder({QStringLiteral("clients")});
                                     exec().rawUpdate(QStringLiteral("DELETE FROM meta_field"));
                                 }),
                 StateError);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM meta_field")).toInteger(), 1);
}

TEST_F(StructureWriteGuardTest, TheLinkIsReadAgainAfterItChanges) {
    guard();
    exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = 'Before the link'"));
    link(QStringLiteral("shared"));
    EXPECT_THROW(exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = 'After the link'")), StateError);
    // An unlink rolled back leaves the database linked.
    EXPECT_THROW(withTransaction(exec(),
                                 [&] {
                                     exec().rawUpdate(QStringLiteral("DELETE FROM app_meta"));
                                     exec().rawQuery(QStringLiteral("SELECT COUNT(*) FROM clients"));
                                     throw StateError(QStringLiteral("given up"));
                                 }),
                 StateError);
    EXPECT_THROW(exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = 'Still linked'")), StateError);
    exec().rawUpdate(QStringLiteral("DELETE FROM app_meta"));
    exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = 'Unlinked'"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM meta_entity")).toText(), QStringLiteral("Unlinked"));
}

// A metadata table without rowid is heard as every other (SQLite calls no
// update hook for it), also while a change capture shares the handle's one
// pre-update hook, and after the capture ends.
TEST_F(StructureWriteGuardTest, TablesWithoutRowidAreGuardedBesideAChangeCapture) {
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE meta_rule (entity_key TEXT NOT NULL, scope TEXT NOT NULL, enabled INTEGER, "
        "PRIMARY KEY (entity_key, scope)) WITHOUT ROWID;"
        "INSERT INTO meta_rule VALUES ('clients', 'record', 1);"));
    link(QStringLiteral("shared"));
    guard();
    const auto enabled = [&] { return scalar(QStringLiteral("SELECT enabled FROM meta_rule")).toInteger(); };
    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_THROW(exec().rawUpdate(QStringLiteral("UPDATE meta_rule SET enabled = 0")), StateError);
        EXPECT_THROW(exec().rawUpdate(QStringLiteral("DELETE FROM meta_rule")), StateError);
        EXPECT_EQ(enabled(), 1);
    };
    refused("alone");
    {
        RowChangeCapture capture;
        const RowChangeCapture::Scope scope(db().connection()->handle(), capture);
        refused("while a capture is on");
        exec().rawUpdate(QStringLiteral("INSERT INTO clients (name) VALUES ('Alice')"));
        EXPECT_EQ(capture.tables().count(QStringLiteral("clients")), 1u) << "the capture still hears";
    }
    refused("after the capture");
    m_policy->allowed = true;
    exec().rawUpdate(QStringLiteral("UPDATE meta_rule SET enabled = 0"));
    EXPECT_EQ(enabled(), 0);
    // Lifted: the hook goes with the guard.
    db().connection()->setStructureWritePolicy(nullptr);
    m_policy->allowed = false;
    exec().rawUpdate(QStringLiteral("UPDATE meta_rule SET enabled = 1"));
    EXPECT_EQ(enabled(), 1);
}

}  // namespace

// A listener of the connection's commits (a harness that stops the process
// at a chosen commit) runs beside the guard, not in its place: a refused
// change is still rolled back, and the listener hears only the commits
// that are written.
TEST_F(StructureWriteGuardTest, ACommitListenerKeepsTheGuardAndHearsOnlyWrittenCommits) {
    link(QStringLiteral("shared"));
    guard();
    int heard = 0;
    db().connection()->addCommitListener([&heard] { ++heard; });
    const QString before = structure();
    EXPECT_THROW(exec().rawUpdate(QString::fromLatin1(kStructureWrites[0].sql)), StateError);
    EXPECT_EQ(structure(), before);
    EXPECT_EQ(heard, 0);
    exec().rawUpdate(QStringLiteral("INSERT INTO clients (name) VALUES ('Alice')"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM clients")).toInteger(), 1);
}
