/*
 * Collects the data of a template publish in a scrolling form and hands it back as one value.
 * ask() runs the dialog and reads formData() after it was accepted. The two choices live in _mode
 * and _publishMode, which the boxes' handlers keep up to date, while the texts are read from their
 * fields at the end. Choosing a new version starts a coroutine that waits for the catalog and then
 * fills the fields, so it has to check what became of the dialog meanwhile.
 */
#include "presentation/features/builder/template_publish_dialog.h"

#include "application/templates/template_publisher.h"
#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLineEdit* publishLine(QWidget* parent, const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// A text box of two to four lines.
QPlainTextEdit* publishBox(QWidget* parent, const char* name, const QString& text) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Tab moves on to the next field instead of typing a tab character into the text.
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    // The frame and the document's margin count twice, for top and bottom. With a line of 15, a
    // frame of 1 and a margin of 4 this is 2 + 8 = 10, so the box may be 40 to 70 high.
    const int frame = 2 * edit->frameWidth() + int(edit->document()->documentMargin() * 2);
    edit->setMinimumHeight(2 * line + frame);
    edit->setMaximumHeight(4 * line + frame);
    return edit;
}

}  // namespace

TemplatePublishDialog::TemplatePublishDialog(const TemplatePublishFormData& initial,
                                             TemplateVersionsFetch fetchVersions, QWidget* parent)
    : DialogFrame(parent), m_fetchVersions(std::move(fetchVersions)), _mode(initial.mode),
      _publishMode(initial.publishMode) {
    setObjectName(QStringLiteral("templatePublishDialog"));
    setTitle(tr("Publish template"));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The body is resized to the width of the scroll area, so only the height has to scroll.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    column->addLayout(form);

    m_modeBox = new QComboBox(body);
    m_modeBox->setObjectName(QStringLiteral("publishModeBox"));
    m_modeBox->addItem(tr("New template"), QStringLiteral("new"));
    m_modeBox->addItem(tr("New version"), QStringLiteral("new_version"));
    // findData() gives -1 for a mode that is not in the list; qMax makes it 0, so the first entry
    // shows instead of an empty box.
    m_modeBox->setCurrentIndex(qMax(0, m_modeBox->findData(_mode)));
    // `activated` comes from a user's choice only. A dialog opened with "new_version" therefore
    // keeps the texts it was given and does not start the autofill.
    connect(m_modeBox, &QComboBox::activated, this, &TemplatePublishDialog::pickMode);
    form->addRow(tr("Publish mode"), m_modeBox);

    m_catalogBox = new QComboBox(body);
    m_catalogBox->setObjectName(QStringLiteral("publishCatalogBox"));
    m_catalogBox->addItem(tr("Private catalog"), QStringLiteral("private"));
    m_catalogBox->addItem(tr("Global catalog"), QStringLiteral("global"));
    m_catalogBox->setCurrentIndex(qMax(0, m_catalogBox->findData(_publishMode)));
    connect(m_catalogBox, &QComboBox::activated, this, [this](int index) {
        // Set before updateNote(), which picks its text by _publishMode and not by the box.
        _publishMode = m_catalogBox->itemData(index).toString();
        updateNote();
    });
    form->addRow(tr("Catalog"), m_catalogBox);

    _uidCtrl = publishLine(body, "publishUid", initial.templateUid);
    _uidCtrl->setPlaceholderText(QStringLiteral("crm-lite"));
    form->addRow(tr("Template code"), _uidCtrl);
    _nameCtrl = publishLine(body, "publishName", initial.name);
    form->addRow(tr("Title"), _nameCtrl);
    _versionCtrl = publishLine(body, "publishVersion", initial.version);
    _versionCtrl->setPlaceholderText(QStringLiteral("1.0.0"));
    form->addRow(tr("Version"), _versionCtrl);
    _minVersionCtrl = publishLine(body, "publishMinVersion", initial.minAppVersion);
    form->addRow(tr("Minimum app version"), _minVersionCtrl);
    _categoryCtrl = publishLine(body, "publishCategory", initial.category);
    form->addRow(tr("Category"), _categoryCtrl);
    _descriptionCtrl = publishBox(body, "publishDescription", initial.description);
    form->addRow(tr("Description"), _descriptionCtrl);
    _changelogCtrl = publishBox(body, "publishChangelog", initial.changelog);
    form->addRow(tr("What changed"), _changelogCtrl);

    m_note = new QLabel(body);
    m_note->setObjectName(QStringLiteral("publishNote"));
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_note->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_note->setFont(small);
    column->addWidget(m_note);
    column->addStretch();
    scroll->setWidget(body);
    setBody(scroll, 560);
    // Needs m_note, so it can run only after the label was made; it gives the note its first text.
    updateNote();

    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Publish"), QStringLiteral("publishButton")), &QPushButton::clicked, this,
            &QDialog::accept);
}

TemplatePublishDialog::~TemplatePublishDialog() = default;

void TemplatePublishDialog::updateNote() {
    // Every value but "global" gets the private text.
    m_note->setText(_publishMode == QLatin1String("global")
                        ? tr("Global publishing sends the template to moderation. Until approval, it is visible to "
                             "administrators for test install and update.")
                        : tr("The template will be published to the private catalog immediately."));
}

void TemplatePublishDialog::pickMode(int index) {
    // _mode has to be set first, as the autofill compares it when its answer arrives. Going back
    // to "new" starts nothing and leaves the fields as they are.
    _mode = m_modeBox->itemData(index).toString();
    if (_mode == QLatin1String("new_version")) autofillForNewVersion();
}

TemplatePublishFormData TemplatePublishDialog::formData() const {
    TemplatePublishFormData form;
    form.mode = _mode;
    form.publishMode = _publishMode;
    form.templateUid = _uidCtrl->text().trimmed();
    form.name = _nameCtrl->text().trimmed();
    form.category = _categoryCtrl->text().trimmed();
    form.description = _descriptionCtrl->toPlainText().trimmed();
    form.version = _versionCtrl->text().trimmed();
    form.minAppVersion = _minVersionCtrl->text().trimmed();
    form.changelog = _changelogCtrl->toPlainText().trimmed();
    return form;
}

QCoro::Task<> TemplatePublishDialog::autofillForNewVersion() {
    const QString code = _uidCtrl->text().trimmed();
    // Without a code there is nothing to look up. A second pick while a request runs is dropped:
    // the running one checks _mode at its end and so serves the later pick too.
    if (code.isEmpty() || _autofillBusy) co_return;
    // The dialog may be destroyed while the coroutine waits; this pointer then turns null, while
    // `this` would dangle.
    QPointer<TemplatePublishDialog> self(this);
    _autofillBusy = true;
    std::optional<TemplateCatalogDetail> detail;
    try {
        // Thrown into the catch below, so a missing fetch function takes the same path as a failed
        // read: detail stays empty.
        if (!m_fetchVersions) throw std::runtime_error("no catalog");
        detail = co_await m_fetchVersions(code);
    } catch (...) {
        detail.reset();
    }
    // Must come before any use of a member after the wait.
    if (!self) co_return;
    // Judged after the wait, not before: the user may have closed the dialog or picked the other
    // mode in the meantime.
    const bool stillWanted = isVisible() && _mode == QLatin1String("new_version");
    if (stillWanted && detail) {
        QString latest = detail->item.latestVersion.trimmed();
        // The first entry of the version list stands in for a blank latest version: with "" and a
        // list that starts with 1.4.2, latest becomes 1.4.2.
        if (latest.isEmpty() && !detail->versions.isEmpty()) latest = detail->versions.first().version.trimmed();
        const QString uid = detail->item.templateUid.trimmed();
        // A blank code from the catalog does not wipe the one the lookup was made with. Title,
        // category and description are overwritten even by blanks, and the change text is left
        // alone.
        _uidCtrl->setText(uid.isEmpty() ? code : uid);
        _nameCtrl->setText(detail->item.name.trimmed());
        _categoryCtrl->setText(detail->item.category.value_or(QString()).trimmed());
        _descriptionCtrl->setPlainText(detail->item.description.value_or(QString()).trimmed());
        _versionCtrl->setText(TemplatePublisher::bumpPatchVersion(latest));
        const QString minVersion = detail->item.minAppVersion.value_or(QString()).trimmed();
        // A blank minimum version in the catalog keeps what the field holds, only trimmed.
        _minVersionCtrl->setText(minVersion.isEmpty() ? _minVersionCtrl->text().trimmed() : minVersion);
    } else if (stillWanted) {
        // No detail was read, so the typed version is the base for the bump; an empty field stays
        // empty.
        const QString version = _versionCtrl->text().trimmed();
        if (!version.isEmpty()) _versionCtrl->setText(TemplatePublisher::bumpPatchVersion(version));
    }
    if (isVisible()) _autofillBusy = false;
}

std::optional<TemplatePublishFormData> TemplatePublishDialog::ask(QWidget* parent,
                                                                  const TemplatePublishFormData& initial,
                                                                  TemplateVersionsFetch fetchVersions) {
    // On the heap: the builder may go while the form is up (see ModalRun).
    auto* dialog = new TemplatePublishDialog(initial, std::move(fetchVersions), parent);
    ModalRun run(dialog);
    // The form is read only after exec() gave true and the result is Accepted; every other end
    // gives none.
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    return dialog->formData();
}
