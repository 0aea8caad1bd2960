// Hands each calendar_source row of one view to read; newlines inside the literal, not spaces,
// separate the clauses.
QList<CalendarSourceMeta> sources(DbExecutor& db, qint64 viewId) {
    for (const SqlRow& row : db.rawQuery(QStringLiteral("SELECT *\nFROM calendar_source\n"
                                                        "WHERE calendar_view_id = ?\n"),
                                         {viewId})) {
        read(row);
    }
}
