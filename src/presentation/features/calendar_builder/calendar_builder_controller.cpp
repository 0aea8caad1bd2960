/*
 * Keeps the builder page's tables, views and selection in memory and passes its writes to the
 * database. Loads, writes and index checks each open their own CalendarBuilderStore. When write()
 * returns true, reload() reads everything again and emits changed(), so what is shown comes from
 * the database and not from the edit. Index building is separate: ensureIndexes() starts it,
 * m_indexBuilds counts the builds under way and awaitIndexBuild() finishes each one. It relies on
 * m_registry, so reload() comes first.
 */
#include "presentation/features/calendar_builder/calendar_builder_controller.h"

#include "application/calendar/calendar_builder_store.h"
#include "application/db/db_session_provider.h"
#include "application/db/index_builder.h"
#include "data/sqlite/error_text.h"

#include <QPointer>

#include <algorithm>

CalendarBuilderController::CalendarBuilderController(DbSessionProvider* sessions, QObject* parent)
    : QObject(parent), m_sessions(sessions) {}

bool CalendarBuilderController::hasDatabase() const { return m_sessions && m_sessions->value() != nullptr; }

std::optional<CalendarViewMeta> CalendarBuilderController::selectedView() const {
    if (!m_selectedViewId) return std::nullopt;
    const auto it = std::find_if(m_views.cbegin(), m_views.cend(),
                                 [this](const CalendarViewMeta& view) { return view.id == *m_selectedViewId; });
    return it == m_views.cend() ? std::nullopt : std::optional<CalendarViewMeta>(*it);
}

void CalendarBuilderController::selectView(qint64 viewId) {
    // An empty selection equals no id, so the first choice gets through. The id isn't checked
    // against m_views; selectedView() is empty while no view has it.
    if (m_selectedViewId == viewId) return;
    m_selectedViewId = viewId;
    emit changed();
}

void CalendarBuilderController::firstLoad() {
    reload();
    if (m_error || m_views.isEmpty()) return;
    ensureIndexes(m_views);
}

void CalendarBuilderController::reload() {
    const std::unique_ptr<CalendarBuilderStore> store = CalendarBuilderStore::open(m_sessions);
    if (!store) {
        m_loading = false;
        m_error = tr("Database is not open.");
        m_registry.clear();
        m_views.clear();
        m_selectedViewId.reset();
        emit changed();
        return;
    }
    m_loading = true;
    m_error.reset();
    emit changed();
    try {
        // Both reads go into locals first. If the second one throws, the old tables and the old
        // views stay in place together.
        MetaRegistry registry = store->loadRegistry();
        QList<CalendarViewMeta> views = store->calendars().listCalendarViews();
        m_registry = std::move(registry);
        m_views = std::move(views);
        // With 7 selected, views 3, 7 and 9 keep 7, while 3 and 9 alone move the selection to 3.
        const bool kept = m_selectedViewId && std::any_of(m_views.cbegin(), m_views.cend(),
                                                          [this](const auto& v) { return v.id == *m_selectedViewId; });
        if (!kept) m_selectedViewId = m_views.isEmpty() ? std::nullopt : std::optional<qint64>(m_views.front().id);
    } catch (...) {
        m_error = errorText(std::current_exception());
    }
    m_loading = false;
    emit changed();
}

QString CalendarBuilderController::writeFailedText(const QString& error) {
    return tr("Calendar change failed: ") + error;
}

QString CalendarBuilderController::indexBuildFailedText(const QString& error) {
    return tr("The calendar's index could not be built: ") + error;
}

template <typename Write>
bool CalendarBuilderController::write(Write&& work) {
    const std::unique_ptr<CalendarBuilderStore> store = CalendarBuilderStore::open(m_sessions);
    if (!store) return false;
    try {
        work(*store);
    } catch (...) {
        emit writeFailed(writeFailedText(errorText(std::current_exception())));
        return false;
    }
    return true;
}

void CalendarBuilderController::createView(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    std::optional<qint64> created;
    if (!write([&](CalendarBuilderStore& store) { created = store.calendars().createCalendarView(trimmed); })) return;
    // Set before reload(), which keeps the new view selected if it is in the list just read.
    m_selectedViewId = created;
    reload();
}

void CalendarBuilderController::renameView(const CalendarViewMeta& view, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    CalendarViewMeta::Changes changes;
    changes.name = trimmed;
    const CalendarViewMeta renamed = view.copyWith(changes);
    if (write([&](CalendarBuilderStore& store) { store.calendars().updateCalendarView(renamed); })) reload();
}

void CalendarBuilderController::deleteView(const CalendarViewMeta& view) {
    if (!write([&](CalendarBuilderStore& store) { store.calendars().deleteCalendarView(view.id); })) return;
    // With the selection cleared, reload() picks the first view left, or none.
    m_selectedViewId.reset();
    reload();
}

void CalendarBuilderController::saveLayout(const CalendarViewMeta& view, const CalendarLayoutDraft& draft) {
    const CalendarViewMeta changed = CalendarLayoutForm::applied(view, draft);
    if (write([&](CalendarBuilderStore& store) { store.calendars().updateCalendarView(changed); })) reload();
}

CalendarBuilderController::SourceAccess CalendarBuilderController::sourceAccess(
    const std::optional<CalendarSourceMeta>& source) const {
    if (!selectedView() || m_registry.isEmpty()) return SourceAccess::inert;
    return CalendarSourceForm::canOpen(m_registry, source) ? SourceAccess::open : SourceAccess::missingTable;
}

void CalendarBuilderController::saveSource(const std::optional<CalendarSourceMeta>& edited,
                                           const CalendarSourceDraft& draft) {
    // A copy, since reload() replaces m_views and may move the selection before the view is used
    // again below.
    const std::optional<CalendarViewMeta> view = selectedView();
    if (!view) return;
    const CalendarSourceMeta source = CalendarSourceForm::sourceToStore(draft, edited, view->sources.size());
    const std::optional<qint64> id = edited ? std::optional<qint64>(edited->id) : std::nullopt;
    if (!write([&](CalendarBuilderStore& store) { store.calendars().upsertCalendarSource(id, view->id, source); }))
        return;
    reload();
    CalendarViewMeta written = *view;
    // Leaves just the stored source in the copy, so the view's other sources aren't checked for
    // indexes again.
    written.sources = {source};
    ensureIndexes({written});
}

void CalendarBuilderController::deleteSource(const CalendarSourceMeta& source) {
    if (write([&](CalendarBuilderStore& store) { store.calendars().deleteCalendarSource(source.id); })) reload();
}

void CalendarBuilderController::ensureIndexes(const QList<CalendarViewMeta>& views) {
    const std::unique_ptr<CalendarBuilderStore> store = CalendarBuilderStore::open(m_sessions);
    if (!store) return;
    QStringList statements;
    try {
        statements = store->calendars().missingEventIndexStatements(views, m_registry);
    } catch (...) {
        emit indexBuildFailed(indexBuildFailedText(errorText(std::current_exception())));
        return;
    }
    if (statements.isEmpty()) return;
    // Raised before the build is awaited: a QCoro task runs at once up to its first suspension, so
    // one that ended without waiting would otherwise take the count from 0 to -1.
    ++m_indexBuilds;
    emit changed();
    awaitIndexBuild(store->buildIndexes(std::move(statements)));
}

QCoro::Task<> CalendarBuilderController::awaitIndexBuild(QCoro::Task<> build) {
    QPointer<CalendarBuilderController> self(this);
    // Holds the text until `self` has been checked, since reporting it needs a live controller.
    std::optional<QString> failure;
    try {
        co_await std::move(build);
    } catch (const IndexBuildCancelled&) {
        // The database is closing: nothing to report.
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The page may have gone meanwhile; the build went on without it.
    if (!self) co_return;
    // Also reached after a cancelled build. The count drops before the signals, so their receivers
    // already see the new loading() state. With two builds running, the first to end goes from 2
    // to 1 and emits changed(); the second reaches 0 and also emits indexesSettled().
    --m_indexBuilds;
    if (failure) emit indexBuildFailed(indexBuildFailedText(*failure));
    emit changed();
    if (m_indexBuilds == 0) emit indexesSettled();
}
