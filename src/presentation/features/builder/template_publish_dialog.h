#pragma once

#include "application/templates/template_catalog_detail.h"
#include "application/templates/template_publish_form_data.h"
#include "presentation/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Reads a template's versions from the catalog (the catalog client's
// fetchVersions); fails when the catalog cannot be read.
using TemplateVersionsFetch = std::function<QCoro::Task<TemplateCatalogDetail>(QString templateUid)>;

// The "Publish template" dialog: publish mode, catalog, code, title,
// version, minimum app version, category, description and what changed.
// Picking "New version" fills the fields from the catalog's latest version
// of the typed code, with the version one patch step higher; when the
// catalog cannot be read only the version is bumped. An answer that comes
// after the user went back to "New template" or closed the dialog changes
// nothing. The dialog checks no value: the server's refusal is shown.
class TemplatePublishDialog : public DialogFrame {
    Q_OBJECT
public:
    TemplatePublishDialog(const TemplatePublishFormData& initial, TemplateVersionsFetch fetchVersions,
                          QWidget* parent = nullptr);
    ~TemplatePublishDialog() override;

    // The form with the seven texts trimmed.
    TemplatePublishFormData formData() const;
    bool autofillBusy() const { return _autofillBusy; }

    // Shows the dialog; none when cancelled or dismissed.
    static std::optional<TemplatePublishFormData> ask(QWidget* parent, const TemplatePublishFormData& initial,
                                                      TemplateVersionsFetch fetchVersions);

    QCoro::Task<> autofillForNewVersion();

private:
    void updateNote();
    void pickMode(int index);

    TemplateVersionsFetch m_fetchVersions;
    QString _mode;
    QString _publishMode;
    bool _autofillBusy = false;
    QComboBox* m_modeBox = nullptr;
    QComboBox* m_catalogBox = nullptr;
    QLineEdit* _uidCtrl = nullptr;
    QLineEdit* _nameCtrl = nullptr;
    QLineEdit* _versionCtrl = nullptr;
    QLineEdit* _minVersionCtrl = nullptr;
    QLineEdit* _categoryCtrl = nullptr;
    QPlainTextEdit* _descriptionCtrl = nullptr;
    QPlainTextEdit* _changelogCtrl = nullptr;
    QLabel* m_note = nullptr;
};
