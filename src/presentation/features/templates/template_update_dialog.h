#pragma once

#include "application/cloud/cloud_http_client.h"
#include "application/db/db_entry.h"
#include "application/db/db_session.h"
#include "application/templates/template_update_preview.h"
#include "application/templates/template_update_target.h"
#include "presentation/features/templates/template_update_selection_result.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AdaptiveDialogContent;
class BusyRing;
class CloudSchemaPublishService;
class CredentialStore;
class PreferenceStore;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TemplateUpdateBody;
class TemplateUpdateService;
struct TemplateVersionPayload;

// "Update structure": brings one local database up to a downloaded template
// version. The user picks the target database (the open one first, then the
// other known files); for it the dialog shows what a safe update and an
// Expert Override would do (both previews are computed together, so
// switching the mode needs no new load), applies the chosen mode and, for a
// target linked to a cloud database, offers to send the new structure to
// the cloud.
//
// The mode: safe by default; in a wide app window (700 or wider) Expert
// Override while Alt is held, in a narrow one through the mode toggle.
//
// The open database is never closed or replaced: its previews and update
// run on the open session's own connection. Another file is opened for each
// preview load and each apply and closed again on every path; the cloud
// link check opens a short-lived connection of its own.
//
// Each preview load carries a generation: only the latest load sets the
// previews and its error, so a slow load of an earlier target cannot show
// its verdict for the target chosen since. Once an apply has succeeded the
// dialog holds its result, and every way out (Close, Escape, closing the
// window) returns it.
class TemplateUpdateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 560;
    // An app window narrower than this is narrow.
    static constexpr int kNarrowBelow = 700;

    // The points at which a preview load and an apply wait before they touch
    // the target.
    enum class Step { preview, apply };

    // What the dialog works with besides its values. The stores and the
    // service must outlive every operation the dialog starts.
    struct Services {
        std::shared_ptr<const TemplateUpdateService> updates;
        // Where the structure publish finds the cloud connection.
        PreferenceStore* prefs = nullptr;
        CredentialStore* credentials = nullptr;
        std::optional<CloudHttpLimits> publishLimits;
        // Opens another target file; TemplateUpdateTarget::openSqlite when
        // empty.
        TemplateUpdateTarget::Opener openSqlite;
        // Awaited before a preview load or an apply touches the target; when
        // empty, one turn of the event loop, so that the progress shows
        // before the synchronous work starts.
        std::function<QCoro::Task<>(Step step, DbEntry target)> pause;
    };

    // `databases`: the possible targets, the open database first (its entry
    // has the id "current"); the first one becomes the target and its
    // previews start loading at once.
    TemplateUpdateDialog(TemplateVersionPayload payload, DbSession session, QList<DbEntry> databases, Services services,
                         QWidget* parent = nullptr);
    ~TemplateUpdateDialog() override;

    // Shows the dialog modally over `parent`; completes when it closes with
    // what was applied, or none when nothing was.
    static QCoro::Task<std::optional<TemplateUpdateSelectionResult>> run(QWidget* parent,
                                                                         TemplateVersionPayload payload,
                                                                         DbSession session, QList<DbEntry> databases,
                                                                         Services services);

    // The state as the user sees it.
    const DbEntry& selectedDb() const { return _selectedDb; }
    bool isExpertMode() const { return _expertMode; }
    bool isLoading() const { return _loading; }
    bool isApplying() const { return _applying; }
    bool isNarrow() const;
    const std::optional<TemplateUpdatePreview>& safePreview() const { return _safePreview; }
    const std::optional<TemplateUpdatePreview>& expertPreview() const { return _expertPreview; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const std::optional<QString>& applyError() const { return _applyError; }
    const std::optional<QString>& cloudNote() const { return _cloudNote; }
    const std::optional<TemplateUpdateSelectionResult>& result() const { return _result; }

    QString titleText() const;
    // The lines of the summary, or of the success view after an apply, as
    // shown, top to bottom.
    QStringList contentLines() const;

    QComboBox* targetBox() const { return m_target; }
    QWidget* progressBox() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* modeToggle() const { return m_modeToggle; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* closeButton() const { return m_close; }

signals:
    // An apply succeeded; the result is the dialog's from now on.
    void applied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    void buildWidgets();
    void chooseTarget(int index);
    void toggleMode();
    void setExpertMode(bool on);
    // Still shown: not closed and not going away.
    bool isActive() const { return m_active; }
    void render();
    void fitContent();
    void renderSummary(const TemplateUpdatePreview& preview);
    void renderSuccess();
    void addLine(QVBoxLayout* layout, const QString& text, const char* objectName, bool small = false);

    QCoro::Task<> _loadPreview();
    QCoro::Task<> _applySelected();
    QCoro::Task<bool> _confirmExpertAcrossFamilies();
    QCoro::Task<bool> _askPublishUpdatedStructureToCloud();

    // The dialog's values, fixed while it is shown.
    std::shared_ptr<const TemplateVersionPayload> m_payload;
    DbSession m_session;
    QList<DbEntry> m_databases;
    std::shared_ptr<const TemplateUpdateService> m_updates;
    TemplateUpdateTarget::Opener m_openSqlite;
    std::function<QCoro::Task<>(Step, DbEntry)> m_pause;

    DbEntry _selectedDb;
    bool _expertMode = false;
    bool _loading = true;
    bool _applying = false;
    std::optional<TemplateUpdatePreview> _safePreview;
    std::optional<TemplateUpdatePreview> _expertPreview;
    std::optional<QString> _loadError;
    std::optional<QString> _applyError;
    std::optional<QString> _cloudNote;
    std::optional<TemplateUpdateSelectionResult> _result;
    // The update log's warning of the successful apply, shown under its text.
    QString _applyWarning;
    std::shared_ptr<CloudSchemaPublishService> _publishService;
    // Counts the preview loads; a load sets the state only while it is the
    // latest.
    quint64 _loadGeneration = 0;
    bool m_active = true;
    bool m_fitPending = false;

    QLabel* m_title = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    TemplateUpdateBody* m_body = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_targetLabel = nullptr;
    QComboBox* m_target = nullptr;
    QWidget* m_progress = nullptr;
    BusyRing* m_ring = nullptr;
    QLabel* m_applyingLabel = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_summary = nullptr;
    QVBoxLayout* m_summaryLayout = nullptr;
    QWidget* m_success = nullptr;
    QVBoxLayout* m_successLayout = nullptr;
    QPushButton* m_modeToggle = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_close = nullptr;
    QPointer<QWidget> m_host;
};
