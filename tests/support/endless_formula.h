#pragma once

#include <QString>

// A formula that counts for ever: only the time budget of stored SQL ends
// its evaluation.
inline const QString kEndlessFormula = QStringLiteral(
    "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r WHERE n < 0)");

// An evaluation stopped by its budget looks at a TickingClock (a second a
// look, the budget is ten) about ten times; a quick one once or twice.
inline constexpr qint64 kClockReadingsOfOneStop = 10;
