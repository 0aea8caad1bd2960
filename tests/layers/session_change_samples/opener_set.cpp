// A flow that publishes a new database without leaving the record form.
void openIt(DbSessionProvider* sessions, Db db) { sessions->set(std::make_shared<const DbSession>(path, 1, db, name)); }
