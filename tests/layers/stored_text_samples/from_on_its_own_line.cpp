// Collects the distinct names one entity_key has in resource_rule; the literals join into one
// statement, the space after name keeping it apart from FROM.
QStringList names(DbExecutor& db, const QString& key) {
    const SqlRows rows = db.rawQuery(QStringLiteral("SELECT DISTINCT name "
                                                    "FROM resource_rule WHERE entity_key = ?"),
                                     {key});
    return collect(rows);
}
