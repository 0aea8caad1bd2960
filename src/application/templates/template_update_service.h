#pragma once

#include "application/templates/template_update_mode.h"
#include "application/templates/template_update_preview.h"
#include "application/templates/template_update_result.h"

#include <QString>

#include <functional>
#include <vector>

class DbSession;
class TemplateUpdateMessages;
struct TemplateVersionPayload;

// Brings a database installed from (or published as) a template up to
// another version of that template. preview() only reads and says whether
// the version may be applied in a mode and what it would change; apply()
// checks again, backs the database up, writes the update in one transaction
// and logs it beside the file.
//
// Both run synchronously on the caller's (UI) thread on the session's open
// handle, which they never close; the session may be the app's open one or
// a temporary one its caller opened for another file. `messages` gives the
// user-visible texts. Nothing of an update is recorded in the change log.
class TemplateUpdateService {
public:
    // Microseconds since the epoch; the backup and log names and the time
    // stamps written by apply() come from it.
    using Clock = std::function<qint64()>;

    // An empty clock reads the system clock.
    explicit TemplateUpdateService(Clock clock = {});

    // Reads the database's template identity and schema and checks the
    // package against them. Problems of the package or the database are
    // texts in the result's errors and warnings; a failing read of the
    // target (a closed handle, an unreadable table) is raised.
    TemplateUpdatePreview preview(const TemplateUpdateMessages& messages, TemplateUpdateMode mode,
                                  const TemplateVersionPayload& payload, const DbSession& session) const;

    // Runs preview() in `mode` and, when it allows, writes a backup of the
    // database beside it (from the open handle, so committed pages still in
    // the write-ahead log are in it), then in one IMMEDIATE transaction adds
    // the new tables, columns and unique indexes, replaces the
    // template-owned metadata tables, upserts the seed rows and records the
    // new template identity; then writes the update log.
    //
    // Fails with the preview's errors joined by "\n" when it refuses
    // (nothing written), with the copy's failure before any write, and with
    // the failure's own text after a rollback (the database as before, the
    // backup kept). A log that cannot be written does not fail the update:
    // the result then carries messages.updateLogNotWritten(...).
    TemplateUpdateResult apply(const TemplateUpdateMessages& messages, TemplateUpdateMode mode,
                               const TemplateVersionPayload& payload, const DbSession& session) const;

    // The numbers of a version text: the runs of digits 0-9, each read as an
    // integer (0 when too long for 64 bits).
    static std::vector<qint64> parseVersion(const QString& version);
    // Negative, 0 or positive as `a` is older than, the same as or newer
    // than `b`, number by number, a missing number counting as 0 (so 1.2
    // equals 1.2.0 and "release-2" is newer than 1.9.9).
    static int compareVersions(const QString& a, const QString& b);

private:
    qint64 _nowMicros() const;

    Clock m_clock;
};
