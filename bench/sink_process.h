#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// A loopback server of the benchmarks' own (bench/sink/) in a process of
// its own, beside this program: started here, it prints "port <n>" once it
// listens on 127.0.0.1, and it is killed when this goes away.
class SinkProcess {
public:
    explicit SinkProcess(const QString& program, const QStringList& arguments = {});
    ~SinkProcess();
    SinkProcess(const SinkProcess&) = delete;
    SinkProcess& operator=(const SinkProcess&) = delete;

    // The cloud API's base address on the sink.
    QString apiBase() const;

private:
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace bench
