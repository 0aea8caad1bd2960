#pragma once

#include "application/calendar/calendar_layout_form.h"
#include "application/calendar/calendar_source_form.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class DbSessionProvider;

// The state of the calendar builder page (/builder/calendars): the open
// database's tables, its calendar views with their sources and the selected
// view, and the writes the page offers. The page draws from the getters,
// redraws on changed() and asks its dialogs before calling a write.
//
// Everything runs on the UI thread. The database is read from the session
// provider at each load and each write, never followed. A write that fails
// keeps everything as shown and reports writeFailed() with the user's text;
// a write that succeeds reloads.
class CalendarBuilderController : public QObject {
    Q_OBJECT
public:
    // Whether the source dialog may open for a source (none: a new one).
    enum class SourceAccess { open, inert, missingTable };

    explicit CalendarBuilderController(DbSessionProvider* sessions, QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const MetaRegistry& registry() const { return m_registry; }
    const QList<CalendarViewMeta>& views() const { return m_views; }
    const std::optional<qint64>& selectedViewId() const { return m_selectedViewId; }
    // The first view with the selected id; none without.
    std::optional<CalendarViewMeta> selectedView() const;
    bool hasDatabase() const;

    void selectView(qint64 viewId);

    // The first load: the tables and views, then the start-column indexes
    // of every source, with loading() on while they are built.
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
    // last). The start-column indexes of the view are built after the write,
    // with loading() on.
    void saveSource(const std::optional<CalendarSourceMeta>& edited, const CalendarSourceDraft& draft);
    void deleteSource(const CalendarSourceMeta& source);

    // The failure text shown for a write that failed with `error`.
    static QString writeFailedText(const QString& error);

signals:
    void changed();
    // A write failed; nothing of it was stored.
    void writeFailed(const QString& text);

private:
    template <typename Write>
    bool write(Write&& work);
    // Builds the missing start-column indexes of the views' sources.
    void ensureIndexes(const QList<CalendarViewMeta>& views);

    DbSessionProvider* m_sessions;
    bool m_loading = true;
    std::optional<QString> m_error;
    MetaRegistry m_registry;
    QList<CalendarViewMeta> m_views;
    std::optional<qint64> m_selectedViewId;
};
