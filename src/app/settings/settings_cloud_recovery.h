#pragma once

#include "application/cloud/cloud_http_client.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class ClockTimer;

// Watches for the end of an outage while the settings show that the
// account could not be reached: the server's ping is asked every second,
// counted from the start of the asks (an ask that takes its time does not
// push the next one back), each ask limited to a second; once one answers
// `reachable` runs, once.
// The section's mark then follows the server within about a second of its
// return, not at the next check the user starts. The policy's clock drives
// the pauses and the limits.
class SettingsCloudRecovery : public QObject {
public:
    static constexpr std::chrono::milliseconds kEvery{1000};

    SettingsCloudRecovery(CloudHttpPolicy http, std::function<void()> reachable, QObject* parent = nullptr);
    ~SettingsCloudRecovery() override;

    // Starts (again) watching the server at `url` with `apiKey`.
    void watch(const QString& url, const QString& apiKey);
    void stop();
    bool watching() const { return m_watching; }

private:
    void schedule();
    QCoro::Task<> probe(quint64 generation);

    CloudHttpPolicy m_http;
    std::function<void()> m_reachable;
    QString m_url;
    QString m_apiKey;
    bool m_watching = false;
    quint64 m_generation = 0;
    std::unique_ptr<ClockTimer> m_pause;
};
