#pragma once

#include <QString>

// Writes the bytes of `source` to `target` in chunks, replacing what the
// target held, and flushes them. Fails with an AppException naming the file
// that could not be read or written; a partly written target is then left
// to the caller.
void copyFileBytes(const QString& source, const QString& target);
