void rewriteSchema(SqliteConnection& c) { c.execute(QStringLiteral("pragma  writable_schema=1")); }
