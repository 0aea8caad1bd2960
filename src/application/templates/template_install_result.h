#pragma once

#include <QString>

// A database made from a template: its title as given and the full path of
// its file.
struct TemplateInstallResult {
    QString name;
    QString path;
};
