#pragma once

#include "application/calendar/calendar_layout_form.h"
#include "application/calendar/calendar_source_form.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class DbSessionProvider;

// The state of the calendar builder page (/builder/calendars): the open
// database's tables, its calendar views with their sources and the selected
// view, and the writes the page offers. The page draws from the getters,
// redraws on changed() and asks its dialogs before calling a write.
//
// Everything runs on the UI thread but the building of the start-column
// indexes, which the database's index builder does on its own connection
// while loading() stays on. The database is read from the session provider
// at each load and each write, never followed. A write that fails keeps
// everything as shown and reports writeFailed() with the user's text; a
// write that succeeds reloads.
class CalendarBuilderController : public QObject {
    Q_OBJECT
public:
    // Whether the source dialog may open for a source (none: a new one).
    enum class SourceAccess { open, inert, missingTable };

    explicit CalendarBuilderController(DbSessionProvider* sessions, QObject* parent = nullptr);

    // On while the page loads and while an index is built.
    bool loading() const { return m_loading || m_indexBuilds > 0; }
    bool buildingIndexes() const { return m_indexBuilds > 0; }
    const std::optional<QString>& error() const { return m_error; }
    const MetaRegistry& registry() const { return m_registry; }
    const QList<CalendarViewMeta>& views() const { return m_views; }
    const std::optional<qint64>& selectedViewId() const { return m_selectedViewId; }
    // The first view with the selected id; none without.
    std::optional<CalendarViewMeta> selectedView() const;
    bool hasDatabase() const;

    void selectView(qint64 viewId);

    // The first load: the tables and views, then the start-column indexes
    // of every source that lacks them, built off the UI thread with
    // loading() on.
    void firstLoad();
    // Reads the tables, then the views; the selection stays when its view
    // is still there, else the first view. No database: the message, and
    // everything emptied. A failure: its text, the lists kept.
    void reload();

    // Each write does nothing without a database. Names are trimmed; a blank
    // one creates or renames nothing.
    void createView(const QString& name);
    void renameView(const CalendarViewMeta& view, const QString& name);
    void deleteView(const CalendarViewMeta& view);
    void saveLayout(const CalendarViewMeta& view, const CalendarLayoutDraft& draft);
    SourceAccess sourceAccess(const std::optional<CalendarSourceMeta>& source) const;
    // Into the selected view: the edited source (none: a new one, placed
    // last). The source is stored and the page reloaded first; then its
    // start-column indexes are built off the UI thread, with loading() on.
    void saveSource(const std::optional<CalendarSourceMeta>& edited, const CalendarSourceDraft& draft);
    void deleteSource(const CalendarSourceMeta& source);

    // The failure text shown for a write that failed with `error`.
    static QString writeFailedText(const QString& error);
    // The text shown for an index build that failed with `error`.
    static QString indexBuildFailedText(const QString& error);

signals:
    void changed();
    // A write failed; nothing of it was stored.
    void writeFailed(const QString& text);
    // Building an index failed; the calendar change itself is stored, and
    // the events still load, only slower.
    void indexBuildFailed(const QString& text);
    // The index builds asked for so far have ended.
    void indexesSettled();

private:
    template <typename Write>
    bool write(Write&& work);
    // Starts building the missing start-column indexes of the views'
    // sources.
    void ensureIndexes(const QList<CalendarViewMeta>& views);
    // Awaits a started build; a build the closing database ended is not
    // reported.
    QCoro::Task<> awaitIndexBuild(QCoro::Task<> build);

    DbSessionProvider* m_sessions;
    bool m_loading = true;
    int m_indexBuilds = 0;
    std::optional<QString> m_error;
    MetaRegistry m_registry;
    QList<CalendarViewMeta> m_views;
    std::optional<qint64> m_selectedViewId;
};
