#pragma once

#include "application/update/app_update_feed.h"

#include <QCoreApplication>

// The update check's failure texts in the current interface language.
class AppUpdateTexts : public AppUpdateMessages {
    Q_DECLARE_TR_FUNCTIONS(AppUpdateTexts)
public:
    QString noFeedUrl() const override;
    QString httpStatus(int status) const override;
    QString notJsonObject() const override;
    QString invalidJson() const override;
    QString invalidUtf8() const override;
    QString timedOut() const override;
};
