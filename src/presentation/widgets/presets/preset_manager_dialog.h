#pragma once

#include "application/presets/preset_service.h"
#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

// The presets and view templates of one entity: the presets list (tap to
// activate, drag by the handle to reorder, write to a template, edit,
// delete) and the templates column (load into a preset, update from a
// preset, delete); "Close" and "New" below. Narrow windows show the two as
// tabs. Closes with the id of the preset to activate, or none.
//
// Every flow waits for its dialogs and stops once the manager is no longer
// shown. A failure of the store while listing shows its message with
// "Retry"; a failed write shows its text in a snack bar and lists again.
class PresetManagerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 860;

    PresetManagerDialog(EntityMeta entity, PresetService repo, ViewPreset activePreset, QWidget* parent = nullptr);

    // Opens the manager and waits for its result.
    static QCoro::Task<std::optional<qint64>> open(QWidget* parent, EntityMeta entity, PresetService repo,
                                                   ViewPreset activePreset);

    // The dialog's size for an app window of `window`, and whether it is
    // laid out narrow.
    static QSize sizeFor(QSize window);
    static bool narrowFor(QSize window);
    // The width of the templates column in the wide layout.
    static int templatesColumnWidth(int dialogWidth);

    std::optional<qint64> chosenId() const { return m_chosen; }
    bool loading() const { return m_loading; }
    const QList<ViewPreset>& presets() const { return m_presets; }
    const QList<ViewPreset>& templates() const { return m_templates; }
    bool narrow() const { return m_narrow; }
    // The store's message while the lists cannot be read, else empty.
    QString errorText() const;
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* newButton() const { return m_new; }
    QTabWidget* tabs() const { return m_tabs; }
    QWidget* templatesColumn() const { return m_templatesColumn; }
    // Row widgets, in list order.
    QList<QWidget*> presetRows() const;
    QList<QWidget*> templateRows() const;

    // The flows; each may be started on its own and completes when done.
    void load();
    void reorderPresets(int from, int to);
    QCoro::Task<> create();
    QCoro::Task<> edit(ViewPreset preset);
    QCoro::Task<> deletePreset(ViewPreset preset);
    QCoro::Task<> savePresetToTemplate(ViewPreset preset);
    QCoro::Task<> updateTemplateFromPreset(ViewPreset templ);
    QCoro::Task<> importFromPickedTemplate(ViewPreset templ);
    QCoro::Task<> deleteTemplate(ViewPreset templ);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeWith(qint64 id);
    void showFailure(std::exception_ptr error);
    void snack(const QString& text);
    void rebuild();
    void rebuildPresets();
    void rebuildTemplates();
    QWidget* presetRow(int index);
    QWidget* templateRow(int index);
    // Runs a flow started by a button; its failures end it quietly.
    void start(QCoro::Task<> task);

    EntityMeta m_entity;
    PresetService m_repo;
    ViewPreset m_active;
    std::optional<qint64> m_chosen;
    bool m_loading = true;
    bool m_narrow = false;
    QList<ViewPreset> m_presets;
    QList<ViewPreset> m_templates;
    std::optional<QString> m_error;
    std::optional<int> m_dragFrom;

    QStackedWidget* m_body = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_content = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_presetsList = nullptr;
    QVBoxLayout* m_presetsLayout = nullptr;
    QWidget* m_templatesColumn = nullptr;
    QVBoxLayout* m_templatesLayout = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_new = nullptr;
};
