#pragma once

#include <QString>

#include <optional>
#include <vector>

class DbCipherMessages;
class SqliteConnection;

// Copies a whole database from one open connection to another: the tables,
// their rows, the AUTOINCREMENT counters, the indexes, views and triggers
// and the format number (user_version). Works across storage kinds (the two
// connections may be plaintext and encrypted) without ATTACH.
//
// The definitions come from the source file, which may come from outside.
// Each must be a single CREATE TABLE, CREATE INDEX, CREATE VIEW or CREATE
// TRIGGER statement of its catalogue kind; anything else (a trailing
// statement, a PRAGMA, an ATTACH, a temporary or virtual table) refuses the
// copy with messages.unsupportedDefinition before the target is touched.
class DbCopier {
public:
    enum class ObjectKind { table, index, view, trigger };

    // Reads the source's format number and catalogue and checks every
    // definition. `source` and `messages` must outlive the copier.
    DbCopier(SqliteConnection& source, const DbCipherMessages& messages);

    // Creates the schema in `target` (expected empty) and copies every row
    // in one transaction with foreign keys off, so rows go in any order and
    // the whole database lands in one commit. On failure the transaction is
    // rolled back, foreign keys are switched on again and the failure is
    // raised; nothing of the copy remains in the target.
    void copyInto(SqliteConnection& target) const;

    // Runs every definition in a private, empty in-memory database, with the
    // same one-statement check as copyInto(), so a copy made by other means
    // (SQLCipher's export) is refused on the same grounds before any file is
    // written. Fails with messages.unsupportedDefinition or SQLite's error.
    void checkDefinitions() const;

    // The source's format number, which a copy must carry over.
    qint64 userVersion() const { return m_userVersion; }

    // The kind of object a definition creates, judged by its leading
    // keywords (blanks and comments skipped): CREATE [UNIQUE] INDEX, CREATE
    // TABLE, CREATE VIEW, CREATE TRIGGER; none for any other statement.
    static std::optional<ObjectKind> createdKind(QStringView sql);

private:
    struct Definition {
        QString name;
        QString sql;
    };

    std::vector<Definition> readDefinitions(const QString& sql, ObjectKind kind) const;
    void runDefinition(SqliteConnection& target, const Definition& definition) const;
    void copyRows(SqliteConnection& target, const QString& table) const;
    void copySequence(SqliteConnection& target) const;

    SqliteConnection& m_source;
    const DbCipherMessages& m_messages;
    qint64 m_userVersion = 0;
    std::vector<Definition> m_tables;
    std::vector<Definition> m_indexes;
    std::vector<Definition> m_views;
    std::vector<Definition> m_triggers;
};
