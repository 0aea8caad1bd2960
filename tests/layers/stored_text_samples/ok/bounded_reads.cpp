// Reads and changes rows through the executor it is given. Whole meta_entity rows and a new
// meta_field label go through StoredTextBound, while the existence test, the id lookup and the
// delete, which bring back no stored text, call the executor directly.
SqlRows listEntities(DbExecutor& db) {
    return StoredTextBound::read(db, QStringLiteral("meta_entity"),
                                 QStringLiteral("SELECT * FROM meta_entity ORDER BY sidebar_order, entity_key;"));
}

// SELECT * FROM meta_field in a comment reads nothing.
bool exists(DbExecutor& db, const QString& key) {
    // Selects the constant 1, so a match gives one row without any column's content.
    return !db.rawQuery(QStringLiteral("SELECT 1 FROM meta_entity WHERE entity_key = ? LIMIT 1"), {key}).empty();
}

// The key must have at least one row, since front() is taken directly.
qint64 idOf(DbExecutor& db, const QString& key) {
    return db.rawQuery(QStringLiteral("SELECT id FROM meta_form_action WHERE entity_key = ? LIMIT 1"), {key})
        .front().at(0).toInteger();
}

// Finds the items through their rules, so it has to run before the resource_rule rows are deleted.
void removeItems(DbExecutor& db, const QString& key) {
    db.rawDelete(QStringLiteral("DELETE FROM resource_rule_item WHERE rule_id IN (SELECT id FROM "
                                "resource_rule WHERE entity_key = ?)"),
                 {key});
}

// Also sets sort_order to 1, whatever it was before.
void relabel(DbExecutor& db, const QString& label, qint64 id) {
    StoredTextBound::update(db,
                            QStringLiteral("UPDATE meta_field SET label = ?, "
                                           "sort_order = ? WHERE id = ?"),
                            {label, 1, id});
}

// A table of the user's views is not a definition table.
void rename(DbExecutor& db, const QString& name) {
    db.rawInsert(QStringLiteral("INSERT INTO view_preset(name) VALUES(?)"), {name});
}
