#pragma once

#include "bench_support.h"

#include <QString>

#include <memory>

class SqliteDb;

namespace bench {

// The database of the field-path tree benchmarks, built once per process on
// an encrypted file: 40 tables t00..t39 of 25 fields f0..f24, the first six
// of them lookups to other tables, three collections c0..c2 each, and the
// last two fields computed. The lookup field t00.f1 carries what a lookup
// being edited has: display fields, a base filter, a relation filter and a
// field trigger.
class FieldPathTreeFixture {
public:
    static constexpr int kTables = 40;
    static constexpr int kFields = 25;
    static constexpr int kLookups = 6;
    static constexpr int kCollections = 3;

    static FieldPathTreeFixture& instance();
    static QString key(int i);

    const std::shared_ptr<SqliteDb>& db() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    FieldPathTreeFixture();

    ScratchDir m_dir;
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
};

}  // namespace bench
