#pragma once

#include "application/cloud/cloud_dump_rows.h"

#include <nlohmann/json.hpp>

#include <memory>

// One decoded `cloud/dump` reply: every member except `meta` and `data` in
// memory (`head`: schema, manifest, validation, server_seq, error, ...), the
// rows of `meta` and `data` in their staging file (rows()). Movable, not
// copyable; the staging file goes with the object.
class CloudDump {
public:
    CloudDump(nlohmann::ordered_json head, std::unique_ptr<CloudDumpRows> rows)
        : m_head(std::move(head)), m_rows(std::move(rows)) {}

    // A reply decoded whole elsewhere, its rows moved into staging as the
    // reader would have put them.
    static CloudDump fromJson(const nlohmann::ordered_json& reply);

    const nlohmann::ordered_json& head() const { return m_head; }
    // The member of the reply, or null when absent (or when the reply was
    // not an object).
    const nlohmann::ordered_json& member(const char* key) const;
    bool hasSchema() const { return m_head.is_object() && m_head.contains("schema"); }
    const CloudDumpRows& rows() const { return *m_rows; }
    // Sets the head's "status" (the HTTP status of the reply).
    void setStatus(int status) { m_head["status"] = status; }

private:
    nlohmann::ordered_json m_head;
    std::unique_ptr<CloudDumpRows> m_rows;
};
