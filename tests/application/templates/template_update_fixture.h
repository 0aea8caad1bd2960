#pragma once

#include "application/db/db_session.h"
#include "application/templates/template_version_payload.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <nlohmann/json.hpp>

#include <memory>

// A database installed from template "crm" 1.0.0 (line fingerprint fp-1)
// in a real encrypted file, and the package of its next version 1.1.0 that
// applies to it cleanly in safe mode. Tests change either side before they
// preview or apply.
class TemplateUpdateFixture : public TempDirTest {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override;
    void TearDown() override;

    // Replaces the target by a new file of that name holding the same
    // database, encrypted or plaintext.
    void useTarget(const QString& fileName, bool plaintext);

    const QString& targetPath() const { return m_path; }
    SqliteConnection& target() { return *m_db->connection(); }
    const std::shared_ptr<SqliteDb>& targetDb() const { return m_db; }
    DbSession session() const { return DbSession(m_path, 2, m_db); }

    // The package's table of that name, appended empty when missing.
    Json& packageTable(const QString& name);
    void addPackageColumn(const QString& table, const Json& column);

    // The single value of a one-row, one-column query on the target.
    SqlValue scalar(const QString& sql, const SqlArgs& args = {});
    QString appMeta(const QString& key);

    TemplateVersionPayload payload;

private:
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
};
