#include "core/errors/storage_error_messages.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

const StorageErrorMessages& plainEnglish() {
    static const StorageErrorMessages messages;
    return messages;
}

// Read from worker threads as well (a failed background read builds its
// text there). Every installed object is kept for the rest of the program,
// so a reference handed out stays valid after a later install.
std::atomic<const StorageErrorMessages*> g_current{nullptr};

}  // namespace

const StorageErrorMessages& StorageErrorMessages::current() {
    const StorageErrorMessages* messages = g_current.load();
    return messages ? *messages : plainEnglish();
}

void StorageErrorMessages::install(std::shared_ptr<const StorageErrorMessages> messages) {
    static std::mutex guard;
    static std::vector<std::shared_ptr<const StorageErrorMessages>> kept;
    const std::lock_guard lock(guard);
    if (messages) kept.push_back(messages);
    g_current.store(messages.get());
}
