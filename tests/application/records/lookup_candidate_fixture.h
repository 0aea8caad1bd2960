/*
 * Builds a small encrypted database with matching metadata and turns one lookup question into an
 * ordered list of candidate keys. SetUp creates the tables first and then the repository, which
 * shares the executor, registry and preference store of the fixture. registry() describes the
 * tables by hand, so a changed column has to be changed there too. candidates() chains the two
 * steps: the filter derives conditions from the form, the record and the base filter, and the
 * lookup query applies them to the target table.
 */
#pragma once

#include "application/records/lookup_candidate_filter.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "support/db_test_support.h"

#include <memory>

// An encrypted file with countries, cities (each naming its country, with
// an 0/1 active flag), statuses, and orders whose country, city and
// status are lookups; cities are sorted by name.
class LookupCandidateTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        // Cities 2 and 5 are inactive and city 6 has no country, so conditions on either column
        // meet rows that fail them and a NULL. For country 1 the order by name is Bergen, then
        // Oslo: keys 2, 1.
        for (const char* sql : {
                 "CREATE TABLE countries (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE cities (id INTEGER PRIMARY KEY, name TEXT, country INTEGER, active INTEGER)",
                 "CREATE TABLE statuses (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE orders (id INTEGER PRIMARY KEY, status TEXT, flag INTEGER, rate REAL,"
                 " country INTEGER, city INTEGER, status_id INTEGER, country_name TEXT)",
                 "INSERT INTO countries VALUES (1, 'Norway'), (2, 'Sweden'), (3, 'Finland')",
                 "INSERT INTO cities VALUES (1, 'Oslo', 1, 1), (2, 'Bergen', 1, 0), (3, 'Lund', 2, 1),"
                 " (4, 'Malmo', 2, 1), (5, 'Turku', 3, 0), (6, 'Nowhere', NULL, 1)",
                 "INSERT INTO statuses VALUES (1, 'open'), (2, 'closed')",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
    }
    void TearDown() override {
        // The repository was built over exec(), so it goes before the base class tears down.
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    static EntityMeta entity(const char* key, std::initializer_list<const char*> fields,
                             QList<LookupFieldMeta> lookups = {}) {
        EntityMeta e;
        e.entityKey = QLatin1String(key);
        e.tableName = QLatin1String(key);
        e.title = QLatin1String(key);
        e.defaultSort = SortSpec{QStringLiteral("name"), true};
        for (const char* name : fields) {
            FieldMeta f;
            f.name = QLatin1String(name);
            e.fields.append(f);
        }
        e.lookups = std::move(lookups);
        return e;
    }
    static LookupFieldMeta lookup(const char* field, const char* target) {
        return LookupFieldMeta{QLatin1String(field), QLatin1String(target), QStringLiteral("name"), std::nullopt,
                               false};
    }
    static MetaRegistry registry() {
        EntityMeta orders =
            entity("orders", {"status", "flag", "rate", "country", "city", "status_id", "country_name"},
                   {lookup("country", "countries"), lookup("city", "cities"), lookup("status_id", "statuses")});
        // orders has no name column, so the sort that entity() sets for each table is replaced.
        orders.defaultSort = SortSpec{QStringLiteral("id"), true};
        MetaRegistry r;
        for (const EntityMeta& e : {entity("countries", {"name"}),
                                    entity("cities", {"name", "country", "active"}, {lookup("country", "countries")}),
                                    entity("statuses", {"name"}), orders})
            r.insert(e.entityKey, e);
        return r;
    }

    // The candidate keys, in order, for the lookup `field` of `record`.
    QList<qint64> candidates(const QString& field, const SqlRow& record, const std::optional<FilterGroup>& base,
                             const QList<CrossFilterGroup>& crossFilters = {}) {
        // A copy takes the cross filters, so those of one call do not stay in the shared registry.
        EntityMeta form = m_registry->value(QStringLiteral("orders"));
        form.crossFilters = crossFilters;
        // The field must be country or city: anything but country is looked up in cities.
        const QString targetKey =
            field == QLatin1String("country") ? QStringLiteral("countries") : QStringLiteral("cities");
        LookupCandidateFilter filter(*m_repo, {form, record, field, m_registry->value(targetKey), base});
        const auto conditions = filter.buildFilterForLookupAsync();
        // When the filter returns no list, an empty one is used, so both cases read the page
        // without conditions.
        const LookupCandidatePage page = EntityRepoLookupQuery(*m_repo).page(
            targetKey, QStringLiteral("name"), conditions.value_or(QList<LookupCondition>{}), QString(), 1000, 0);
        QList<qint64> ids;
        for (const LookupCandidate& row : page.rows) ids.append(*row.id.asInteger());
        return ids;
    }

    MemoryPreferenceStore m_prefs;
    std::shared_ptr<MetaRegistry> m_registry = std::make_shared<MetaRegistry>(registry());
    std::unique_ptr<EntityRepo> m_repo;
};
