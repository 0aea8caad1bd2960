// Selects two text columns beside the id for one entity_key, in no fixed order.
SqlRows rules(DbExecutor& db, const QString& key) {
    return db.rawQuery(QStringLiteral("SELECT id, when_expr, message FROM meta_rule WHERE entity_key = ?"), {key});
}
