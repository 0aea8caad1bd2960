/*
 * Launches a helper server from this program's own directory and blocks until its first output
 * line yields the port that apiBase() builds on; the constructor throws if any step fails.
 */
#include "sink_process.h"

#include <QCoreApplication>

#include <stdexcept>
#include <string>

namespace bench {

SinkProcess::SinkProcess(const QString& program, const QStringList& arguments) {
    const std::string name = program.toStdString();
    m_process.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program);
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(5000)) throw std::runtime_error(name + " did not start");
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(5000)) throw std::runtime_error(name + " printed no port");
    // For "UPLOAD_SINK_PORT 40123" the second field gives 40123; a missing or non-numeric field
    // converts to 0.
    m_port = m_process.readLine().trimmed().split(' ').value(1).toUShort();
    if (m_port == 0) throw std::runtime_error(name + " gave no port");
}

SinkProcess::~SinkProcess() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString SinkProcess::apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }

}  // namespace bench
