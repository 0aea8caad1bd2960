#pragma once

#include <QString>

// The application-wide database key, a setting of the build
// (BRELLOQUIN_DB_KEY): every database file is encrypted under it.
QString applicationDbKey();
