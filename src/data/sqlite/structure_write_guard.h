#pragma once

#include <QString>

#include <memory>
#include <optional>

class DbExecutor;

// Whether the structure of a database linked to a cloud database may change
// on this device now. Set on a connection by its owner (the application's
// cloud edit mode); asked from inside the commit of a transaction, on the
// thread that commits, so it must neither touch the connection nor wait.
class StructureWritePolicy {
public:
    virtual ~StructureWritePolicy() = default;
    // Why a change of the structure of a database linked to `cloudDbName`
    // cannot be kept now; none when it can. Runs inside SQLite's commit:
    // never throws.
    virtual std::optional<QString> structureChangeRefusal(const QString& cloudDbName) const noexcept = 0;
};

// The one place where the structure of a linked database (the metadata, the
// calendars and the booking rules) is kept from changing on this device
// alone. A linked database sends its records through the change log; its
// structure only travels whole, from the builder's cloud edit mode, and the
// next cloud dump takes back whatever changed outside it. So a transaction
// that wrote a row of a structure table (isStructureTable) is not committed
// while the policy refuses: SQLite rolls the whole of it back, the file is
// as it was, and the statement that would have committed fails with the
// policy's refusal as a StateError.
//
// Decided by what really happened: the connection's pre-update hook
// reports every row written to a table of any kind, with or without rowid
// (a DELETE of a whole table it watches goes row by row, see SqlAuthorizer),
// its commit hook decides. The link (app_meta
// cloud_db_name) is read from the file between statements, again after
// this connection wrote app_meta or rolled back; a transaction is judged by
// the link as it stood before its last write of app_meta. A database without
// a link is never refused.
//
// The receiving side of the cloud, whose writes are the structure coming in,
// and the table list's own arrangement (its order and hidden tables, a
// setting of this device kept in meta_entity) write through an Exemption,
// which only they may make (LayerOrder.StructureWritesPassTheGuard names
// the one caller of each maker).
class StructureWriteGuard {
public:
    // The tables of TableRoles::Structure: the metadata, the calendars and
    // the booking rules. Not view_template: templates travel through the
    // change log.
    static bool isStructureTable(const char* tableName);
    // The structure tables and app_meta (the link): the guard must hear of
    // every row written to them, so a DELETE of them goes row by row.
    static bool hearsEveryRowOf(const char* tableName);

    // Writes of the structure that are not a change of it made here, over
    // the connection of an executor (nothing for an executor without one),
    // while the exemption lives. Made only by its makers, each called from
    // one place.
    class Exemption {
    public:
        // The structure coming from the cloud: every write of it. For the
        // receiving side of the cloud only.
        static Exemption forReceipt(DbExecutor& executor);
        // Updates of meta_entity rows (the table list's order and hidden
        // flags). For the table list's store only.
        static Exemption forTableListArrangement(DbExecutor& executor);

        ~Exemption();
        Exemption(const Exemption&) = delete;
        Exemption& operator=(const Exemption&) = delete;

    private:
        enum class Kind {
            // The structure coming from the cloud: everything.
            Receipt,
            // Updates of meta_entity rows (the table list's order and
            // hidden flags).
            TableListArrangement,
        };
        Exemption(DbExecutor& executor, Kind kind);

        StructureWriteGuard* m_guard;
        Kind m_kind;
    };

    void setPolicy(std::shared_ptr<const StructureWritePolicy> policy);
    bool isActive() const { return m_policy != nullptr; }

    // From the pre-update hook, while active.
    void noteRowWrite(int op, const char* table);
    // From the commit hook: true refuses the commit (kept as refusal()).
    bool refuseCommit();
    // From the rollback hook (also of a refused commit).
    void noteRollback();

    // The link must be read before the next statement.
    bool linkStale() const { return m_policy && m_linkStale; }
    void setLink(std::optional<QString> name, bool stale);

    // The refusal of the last refused commit; cleared when the next
    // statement starts.
    const std::optional<QString>& refusal() const { return m_refusal; }
    void clearRefusal() { m_refusal.reset(); }

private:
    std::shared_ptr<const StructureWritePolicy> m_policy;
    std::optional<QString> m_link;
    bool m_linkStale = true;
    bool m_structureWritten = false;
    int m_receipts = 0;
    int m_arrangements = 0;
    std::optional<QString> m_refusal;
};
