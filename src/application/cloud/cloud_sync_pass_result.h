#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// What one sync call gives its caller: the server's reply map with the
// incoming changes that were kept for applying and `data_changed` added
// (and `schema_refreshed` after a structure rebuild), or {"error": text}
// after a failure inside the pass.
struct CloudSyncPassResult {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();

    bool flag(const char* key) const {
        const auto it = reply.find(key);
        return it != reply.end() && it->is_boolean() && it->get<bool>();
    }
    bool dataChanged() const { return flag("data_changed"); }
    bool schemaRefreshed() const { return flag("schema_refreshed"); }
    bool hasMore() const { return flag("has_more"); }
    // Whether the pass changed local data or structure: a rebuild, changed
    // data, or a non-empty list of incoming changes or conflicts.
    bool changedSomething() const {
        const auto nonEmptyList = [this](const char* key) {
            const auto it = reply.find(key);
            return it != reply.end() && it->is_array() && !it->empty();
        };
        return schemaRefreshed() || dataChanged() || nonEmptyList("changes") || nonEmptyList("conflicts");
    }
    // The failure text of a pass that ended in an exception; empty otherwise.
    QString error() const {
        const auto it = reply.find("error");
        if (it == reply.end() || it->is_null()) return {};
        return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    }
};
