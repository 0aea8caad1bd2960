// The app state's provider set directly.
void swap(AppState& state, std::shared_ptr<const DbSession> next) { state.dbSession().set(next); }
