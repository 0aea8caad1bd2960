/*
 * Builds the two sides of a template update as literals that have to agree with each other. SetUp
 * opens the target through useTarget and then fills payload: the manifest's
 * from_template_fingerprint equals the fingerprint row in app_meta, and the package schema lists
 * the same five tables the SQL creates. Derived tests edit payload directly or through the package
 * helpers, edit the target by SQL, and read values back through scalar and appMeta. Edits add up
 * within one test, and useTarget resets only the database, not payload.
 */
#include "template_update_fixture.h"

void TemplateUpdateFixture::SetUp() {
    TempDirTest::SetUp();
    useTarget(QStringLiteral("crm.bq"), false);

    payload.item.templateUid = QStringLiteral("crm");
    payload.item.name = QStringLiteral("CRM");
    payload.versionItem.version = QStringLiteral("1.1.0");
    // from_template_fingerprint must equal the target's template_fingerprint, fp-1, or the safe
    // preview reports a diverged line. The three replaceable tables must each have a section in
    // payload.meta, even an empty one.
    payload.manifest = Json::parse(R"({"template_family_uid":"crm","meta_manifest_version":1,
        "meta_payload_complete":true,"replaceable_meta_tables":["meta_entity","meta_field","meta_formula"],
        "from_template_fingerprint":"fp-1","schema_fingerprint":"s-2","meta_fingerprint":"m-2",
        "template_fingerprint":"fp-2"})");
    payload.schema = Json::parse(R"({"tables":[
        {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},
                                      {"name":"value","type":"text","nullable":true}]},
        {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},
                                         {"name":"table_name","type":"text","nullable":true}]},
        {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                        {"name":"name","type":"text"}]},
        {"name":"meta_formula","columns":[{"name":"id","type":"integer","pk":true},
                                          {"name":"entity_key","type":"text"},{"name":"field_name","type":"text"}]},
        {"name":"people","columns":[{"name":"id","type":"integer","pk":true},{"name":"name","type":"text"}]}]})");
    payload.meta = Json::parse(R"({"meta_entity":[{"entity_key":"people","table_name":"people"}],
        "meta_field":[{"id":1,"entity_key":"people","name":"name"}],"meta_formula":[]})");
    payload.seed = Json::object();
}

void TemplateUpdateFixture::useTarget(const QString& fileName, bool plaintext) {
    // On a second call the old file is closed before m_db is pointed at the new one. On the first
    // call m_db is still null.
    if (m_db) m_db->dispose();
    m_path = emptyFile(fileName);
    m_db = plaintext ? SqliteDb::open(m_path) : SqliteDb::openEncrypted(m_path);
    target().execute(QStringLiteral(R"(
        CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT);
        CREATE TABLE meta_entity(entity_key TEXT PRIMARY KEY, table_name TEXT);
        CREATE TABLE meta_field(id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT);
        CREATE TABLE meta_formula(id INTEGER PRIMARY KEY, entity_key TEXT, field_name TEXT);
        CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
        INSERT INTO app_meta VALUES('template_uid', 'crm'), ('template_family_uid', 'crm'),
            ('template_version', '1.0.0'), ('template_fingerprint', 'fp-1'), ('db_title', 'My CRM');
        INSERT INTO meta_entity VALUES('people', 'people');
        INSERT INTO meta_field VALUES(1, 'people', 'name');
    )"));
}

void TemplateUpdateFixture::TearDown() {
    // gtest runs TearDown even when SetUp threw before the target was opened, so m_db may be null
    // here.
    if (m_db) m_db->dispose();
}

TemplateUpdateFixture::Json& TemplateUpdateFixture::packageTable(const QString& name) {
    // The returned reference points into this array. A later call that appends a table may move
    // the elements, so finish with one table before asking for another.
    Json& tables = payload.schema["tables"];
    for (Json& table : tables) {
        if (table.value("name", std::string()) == name.toStdString()) return table;
    }
    tables.push_back(Json{{"name", name.toStdString()}, {"columns", Json::array()}});
    return tables.back();
}

void TemplateUpdateFixture::addPackageColumn(const QString& table, const Json& column) {
    packageTable(table)["columns"].push_back(column);
}

SqlValue TemplateUpdateFixture::scalar(const QString& sql, const SqlArgs& args) {
    const SqlRows rows = target().query(sql, args);
    EXPECT_EQ(rows.size(), 1u) << sql.toStdString();
    // The check above is not fatal, since a function with a return value can't use ASSERT. An
    // empty result therefore yields a default value instead of reading a row that isn't there.
    return rows.empty() ? SqlValue() : rows.front().at(0);
}

QString TemplateUpdateFixture::appMeta(const QString& key) {
    const SqlRows rows = target().query(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {key});
    return rows.empty() ? QStringLiteral("(none)") : rows.front().at(0).toText();
}
