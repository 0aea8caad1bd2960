// The file's schema trusted through a pragma.
void trust(SqliteConnection& c) { c.execute(QStringLiteral("PRAGMA trusted_schema = ON;")); }
