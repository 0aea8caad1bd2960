// Collects the titles of entities whose sidebar_hidden is 0, passing the SQL to query through a
// variable.
QStringList titles(SqliteConnection& connection) {
    QString sql = QStringLiteral("SELECT title FROM \"meta_entity\" WHERE sidebar_hidden = 0");
    return collect(connection.query(sql));
}
