/*
 * Pauses cloud sync on construction and, on destruction, resumes it before finishing the dialog;
 * guarded pointers skip an object already gone.
 */
#include "presentation/widgets/long_job_scope.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "presentation/widgets/long_job_progress_dialog.h"

LongJobScope::LongJobScope(LongJobProgressDialog* dialog, CloudSyncCoordinator* sync) : m_dialog(dialog), m_sync(sync) {
    if (m_sync) m_sync->pause();
}

LongJobScope::~LongJobScope() {
    if (m_sync) m_sync->resume();
    if (m_dialog) {
        m_dialog->finish();
        m_dialog->deleteLater();
    }
}
