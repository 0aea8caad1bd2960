#pragma once

#include <QMetaType>
#include <QString>

// What the server says about the record this device is viewing: whether
// another device views or edits it too.
struct CloudViewStatus {
    QString table;
    QString id;
    QString token;
    bool viewedElsewhere = false;
    bool editedElsewhere = false;

    bool operator==(const CloudViewStatus&) const = default;
};

Q_DECLARE_METATYPE(CloudViewStatus)
