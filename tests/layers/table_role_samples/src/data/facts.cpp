// Samples for check_table_role_lists.sh that are no role list.
#include <QStringList>

#include <utility>

bool exists(const char* table);
void read(const QString& sql);

// Facts of one table each: a name paired with its own column.
constexpr std::pair<const char*, const char*> kOwned[] = {
    {"meta_field", "entity_key"},
    {"meta_lookup", "lookup_entity"},
};

void sql() {
    read(QStringLiteral("SELECT * FROM sync_log JOIN app_meta ON 1"));
    read(QStringLiteral("DELETE FROM view_preset; DELETE FROM view_preset_active"));
}

bool one(const QString& t) { return t == QLatin1String("app_meta"); }

void separate() {
    exists("view_preset");
    exists("view_preset_active");
}

bool both() { return exists("calendar_source") && exists("calendar_view"); }

// A list in a comment: "sync_log", "sync_state", "record_locks".
/* {"calendar_view", "calendar_source"} */

QStringList keys() { return {QStringLiteral("sync_log_pruned_at"), QStringLiteral("meta_version")}; }

QStringList users() { return {QStringLiteral("customers"), QStringLiteral("orders")}; }

char quote() { return '"'; }
bool afterQuote(const QString& t) { return t == QLatin1String("sync_log"); }
