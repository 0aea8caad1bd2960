/*
 * Copies a file in bounded pieces, so memory use does not grow with its size, and checks each
 * open, read, write and the final flush.
 */
#include "application/storage/file_copy.h"

#include "core/errors/app_exception.h"

#include <QFile>

void copyFileBytes(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppException(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
    // 1 << 20 is 1,048,576 bytes; a file of 2.5 times that normally takes three passes.
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw AppException(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + in.errorString());
        if (out.write(chunk) != chunk.size())
            throw AppException(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
    }
    // Buffered bytes may fail to reach the file only now, and close() returns no result to check.
    if (!out.flush())
        throw AppException(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
    out.close();
}
