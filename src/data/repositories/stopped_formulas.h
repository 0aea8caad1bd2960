#pragma once

#include "domain/meta/entity_meta.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class EntityRepo;

// The formulas that one load of a screen met stopped by a budget of their
// evaluation (StoredSqlStopped): the reads of that load that come after
// (the grid's fallback, the form's record, the rows read again) take them
// as empty values instead of spending another budget on each. A formula is
// known by its table and its text, so the registry copies of the worker and
// of the UI thread agree. Made anew for each load; its reads may run on any
// thread.
class StoppedFormulas {
public:
    // `entity` with each of its formulas stopped in this load read as NULL
    // under the name it is read by.
    EntityMeta applied(const EntityMeta& entity) const;
    // Notes as stopped the formulas of `entity` (as the registry holds it)
    // named in `names`.
    void note(const EntityMeta& entity, const QStringList& names);
    bool contains(const EntityMeta& entity, const QString& name) const;
    bool isEmpty() const;

    // Has `repo`'s record reads (EntityRepo::list, getById) go by `formulas`
    // while it lives: what they find stopped is noted there, what is noted
    // there is not evaluated again. Null leaves the reads as they are.
    class Use {
    public:
        Use(EntityRepo& repo, std::shared_ptr<StoppedFormulas> formulas);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        EntityRepo& m_repo;
        std::shared_ptr<StoppedFormulas> m_before;
    };

private:
    static QString key(const EntityMeta& entity, const QString& name);

    mutable QMutex m_mutex;
    QSet<QString> m_stopped;
};
