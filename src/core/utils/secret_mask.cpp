/*
 * Masks a secret with stars: 3 characters give 6, 40 give 24.
 */
#include "core/utils/secret_mask.h"

#include <algorithm>

QString secretMask(const QString& secret) {
    if (secret.isEmpty()) return {};
    return QString(std::clamp<qsizetype>(secret.size(), 6, 24), QLatin1Char('*'));
}
