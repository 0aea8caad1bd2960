#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Receives what QDesktopServices::openUrl hands on for the given schemes,
// instead of the system, for as long as it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes);
    ~UrlCatcher() override;

    QList<QUrl> urls;

public slots:
    void handle(const QUrl& url);

private:
    QStringList m_schemes;
};
