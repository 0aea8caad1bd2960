#pragma once

// How long a test waits for something that must happen before it gives up.
// It only guards against a hang and never decides a test's outcome, so it
// leaves room for a machine whose every core is busy with other work: a
// passing test waits only as long as its condition takes.
inline constexpr int kWaitGuardMs = 120000;
