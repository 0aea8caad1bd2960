#pragma once

#include "data/db/read_ticket.h"
#include "data/repositories/lookup_page.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStackedWidget>

#include <memory>

class LookupCandidateModel;
class QColor;
class QLabel;
class QLineEdit;
class QListView;

// The list part of a picker: a centred busy ring while the first page of a
// search loads, then the candidates (read page by page into a
// LookupCandidateModel), or a failed read's message in their place.
// Child object names start with `namePrefix` ("List", "Busy", "Error").
class LookupCandidatePages : public QStackedWidget {
    Q_OBJECT
public:
    // The size of a picker's body where the window has room, and the least
    // its search box and a few rows need.
    static constexpr int kDialogWidth = 520;
    static constexpr int kDialogHeight = 420;
    static constexpr int kDialogMinWidth = 280;
    static constexpr int kDialogMinHeight = 220;

    explicit LookupCandidatePages(const QString& namePrefix, QWidget* parent = nullptr);

    // A picker's search box: `placeholder`, a leading search icon in
    // `iconColour` and a clear button.
    static QLineEdit* searchBox(const QString& objectName, const QString& placeholder, const QColor& iconColour);

    LookupCandidateModel* model() const { return m_model; }
    QListView* list() const { return m_list; }
    // The failed read's message; empty otherwise.
    QString errorText() const;
    bool isLoading() const;

    // Drops the rows and shows the busy ring; the new generation.
    quint64 restart();
    // Runs one page read on `host` and shows what it filled into `page`: the
    // rows, or the read's error in place of the list. A read superseded, or
    // one of an older generation or ticket, shows nothing.
    static QCoro::Task<> load(QPointer<LookupCandidatePages> self, LookupFieldHost& host,
                              LookupFieldHost::RepoRead read, ReadTicket ticket, quint64 generation,
                              LookupPageStart start, std::shared_ptr<LookupCandidatePage> page);

signals:
    // A tap on a row.
    void rowClicked(int row);

private:
    QWidget* m_busyPage = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_error = nullptr;
    LookupCandidateModel* m_model = nullptr;
};
