/*
 * Passes view statuses to listeners through the event loop, until it is closed.
 */
#include "application/cloud/cloud_view_status_stream.h"

#include <QMetaObject>
#include <QPointer>

CloudViewStatusStream::CloudViewStatusStream(QObject* parent) : QObject(parent) {
    qRegisterMetaType<CloudViewStatus>();
}

void CloudViewStatusStream::add(const CloudViewStatus& value) {
    if (m_closed) return;
    QMetaObject::invokeMethod(
        this,
        [this, value] {
            // Checked again because the stream may have closed after this call was queued.
            if (!m_closed) emit status(value);
        },
        Qt::QueuedConnection);
}

void CloudViewStatusStream::close() {
    if (m_closed) return;
    m_closed = true;
    emit closed();
}
