// A flow that closes the open database without leaving the record form.
void closeIt(DbSessionProvider& sessions) { sessions.set(nullptr); }
