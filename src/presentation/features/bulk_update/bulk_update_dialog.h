#pragma once

#include "application/records/bulk_update_target.h"
#include "application/records/bulk_update_work.h"
#include "application/records/record_rows.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class AdaptiveDialogContent;
class FieldDraft;
class FieldDraftCard;
class PreviewTable;
class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

// Changes chosen fields of every record the entity browser's grid lists, in
// one operation: a card per editable field (keep, constant, computed, clear),
// a preview of the first 12 rows, a confirmation, then the update as a long
// write job, the browser's refresh and the result as a snack bar.
//
// The table, the rows and the ids are taken once at opening. Preview and
// update run from the buttons; each checks after every wait whether the
// dialog is still open and then ends quietly when it is not. Once closed, the
// dialog deletes itself when no operation runs (deleteWhenIdle).
class BulkUpdateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSampleSize = 12;
    static constexpr int kMaxWidth = 980;
    static constexpr int kCompactBelow = 720;

    // `activeMeta` must not fail (showBulkUpdateDialog makes sure).
    explicit BulkUpdateDialog(BulkUpdateTarget& controller, QWidget* parent = nullptr);
    ~BulkUpdateDialog() override;

    const QList<SqlValue>& ids() const { return m_ids; }
    const std::vector<std::unique_ptr<FieldDraft>>& drafts() const { return m_drafts; }
    const QList<FieldDraftCard*>& cards() const { return m_cards; }
    bool isPreviewDirty() const { return m_previewDirty; }
    bool isPreviewing() const { return m_previewing; }
    bool isApplying() const { return m_applying; }
    const BulkUpdatePreview& previewById() const { return m_previewById; }
    bool isCompact() const { return m_compact; }
    bool isClosed() const { return m_closed; }
    // A preview or an update is running (also after the dialog closed).
    bool isBusy() const { return m_running > 0; }

    QLabel* headerLine() const { return m_headerLine; }
    QLabel* badge() const { return m_badge; }
    QLabel* stateText() const { return m_stateText; }
    QLabel* hintText() const { return m_hintText; }
    QLabel* footerText() const { return m_footerText; }
    QPushButton* previewButton() const { return m_previewButton; }
    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    PreviewTable* previewTable() const { return m_previewTable; }
    QTabWidget* tabs() const { return m_tabs; }

    QCoro::Task<> preview();
    QCoro::Task<> apply();
    void markPreviewDirty();

    // Work per slice of the update job before the event loop is served.
    void setJobSliceMs(int ms) { m_jobSliceMs = ms; }

    // Deletes the dialog now or, while an operation runs, once it ends.
    void deleteWhenIdle();

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Busy;

    // The specs of the active drafts, or none after the validation snack bar
    // (or when no draft is active).
    std::optional<QList<BulkUpdateSpec>> collectSpecs();
    QCoro::Task<bool> confirm();
    QList<const FieldDraft*> activeDrafts() const;
    bool previewCurrent() const;
    void rebuild();
    void applyLayout();
    void placeOnWindow();
    QSize windowSize() const;
    void showMessage(const QString& text);
    void operationEnded();

    // The target, while the object behind its write gate lives.
    BulkUpdateTarget* m_target;
    QPointer<QObject> m_controller;
    EntityMeta m_meta;
    RecordRows m_rows;
    QList<SqlValue> m_ids;
    std::vector<std::unique_ptr<FieldDraft>> m_drafts;
    QList<SqlRow> m_sampleRows;
    QList<SqlValue> m_sampleIds;
    bool m_applying = false;
    bool m_previewing = false;
    bool m_previewDirty = true;
    BulkUpdatePreview m_previewById;
    bool m_compact = false;
    bool m_closed = false;
    int m_running = 0;
    int m_jobSliceMs = 30;
    bool m_deleteWhenIdle = false;
    QPointer<QWidget> m_window;

    AdaptiveDialogContent* m_frame = nullptr;
    QBoxLayout* m_headerRow = nullptr;
    QLabel* m_headerLine = nullptr;
    QLabel* m_badge = nullptr;
    QList<FieldDraftCard*> m_cards;
    QWidget* m_fieldPane = nullptr;
    QWidget* m_previewPane = nullptr;
    QLabel* m_fieldHeading = nullptr;
    QLabel* m_previewHeading = nullptr;
    QLabel* m_stateText = nullptr;
    QLabel* m_hintText = nullptr;
    QPushButton* m_previewButton = nullptr;
    PreviewTable* m_previewTable = nullptr;
    QWidget* m_content = nullptr;
    QBoxLayout* m_contentLayout = nullptr;
    QFrame* m_paneDivider = nullptr;
    QTabWidget* m_tabs = nullptr;
    QBoxLayout* m_footer = nullptr;
    QWidget* m_footerButtons = nullptr;
    QLabel* m_footerText = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_updateButton = nullptr;
};
