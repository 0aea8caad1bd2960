/*
 * Keeps a mutex-guarded set of formula keys: note adds to it, applied swaps the noted formulas for
 * NULL in a copy of the entity, and Use attaches the set to a repository for one scope.
 */
#include "data/repositories/stopped_formulas.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/user_sql_forms.h"

#include <QMutexLocker>

// The select text is part of the key, so a formula whose text changed no longer matches. An
// unknown name gives an empty key, which note never stores.
QString StoppedFormulas::key(const EntityMeta& entity, const QString& name) {
    const auto formula = entity.formulas.constFind(name);
    if (formula == entity.formulas.constEnd()) return {};
    return entity.tableName + QChar(0) + name + QChar(0) + formula->selectExpr;
}

EntityMeta StoppedFormulas::applied(const EntityMeta& entity) const {
    EntityMeta out = entity;
    const QMutexLocker lock(&m_mutex);
    if (m_stopped.isEmpty()) return out;
    for (auto it = out.formulas.begin(); it != out.formulas.end(); ++it) {
        // The key is taken from the untouched entity, because the lines below overwrite selectExpr
        // in the copy.
        if (!m_stopped.contains(key(entity, it.key()))) continue;
        const QString alias = UserSqlForms::splitFormula(it->selectExpr).alias;
        it->selectExpr = alias.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("NULL AS ") + alias;
        if (it->filterExpr) it->filterExpr = QStringLiteral("NULL");
        it->joinKey.reset();
    }
    return out;
}

void StoppedFormulas::note(const EntityMeta& entity, const QStringList& names) {
    const QMutexLocker lock(&m_mutex);
    for (const QString& name : names)
        if (const QString k = key(entity, name); !k.isEmpty()) m_stopped.insert(k);
}

bool StoppedFormulas::contains(const EntityMeta& entity, const QString& name) const {
    const QMutexLocker lock(&m_mutex);
    return m_stopped.contains(key(entity, name));
}

bool StoppedFormulas::isEmpty() const {
    const QMutexLocker lock(&m_mutex);
    return m_stopped.isEmpty();
}

StoppedFormulas::Use::Use(EntityRepo& repo, std::shared_ptr<StoppedFormulas> formulas)
    : m_repo(repo), m_before(repo.setStoppedFormulas(std::move(formulas))) {}

// Puts back what the constructor replaced, so nested Uses must end in reverse order.
StoppedFormulas::Use::~Use() { m_repo.setStoppedFormulas(std::move(m_before)); }
