/*
 * Asks whether a database is to be linked to a published template and turns the way the dialog
 * ends into a bool. ask() builds the dialog, whose text comes from paragraphs(), and runs it
 * modally. The accept button closes it as accepted, which is the answer yes.
 */
#include "presentation/features/builder/template_bind_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QLabel>
#include <QPushButton>

TemplateBindDialog::TemplateBindDialog(const TemplatePublishFormData& form, bool isDraft, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("templateBindDialog"));
    setTitle(tr("Link this database to the template?"));
    auto* text = new QLabel(paragraphs(form, isDraft).join(QStringLiteral("\n\n")), this);
    text->setObjectName(QStringLiteral("bindText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setBody(text, 520);
    addCancelButton(tr("Leave unchanged"));
    connect(addAcceptButton(tr("Link to template"), QStringLiteral("bindButton")), &QPushButton::clicked, this,
            &QDialog::accept);
}

QStringList TemplateBindDialog::paragraphs(const TemplatePublishFormData& form, bool isDraft) {
    // Gives one to three paragraphs: a "new" publish that is no draft gets just the first, a draft
    // of a "new_version" gets all three, in this order.
    QStringList out{tr("Link this database to template %1, version %2, if you will use it to prepare future "
                       "template versions.")
                        .arg(form.templateUid, form.version)};
    if (form.mode == QLatin1String("new_version"))
        out << tr("Linking is recommended for a new version so the next release continues from the correct "
                  "fingerprint.");
    if (isDraft) out << tr("The global version is still a draft awaiting approval.");
    return out;
}

bool TemplateBindDialog::ask(QWidget* parent, const TemplatePublishFormData& form, bool isDraft) {
    // On the heap: the builder may go while the question is up (see ModalRun).
    auto* dialog = new TemplateBindDialog(form, isDraft, parent);
    ModalRun run(dialog);
    // False from exec() or a result other than Accepted both count as no.
    return run.exec() && run.result() == QDialog::Accepted;
}
