#pragma once

#include <QString>
#include <QStringList>

// What the program does with each table of a database file, written once.
// Every place that treats a table by what it is (the structure guard, the
// confinement of stored SQL, the change log, the cloud rebuild, templates,
// snapshots) asks here; none keeps a list of its own. Names compare without
// regard to ASCII case, as SQLite compares them. A table named here keeps
// its roles whatever a file declares; a table not named here (nor of a
// family below) is the user's own and has none.
class TableRoles {
public:
    enum Role : unsigned {
        // The program's own table: it holds no records of the user's
        // entities, stored SQL never writes it and it never becomes an
        // entity's table. The metadata (meta_*), app_meta, the view presets
        // and templates, the change log and sync state, record locks and
        // views, calendars and booking rules, and SQLite's own (sqlite_*).
        Program = 1u << 0,
        // The structure of a linked database (the metadata, the calendars
        // and the booking rules): it travels whole, never through the change
        // log, and a change of it made here alone is refused while linked.
        Structure = 1u << 1,
        // The holder of the cloud link (app_meta): the structure guard must
        // hear of every row written to it.
        CloudLink = 1u << 2,
        // Change-log entries of these tables never leave this device: the
        // grid presets of each user's screen.
        AlwaysLocal = 1u << 3,
        // This device's own bookkeeping, kept as it is when the database is
        // rebuilt from a cloud dump: the change log, sync state, leases and
        // views, changes held back, and SQLite's and Android's own tables.
        KeptOnRebuild = 1u << 4,
        // Replaced whole by a template's rows on install and update, in the
        // order tables() gives.
        TemplateOwned = 1u << 5,
        // Carried in the metadata section of a database snapshot (an upload
        // or a template payload): the template's tables, the view preset
        // store and app_meta.
        SnapshotMeta = 1u << 6,
        // Written along with a change-log entry: the log, the settings that
        // hold its sequence, and SQLite's schema when the log is made.
        ChangeLogBook = 1u << 7,
        // This device's record of its change log and cloud work (the log,
        // sync state, leases, changes held back, SQLite's own): in no
        // snapshot of the database, and neither the template's nor the
        // user's table when a template update compares schemas.
        DeviceOnly = 1u << 8,
        // Left out of an upload: DeviceOnly and the record views.
        LeftOutOfUpload = 1u << 9,
        // The saved grid views of an entity, keyed by its entity key (or a
        // relation scope over it): they go when the entity goes.
        EntityViews = 1u << 10,
        // The saved views that hold a grid's column lists, rewritten when a
        // field is renamed or deleted, in the order they are rewritten.
        GridLayouts = 1u << 11,
        // A program table only some files have (those of some older
        // versions): its users look for it before they write it; a file
        // without one of the others is not whole.
        NotInEveryFile = 1u << 12,
    };

    // The key a program table is made with: its rowid alias "id", a text
    // key, or none the program relies on (column null).
    struct Key {
        const char* column = nullptr;
        bool rowidAlias = false;
    };

    static bool is(const char* tableName, Role role);
    static bool is(const QString& tableName, Role role);
    // The tables named with `role`, in the catalogue's order. Families
    // known by a prefix (meta_*, sqlite_*) are not listed.
    static const QStringList& tables(Role role);
    static Key keyOf(const char* tableName);
};
