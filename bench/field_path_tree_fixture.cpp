/*
 * Builds one encrypted SQLite database whose metadata describes entities that look each other up
 * in a ring, for benchmarks that walk field paths. The first call to instance() runs the
 * constructor, which creates the metadata schema, fills it table by table in one transaction and
 * then gives the lookup t00.f1 its extra rows. Later calls return the same object, so callers
 * share its database. The entity tables are created without rows; the content is in the metadata.
 */
#include "field_path_tree_fixture.h"

#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QStringList>

namespace bench {

namespace {

// The types repeat every seven fields: f6 is text_multiline and f7 is text again. A negative field
// could index before the array.
const char* typeOf(int field) {
    static const char* types[] = {"text", "int", "real", "date", "datetime_tz", "bool", "text_multiline"};
    return types[field % 7];
}

}  // namespace

FieldPathTreeFixture& FieldPathTreeFixture::instance() {
    static FieldPathTreeFixture fixture;
    return fixture;
}

// Pads to two digits, so key(2) is t02; the literal t00 and t02 in the constructor's last
// statements rely on this form.
QString FieldPathTreeFixture::key(int i) { return QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')); }

FieldPathTreeFixture::FieldPathTreeFixture() {
    m_path = m_dir.emptyFile(QStringLiteral("tree.bq"));
    m_db = SqliteDb::openEncrypted(m_path);
    Sqlite3Executor exec(*m_db);
    MetaRepo(exec).ensureSchema();
    sqlite3* h = m_db->connection()->handle();
    // The loop runs 38 statements for each of 40 tables, 1,520 in all, and outside a transaction
    // SQLite would commit each one separately.
    rawExec(h, "BEGIN");
    for (int t = 0; t < kTables; ++t) {
        const QString k = key(t);
        exec.rawInsert(QStringLiteral("INSERT INTO meta_entity (entity_key, table_name, title, primary_key, "
                                      "key_field) VALUES (?, ?, ?, 'id', 'f0')"),
                       {k, k, QStringLiteral("Table %1").arg(t)});
        QStringList columns{QStringLiteral("\"id\" INTEGER PRIMARY KEY")};
        for (int f = 0; f < kFields; ++f) {
            const bool lookup = f < kLookups;
            exec.rawInsert(QStringLiteral("INSERT INTO meta_field (entity_key, name, label, type, is_nullable, "
                                          "is_readonly, is_hidden, sort_order) VALUES (?, ?, ?, ?, 1, 0, 0, ?)"),
                           {k, QStringLiteral("f%1").arg(f), QStringLiteral("Field %1").arg(f),
                            lookup ? QStringLiteral("int") : QLatin1String(typeOf(f)), f});
            columns << QStringLiteral("\"f%1\"").arg(f);
            // The target lies f + 1 tables further on, wrapping at the end: t00.f1 points to t02
            // and t39.f0 to t00. With steps of 1 to 6 no table looks up itself.
            if (lookup)
                exec.rawInsert(QStringLiteral("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, "
                                              "label_field) VALUES (?, ?, ?, 'f0')"),
                               {k, QStringLiteral("f%1").arg(f), key((t + f + 1) % kTables)});
        }
        // Steps of 7 to 9 start after those of the lookups, so t00 gets t07, t08 and t09 as
        // children.
        for (int c = 0; c < kCollections; ++c)
            exec.rawInsert(
                QStringLiteral("INSERT INTO meta_relation (entity_key, name, child_entity, "
                               "foreign_key_in_child, fixed_preset, sort_order) VALUES (?, ?, ?, 'f0', '', ?)"),
                {k, QStringLiteral("c%1").arg(c), key((t + 7 + c) % kTables), c});
        // The last two fields are computed.
        for (int f = kFields - 2; f < kFields; ++f)
            exec.rawInsert(QStringLiteral("INSERT INTO meta_formula (entity_key, field_name, select_expr) "
                                          "VALUES (?, ?, ?)"),
                           {k, QStringLiteral("f%1").arg(f), QStringLiteral("{t}.\"f7\" * 2")});
        exec.rawUpdate(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(k, columns.join(QStringLiteral(", "))));
    }
    // t00.f1 looks up t02.
    exec.rawUpdate(
        QStringLiteral("UPDATE meta_lookup SET label_field = 'f0|f7', base_filter = "
                       "'{\"op\":\"and\",\"items\":[{\"field\":\"lookup:f7\",\"op\":\"isNull\"}]}' "
                       "WHERE entity_key = 't00' AND field_name = 'f1'"));
    // The b_entity t02 has to stay the target that the loop gave t00.f1.
    exec.rawInsert(QStringLiteral("INSERT INTO meta_crossfilter (entity_key, field_a, field_b, b_entity, b_pk_field, "
                                  "a_field_in_b, group_op) VALUES ('t00', 'f2', 'f1', 't02', 'id', 'f3', 'and')"),
                   {});
    exec.rawInsert(
        QStringLiteral("INSERT INTO meta_action (entity_key, action_id, event, field_name, actions_json, "
                       "sort_order) VALUES ('t00', 'auto_f1_to_f8_0', 'field_change', 'f1', ?, 0)"),
        {QStringLiteral("[{\"type\":\"sql\",\"sql\":\"UPDATE \\\"t00\\\" SET \\\"f8\\\" = :f1 WHERE \\\"id\\\" = "
                        ":_id\",\"_target\":\"f8\",\"_target_entity\":\"t00\",\"_where\":\"\\\"id\\\" = "
                        ":_id\",\"_expr\":\"{t}.\\\"f1\\\"\"}]")});
    MetaRepo(exec).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("1"));
    rawExec(h, "COMMIT");
}

}  // namespace bench
