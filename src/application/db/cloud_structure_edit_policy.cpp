/*
 * Remembers at most one cloud database name, the one reported as held, and refuses structure
 * changes under any other name.
 */
#include "application/db/cloud_structure_edit_policy.h"

void CloudStructureEditPolicy::setMaintenanceHeld(const QString& cloudDbName, bool held) {
    const std::lock_guard lock(m_mutex);
    // A false report clears only its own name: with A held, false for B changes nothing, while
    // false for A empties the state.
    if (held)
        m_heldFor = cloudDbName;
    else if (m_heldFor == cloudDbName)
        m_heldFor.reset();
}

std::optional<QString> CloudStructureEditPolicy::structureChangeRefusal(const QString& cloudDbName) const noexcept {
    {
        const std::lock_guard lock(m_mutex);
        if (m_heldFor == cloudDbName) return std::nullopt;
    }
    return refusalText(cloudDbName);
}

QString CloudStructureEditPolicy::refusalText(const QString& cloudDbName) {
    return tr("This database is linked to the cloud database \"%1\". Switch on Cloud edit mode before changing "
              "its structure, so that the change reaches the other devices.")
        .arg(cloudDbName);
}
