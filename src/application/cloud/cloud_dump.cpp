/*
 * Feeds a decoded reply back through the reader as text, and looks up head members.
 */
#include "application/cloud/cloud_dump.h"

#include "application/cloud/cloud_dump_reader.h"

CloudDump CloudDump::fromJson(const nlohmann::ordered_json& reply) {
    return CloudDumpReader::parse(QByteArray::fromStdString(reply.dump()));
}

const nlohmann::ordered_json& CloudDump::member(const char* key) const {
    // Static, so the reference returned for an absent member stays valid.
    static const nlohmann::ordered_json none;
    if (!m_head.is_object()) return none;
    const auto it = m_head.find(key);
    return it == m_head.end() ? none : *it;
}
