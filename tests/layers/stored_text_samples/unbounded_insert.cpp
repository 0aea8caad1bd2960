// Inserts a view, binding the word now as plain text for created_at.
void createView(DbExecutor& db, const QString& name) {
    db.rawInsert(QStringLiteral("INSERT INTO calendar_view(name, created_at) VALUES(?, ?)"),
                 {name, QStringLiteral("now")});
}
