// Sets the label and puts sort_order to 1 for the meta_field row with this id.
void relabel(DbExecutor& db, const QString& label, qint64 id) {
    m_executor.rawUpdate(
        QStringLiteral("UPDATE meta_field SET label = ?, "
                       "sort_order = ? WHERE id = ?"),
        {label, 1, id});
}
