/*
 * Opens the publish form and the bind question over the page and returns their answers as tasks;
 * once the page is gone it answers none and false without a dialog.
 */
#include "presentation/features/builder/template_publish_dialog_box.h"

#include "presentation/features/builder/template_bind_dialog.h"

QCoro::Task<std::optional<TemplatePublishFormData>> TemplatePublishDialogBox::askPublishForm(
    TemplatePublishFormData initial) {
    std::optional<TemplatePublishFormData> form;
    if (m_parent) form = TemplatePublishDialog::ask(m_parent, initial, m_fetchVersions);
    co_return form;
}

QCoro::Task<bool> TemplatePublishDialogBox::askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) {
    if (!m_parent) co_return false;
    co_return TemplateBindDialog::ask(m_parent, form, isDraft);
}
