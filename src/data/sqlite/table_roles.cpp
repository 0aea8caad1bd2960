#include "data/sqlite/table_roles.h"

#include <sqlite3.h>

#include <array>
#include <bit>
#include <cstring>

namespace {

using R = TableRoles::Role;

constexpr unsigned kTemplateStructure = R::Program | R::Structure | R::TemplateOwned | R::SnapshotMeta;
constexpr unsigned kPresets = R::Program | R::AlwaysLocal | R::SnapshotMeta | R::EntityViews;
constexpr unsigned kDeviceOnly = R::Program | R::KeptOnRebuild | R::DeviceOnly | R::LeftOutOfUpload;

struct Entry {
    const char* name;
    unsigned roles;
    TableRoles::Key key;
};

constexpr TableRoles::Key kId{"id", true};

// The entries stand in the order tables() lists each role in: the
// template's tables as a template lists them (view_template last), the
// saved views as a field's rename rewrites them.
constexpr Entry kNamed[] = {
    {"meta_entity", kTemplateStructure, {"entity_key", false}},
    {"meta_field", kTemplateStructure, kId},
    {"meta_lookup", kTemplateStructure, kId},
    {"meta_relation", kTemplateStructure, kId},
    {"meta_autofill", kTemplateStructure, kId},
    {"meta_crossfilter", kTemplateStructure, kId},
    {"meta_form_action", kTemplateStructure, kId},
    {"meta_form_layout_item", kTemplateStructure, kId},
    {"meta_form_relation_item", kTemplateStructure, kId},
    {"meta_field_action", kTemplateStructure, kId},
    {"meta_formula", kTemplateStructure, kId},
    {"meta_join", kTemplateStructure, kId},
    {"meta_action", kTemplateStructure, kId},
    {"meta_rule", kTemplateStructure, kId},
    {"calendar_view", kTemplateStructure, kId},
    {"calendar_source", kTemplateStructure, kId},
    {"resource_rule", kTemplateStructure, kId},
    {"resource_rule_item", kTemplateStructure, kId},
    {"view_preset", kPresets | R::GridLayouts, kId},
    // Templates travel through the change log, not as structure.
    {"view_template", R::Program | R::TemplateOwned | R::SnapshotMeta | R::EntityViews | R::GridLayouts, kId},
    {"view_preset_active", kPresets, {"entity_key", false}},
    {"view_preset_template", kPresets | R::GridLayouts | R::NotInEveryFile, {}},
    // The resource list of a calendar view: structure, but neither a
    // template nor a snapshot carries it.
    {"calendar_resource", R::Program | R::Structure, kId},
    {"app_meta", R::Program | R::CloudLink | R::SnapshotMeta | R::ChangeLogBook, {"key", false}},
    {"sync_log", kDeviceOnly | R::ChangeLogBook, kId},
    {"sync_state", kDeviceOnly, {}},
    {"sync_held_changes", kDeviceOnly, {}},
    {"record_locks", kDeviceOnly, {}},
    {"record_views", R::Program | R::KeptOnRebuild | R::LeftOutOfUpload, {}},
    // Android's locale table: not the program's, but not the user's either.
    {"android_metadata", R::KeptOnRebuild, {}},
};

// Families known by their prefix, for names not listed above.
constexpr Entry kPrefixed[] = {
    {"meta_", R::Program | R::Structure, kId},
    {"sqlite_", kDeviceOnly | R::ChangeLogBook, {}},
};

const Entry* entryOf(const char* tableName) {
    if (!tableName) return nullptr;
    for (const Entry& entry : kNamed)
        if (sqlite3_stricmp(tableName, entry.name) == 0) return &entry;
    for (const Entry& entry : kPrefixed)
        if (sqlite3_strnicmp(tableName, entry.name, static_cast<int>(std::strlen(entry.name))) == 0) return &entry;
    return nullptr;
}

constexpr int kRoleCount = std::bit_width(unsigned(R::NotInEveryFile));

}  // namespace

bool TableRoles::is(const char* tableName, Role role) {
    const Entry* entry = entryOf(tableName);
    return entry && (entry->roles & role) != 0;
}

bool TableRoles::is(const QString& tableName, Role role) { return is(tableName.toUtf8().constData(), role); }

const QStringList& TableRoles::tables(Role role) {
    static const std::array<QStringList, kRoleCount> byRole = [] {
        std::array<QStringList, kRoleCount> lists;
        for (const Entry& entry : kNamed)
            for (int bit = 0; bit < kRoleCount; ++bit)
                if (entry.roles & (1u << bit)) lists[bit].append(QString::fromLatin1(entry.name));
        return lists;
    }();
    return byRole[std::countr_zero(unsigned(role))];
}

TableRoles::Key TableRoles::keyOf(const char* tableName) {
    const Entry* entry = entryOf(tableName);
    return entry ? entry->key : Key{};
}
