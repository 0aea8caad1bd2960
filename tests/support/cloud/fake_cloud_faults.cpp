/*
 * Keeps at most one fault per path: set() replaces an earlier one, and take() consumes a one-shot
 * fault as it hands it out.
 */
#include "support/cloud/fake_cloud_faults.h"

void FakeCloudFaults::set(const QString& path, FakeCloudFault fault) {
    clear(path);
    m_faults.append({path, std::move(fault)});
}

void FakeCloudFaults::clear(const QString& path) {
    m_faults.removeIf([&](const auto& entry) { return entry.first == path; });
}

std::optional<FakeCloudFault> FakeCloudFaults::take(const QString& path) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (m_faults[i].first != path) continue;
        // A copy, since removeAt() below destroys the entry.
        FakeCloudFault fault = m_faults[i].second;
        if (!fault.lasting) m_faults.removeAt(i);
        return fault;
    }
    return std::nullopt;
}
