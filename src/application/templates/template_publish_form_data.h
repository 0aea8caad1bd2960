#pragma once

#include <QString>

// The publish form of a template: what the user chose and typed in the
// publish dialog, sent as the request members named beside each field.
struct TemplatePublishFormData {
    QString mode;           // "new" or "new_version" (mode)
    QString publishMode;    // "private" or "global" (publish_mode)
    QString templateUid;    // the template code (template_uid)
    QString name;           // the title (name)
    QString category;       // may be empty (category)
    QString description;    // may be empty (description)
    QString version;        // e.g. "1.0.0" (version)
    QString minAppVersion;  // may be empty (min_app_version)
    QString changelog;      // may be empty (changelog)

    bool operator==(const TemplatePublishFormData&) const = default;
};
