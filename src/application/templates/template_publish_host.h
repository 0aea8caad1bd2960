#pragma once

#include "application/templates/template_publish_form_data.h"

#include <qcoro/qcorotask.h>

#include <optional>

// What template publishing asks of the screen that starts it: the publish
// form (none when cancelled or dismissed) and the question whether to bind
// the database to the version just published (dismissing answers no).
class TemplatePublishHost {
public:
    virtual ~TemplatePublishHost() = default;
    virtual QCoro::Task<std::optional<TemplatePublishFormData>> askPublishForm(TemplatePublishFormData initial) = 0;
    virtual QCoro::Task<bool> askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) = 0;
};
