#pragma once

#include <QString>

// The path forms the database gate compares and stores.

// Leading and trailing white space removed, then every CR and LF.
QString sanitizePath(const QString& path);
// The absolute, normalised form (no "." or ".." segments, no doubled
// separators); two paths name the same database when their keys are equal.
QString normalizePathKey(const QString& path);
