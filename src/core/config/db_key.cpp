/*
 * Supplies the database key by decoding the build's constant as Latin-1.
 */
#include "core/config/db_key.h"

#include "build_config.h"

QString applicationDbKey() { return QString::fromLatin1(build_config::kDbKey); }
