/*
 * Ties the publish flow's two questions to a parent widget and the function that reads template
 * versions, which is passed on to the form.
 */
#pragma once

#include "application/templates/template_publish_host.h"
#include "presentation/features/builder/template_publish_dialog.h"

#include <QPointer>
#include <QWidget>

// The publish dialogs of the builder page, shown over it.
class TemplatePublishDialogBox : public TemplatePublishHost {
public:
    TemplatePublishDialogBox(QWidget* parent, TemplateVersionsFetch fetchVersions)
        : m_parent(parent), m_fetchVersions(std::move(fetchVersions)) {}

    QCoro::Task<std::optional<TemplatePublishFormData>> askPublishForm(TemplatePublishFormData initial) override;
    QCoro::Task<bool> askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) override;

private:
    // Turns null when the page is destroyed; both questions test it before they open a dialog.
    QPointer<QWidget> m_parent;
    TemplateVersionsFetch m_fetchVersions;
};
