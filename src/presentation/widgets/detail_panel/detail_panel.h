#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DynamicForm;
class RelationsHost;
class QLabel;
class RelationsBlock;
class QToolButton;
class QScrollArea;
class QStackedLayout;
class RecordActivityIndicator;
class RecordFormHost;

// What the record pane shows, as the browser hands it over on every change.
struct DetailPanelInputs {
    QString title;
    bool loading = false;
    // The record's values, or none.
    std::optional<SqlRow> record;
    EntityMeta meta;
    int formRefresh = 0;
    bool viewedElsewhere = false;
    bool editedElsewhere = false;
    // Record edits of the database are paused: the form shows read-only.
    bool writesPaused = false;
    // Whether the browser's back stack holds an entry.
    bool canGoBack = false;
};

// The record pane: a header with the icon buttons Back (while there is
// somewhere to go back to), the title on one line, the activity badge while
// another device has the record, Delete (red; asks first) and Close; below it a progress
// indicator while loading, "No data" without a record, else the record
// form, read-only while the record is edited elsewhere or edits are paused.
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> goBack;
        std::function<void()> deleteRecord;
        std::function<void()> close;
    };

    DetailPanel(RecordFormHost& host, Actions actions, QWidget* parent = nullptr);
    ~DetailPanel() override;

    // The record is no longer shown: what the form could not save is kept
    // for it (DynamicForm::closeRecord).
    void closeRecord();
    void setInputs(DetailPanelInputs inputs);
    const DetailPanelInputs& inputs() const { return m_inputs; }

    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    RecordActivityIndicator* activityBadge() const { return m_badge; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* closeButton() const { return m_close; }
    QWidget* progressIndicator() const { return m_progress; }
    QLabel* noDataLabel() const { return m_noData; }
    DynamicForm* form() const { return m_form; }
    // The sections of the collections the form does not place; null until
    // a controller is given.
    RelationsBlock* relationsBlock() const { return m_relations; }

    // The browser's controller: the form's placed collections and the block
    // below the form show their child records through it.
    void setController(RelationsHost* controller);
    // The open delete confirmation, or null.
    QDialog* deleteConfirmation() const { return m_confirm; }

    // Asks "Delete record?" in the app's dialog frame ("This action cannot
    // be undone.", "Cancel", "Delete"); on Delete runs the delete action.
    void confirmDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh();
    void elideTitle();

    Actions m_actions;
    DetailPanelInputs m_inputs;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    RecordActivityIndicator* m_badge = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_close = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_noData = nullptr;
    QScrollArea* m_scroll = nullptr;
    DynamicForm* m_form = nullptr;
    QWidget* m_relationsGap = nullptr;
    RelationsBlock* m_relations = nullptr;
    RelationsHost* m_controller = nullptr;
    QPointer<QDialog> m_confirm;
};
