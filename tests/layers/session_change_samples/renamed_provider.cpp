// A provider under another name, given a session.
void swap(DbSessionProvider& open, std::shared_ptr<const DbSession> next) {
    open.set(std::shared_ptr<const DbSession>(next));
}
