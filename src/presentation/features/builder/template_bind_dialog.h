#pragma once

#include "application/templates/template_publish_form_data.h"
#include "presentation/widgets/dialog_frame.h"

#include <QStringList>

// The question after a publish: bind the database to the version just
// published? "Leave unchanged" and dismissing answer no.
class TemplateBindDialog : public DialogFrame {
    Q_OBJECT
public:
    TemplateBindDialog(const TemplatePublishFormData& form, bool isDraft, QWidget* parent = nullptr);

    // The paragraphs of the question, in the interface language.
    static QStringList paragraphs(const TemplatePublishFormData& form, bool isDraft);
    static bool ask(QWidget* parent, const TemplatePublishFormData& form, bool isDraft);
};
