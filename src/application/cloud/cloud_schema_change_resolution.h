#pragma once

#include <QString>
#include <QStringList>

// What the way out of a blocked cloud structure change did: the waiting
// local changes that still fit the cloud's new structure went to the cloud,
// the others were kept in a copy of the local database beside it, and then
// the database was rebuilt from the cloud.
struct CloudSchemaChangeResolution {
    // Waiting changes the cloud took.
    int sent = 0;
    // Waiting changes that no longer fit, kept only in the copy.
    int keptInCopy = 0;
    // The copy's path; empty when every waiting change fitted.
    QString localCopy;
    // Whether the database was rebuilt from the cloud afterwards.
    bool rebuilt = false;
    // The records ("table id") whose waiting change the cloud refused
    // because another device holds its lease: nothing was given up, and the
    // resolution goes again with the next pass (the lease ends, or the
    // other device saves), unless the user keeps them in the copy.
    QStringList leaseRefused;
};
