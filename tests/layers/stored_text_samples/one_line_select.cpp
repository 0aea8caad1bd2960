// Returns whole meta_entity rows by sidebar_order, with entity_key settling ties.
SqlRows listEntities(DbExecutor& db) {
    return db.rawQuery(QStringLiteral("SELECT * FROM meta_entity ORDER BY sidebar_order, entity_key;"));
}
