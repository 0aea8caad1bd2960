#pragma once

#include "data/sqlite/sql_row.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;
class EntityRepoMessages;
struct EntityMeta;

// The record edit rules (meta_rule rows of scope "record"): whether a change
// of some fields of one record is blocked, and with which message.
//
// Every test of a rule's condition against stored records goes through
// lockedAmong(): a condition that cannot be evaluated (its SQL fails, or it
// is stopped for running too long) locks every record it was asked about,
// so a lock that errors never unlocks.
class EntityRepoEditRules {
public:
    // An enabled record rule of an entity, as read from meta_rule.
    struct Rule {
        // The excluded fields (decodeExcludedFields).
        std::optional<QStringList> excluded;
        // The condition trimmed, "{t}." already read as "t.".
        QString condition;
        // The rule's own message trimmed; may be empty.
        QString message;

        // The rule does not apply when every changed name is excluded.
        bool appliesTo(const QStringList& changed) const;
    };
    // What a condition gave for some records.
    struct Locked {
        // The text forms of the keys whose record the condition holds for.
        QSet<QString> keys;
        // Set when the condition could not be evaluated: the condition and
        // the reason. Every key asked about is in `keys` then.
        QString failure;
    };
    // Why a change is blocked.
    struct Block {
        QString message;
        // The rule's condition could not be evaluated (see lockedAmong).
        bool notChecked = false;
    };

    // The enabled record rules of the entity with a non-blank condition, in
    // order; none when meta_rule cannot be read.
    static QList<Rule> recordRules(DbExecutor& db, const EntityMeta& entity);
    // Of `keys`, those whose stored record the condition holds for, compared
    // by their text forms (as the key is bound against the column). A
    // condition that fails or is stopped by the time budget of stored SQL
    // holds for every key, with the failure named.
    static Locked lockedAmong(DbExecutor& db, const EntityMeta& entity, const QString& condition,
                              const QList<SqlValue>& keys);

    // The first rule that blocks a change of `changedFields` of the record:
    // one whose condition holds for the record, or cannot be evaluated (then
    // the message is the repository's editRuleNotChecked naming the
    // condition and the reason), and whose excluded fields do not cover
    // every changed name. None when nothing blocks, no name is given or no
    // meta_rule table can be read.
    static std::optional<Block> evaluate(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                         const QStringList& changedFields, const EntityRepoMessages& messages);
    // The message of evaluate(), or none.
    static std::optional<QString> check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                        const QStringList& changedFields, const EntityRepoMessages& messages);

    // A JSON array's elements as texts without blank ones; none for NULL,
    // blank, malformed JSON or anything but an array.
    static std::optional<QStringList> decodeExcludedFields(const SqlValue& raw);
    // "{t}." before a double-quoted name becomes "t.".
    static QString normalizeGuardExpr(const QString& expr);
};
